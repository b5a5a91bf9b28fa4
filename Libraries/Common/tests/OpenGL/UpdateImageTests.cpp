/*
 * Checks that an UpdateImage compares unequal even to itself, while a copy still carries the same
 * contents.
 */
#include "DisplayBuffers/UpdateImage.h"

#include <gtest/gtest.h>

namespace UpdateImageTests {

using namespace Qyr::Oskel;
using Qyr::Imaging::rectangle;

TEST(DisplayBuffers, UpdateImageIsAlwaysNews)
{
    Types::Histogram histogram{{1, 2, 3}, -5, 10};
    Types::Statistics statistics{1.0, 2.0, 1.5, 0.5};
    const Types::UpdateImage update(histogram, statistics, Qyr::MetadataLib::Metadata(), 7, {1, 2, 3, 4});
    // A receiver that skips equal values therefore still passes on an update whose contents
    // haven't changed.
    EXPECT_FALSE(update == update);
    Types::UpdateImage copy;
    EXPECT_EQ(copy.value, 0u);
    EXPECT_TRUE(copy.histogram.bins.empty());
    copy = update;
    EXPECT_EQ(copy.histogram.bins, histogram.bins);
    EXPECT_EQ(copy.histogram.maximum, 10);
    EXPECT_EQ(copy.statistics.mean, 1.5);
    EXPECT_EQ(copy.value, 7u);
    EXPECT_EQ(copy.region, (rectangle<unsigned int>{1, 2, 3, 4}));
    EXPECT_FALSE(copy == update);
}

} // namespace UpdateImageTests

// The overall progress of an experiment export: displays weighted by their image counts.
#include "TestExperiment.h"

#include "Displays/DisplayContexts.h"
#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Export/ExperimentExportProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ExperimentExportProgressTests {

using namespace Qyr::Oskel::DataModel;

class ExportProgress : public ::testing::Test
{
protected:
    ImageDisplay* MakeDisplay(const wchar_t* label)
    {
        ImageDisplayContext context;
        context.label = label;
        return experiment.CreateImageDisplay(context);
    }
    Testing::TestExperiment experiment;
};

TEST_F(ExportProgress, DisplaysWeighByTheirImages)
{
    ImageDisplay* single = MakeDisplay(L"single");
    ImageDisplay* series = MakeDisplay(L"series");
    ExperimentExportProgress progress;
    EXPECT_EQ(progress.GetProgress(), 0.0);
    progress.AddDisplay(*single, 1);
    progress.AddDisplay(*series, 3);
    // The spectrum-image job: the null display, no images, no weight.
    progress.AddDisplay(nullptr, 0);
    progress.AddProgress(*single, 1.0);
    progress.AddProgress(*series, 0.5);
    progress.AddProgress(nullptr, 1.0);
    EXPECT_DOUBLE_EQ(progress.GetProgress(), 0.25 + 0.375);

    // Above 1 counts as 1; below 0 is kept.
    progress.AddProgress(*series, 1.7);
    EXPECT_DOUBLE_EQ(progress.GetProgress(), 1.0);
    progress.AddProgress(*series, -0.5);
    EXPECT_DOUBLE_EQ(progress.GetProgress(), 0.25 - 0.375);

    // Adding a display again starts it at 0 with its new count.
    progress.AddDisplay(*series, 1);
    EXPECT_DOUBLE_EQ(progress.GetProgress(), 0.5);

    // Copies keep everything; a move leaves the source empty.
    ExperimentExportProgress copy = progress;
    EXPECT_DOUBLE_EQ(copy.GetProgress(), 0.5);
    ExperimentExportProgress moved = std::move(copy);
    EXPECT_DOUBLE_EQ(moved.GetProgress(), 0.5);
    EXPECT_THROW(copy.AddProgress(*single, 1.0), std::out_of_range);

    progress.Reset();
    EXPECT_EQ(progress.GetProgress(), 0.0);
    EXPECT_THROW(progress.AddProgress(*single, 1.0), std::out_of_range);
}

TEST_F(ExportProgress, WithoutImagesEveryWeightIsZeroAndUnknownDisplaysAreRefused)
{
    ImageDisplay* display = MakeDisplay(L"empty");
    ExperimentExportProgress progress;
    progress.AddDisplay(*display, 0);
    progress.AddDisplay(nullptr, 0);
    progress.AddProgress(*display, 1.0);
    EXPECT_EQ(progress.GetProgress(), 0.0);
    // NaN is kept as it is: it weighs nothing here, and makes the sum NaN where it weighs.
    progress.AddDisplay(*display, 2);
    progress.AddProgress(*display, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(progress.GetProgress()));

    ImageDisplay* other = MakeDisplay(L"other");
    try {
        progress.AddProgress(*other, 0.5);
        FAIL() << "a display never added was accepted";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
}

} // namespace ExperimentExportProgressTests

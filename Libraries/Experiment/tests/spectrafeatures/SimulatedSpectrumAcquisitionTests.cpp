#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "SpectraFeaturesTestSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace SimulatedSpectrumAcquisitionTests {

using Qyr::Platform::HostSimulation::SimulatedSpectrumAcquisition;

using SpectraFeaturesTestSupport::ComApartment;

TEST(SimulatedSpectrumAcquisition, SegmentsShareTheFilmSpectrumAndTheWholeDetectorCountsThemAll)
{
    ComApartment apartment;
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.5, 0.25, 0.25, 0.0, 0.0, 0.0});

    // Eight sources: the whole detector, six segments, the spectrometer; each one distinct.
    const auto sources = acquisition.GetSources();
    EXPECT_EQ(sources.size(), 8u);
    for (int segment = 0; segment <= SimulatedSpectrumAcquisition::SegmentCount; ++segment) {
        const auto source = acquisition.GetSource(SimulatedSpectrumAcquisition::EdsDetector(segment));
        ASSERT_TRUE(source) << segment;
        EXPECT_EQ(sources.at(SimulatedSpectrumAcquisition::EdsDetector(segment)), source);
    }
    EXPECT_TRUE(acquisition.GetSource(SimulatedSpectrumAcquisition::EelsDetector()));
    EXPECT_EQ(SimulatedSpectrumAcquisition::EdsDetector(0).GetKind(), Qyr::Oskel::Types::DetectorKind::Analytical);
    EXPECT_EQ(SimulatedSpectrumAcquisition::EelsDetector().GetName(), "EELS");

    // Segment 1 holds twice what segment 2 holds (to a count); empty shares count nothing.
    double first = 0, second = 0, whole = 0, fourth = 0;
    for (int c = 0; c < SimulatedSpectrumAcquisition::Channels; ++c) {
        first += acquisition.SegmentCounts(1)[c];
        second += acquisition.SegmentCounts(2)[c];
        fourth += acquisition.SegmentCounts(4)[c];
        whole += acquisition.SegmentCounts(0)[c];
        EXPECT_EQ(acquisition.SegmentCounts(0)[c], acquisition.SegmentCounts(1)[c] + acquisition.SegmentCounts(2)[c] +
                                                       acquisition.SegmentCounts(3)[c])
            << c;
    }
    EXPECT_GT(second, 1000.0);
    EXPECT_NEAR(first, 2 * second, SimulatedSpectrumAcquisition::Channels);
    EXPECT_EQ(fourth, 0.0);
    EXPECT_GT(whole, first);

    EXPECT_THROW(acquisition.SegmentCounts(7), std::out_of_range);
    EXPECT_THROW(SimulatedSpectrumAcquisition({{14, 1.0}}, {0.5, -0.1, 0, 0, 0, 0}), std::invalid_argument);
    EXPECT_NO_THROW(acquisition.Acquire(2));
}

} // namespace SimulatedSpectrumAcquisitionTests

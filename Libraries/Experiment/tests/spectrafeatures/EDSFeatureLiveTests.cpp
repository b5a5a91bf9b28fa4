#include "Features/EDSFeature.h"
#include "Features/EdsSubfeature.h"
#include "Features/SpectrumFeature.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Spectra/EdsDataSelection.h"

#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SpectrumSumOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SpectrumTap.h"
#include "TestExperiment.h"

#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "SpectraFeaturesTestSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace EDSFeatureLiveTests {

using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;
using Qyr::Platform::HostSimulation::SimulatedSpectrumAcquisition;

using SpectraFeaturesTestSupport::ComApartment;

using SpectraFeaturesTestSupport::Tap;

// The first `channels` counts, then zeros up to the spectrum's length.
std::vector<double> Padded(const std::vector<double>& counts, std::size_t length)
{
    std::vector<double> padded(counts);
    padded.resize(std::max(length, counts.size()), 0.0);
    return padded;
}

// The sum follows every segment's frame: waits until the tap shows the expected counts (or 20 s
// passed) and compares.
void ExpectSum(Tap& sum, const std::vector<double>& expected)
{
    std::vector<double> last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        last = sum.Last();
    } while (Padded(expected, last.size()) != last && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last, Padded(expected, last.size()));
}

// A stored EDS feature of the whole detector and segments 1 to 4, summing segments 1 and 3.
std::unique_ptr<EDSFeatureContext> SegmentsOneAndThree(Testing::TestExperiment& experiment)
{
    auto context = std::make_unique<EDSFeatureContext>();
    for (int segment = 0; segment <= 4; ++segment)
        context->spectra[EdsSegmentType{segment}] = experiment.CreateSpectrum();
    context->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(experiment.GetBackgroundWorker());
    context->independentChannels = true;
    context->selectedSegments = {EdsSegmentType{1}, EdsSegmentType{3}};
    return context;
}

// The sum is the sum of the selected segments' spectra, channel by channel, and carries the
// calibration of the detector that sent them: 10 eV per channel from 0 eV, what the simulated
// acquisition's metadata give its EDS detector and segments (the summed event spectra carry it in
// their metadata, as the quantification and the displays read it). The silicon K alpha counts
// (1739.8 eV) centre on their energy within 0.4 channel of that axis.
TEST(EDSFeatureLive, TheSumOfTheSelectedSegmentsIsTheSumOfTheirSpectraOnTheirDetectorsAxis)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    // A silicon-copper film; segments 1 to 4 see 40, 30, 20 and 10 percent of it.
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.4, 0.3, 0.2, 0.1, 0.0, 0.0});

    EDSFeature feature(experiment, experiment.GetBackgroundWorker(), SegmentsOneAndThree(experiment));
    feature.Connect(acquisition);
    Tap sum(feature.GetSumOperation()->Output());

    std::vector<double> expected(SimulatedSpectrumAcquisition::Channels);
    for (int segment : {1, 3})
        for (std::size_t c = 0; c < expected.size(); ++c)
            expected[c] += acquisition.SegmentCounts(segment)[c];
    ASSERT_GT(expected[174], 0.0); // the silicon K line lies in the counted range

    acquisition.Acquire(1);
    ExpectSum(sum, expected);
    const auto counts = sum.Last();
    const auto [offset, dispersion] = sum.MetadataCalibration();
    EXPECT_EQ(offset, SimulatedSpectrumAcquisition::EdsOffset);
    EXPECT_EQ(dispersion, SimulatedSpectrumAcquisition::EdsDispersion);
    double total = 0, weighted = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const double e = offset + (static_cast<double>(c) + 0.5) * dispersion;
        if (std::abs(e - 1739.8) <= 150.0) {
            total += counts[c];
            weighted += counts[c] * e;
        }
    }
    ASSERT_GT(total, 0.0);
    EXPECT_NEAR(weighted / total, 1739.8, 0.4 * SimulatedSpectrumAcquisition::EdsDispersion);
    feature.Disconnect();
}

TEST(EDSFeatureLive, ALiveSpectrumFeatureSumsItsSegmentsAsTheyArrive)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    // Segments 1 to 4 see 40, 30, 20 and 10 percent of a silicon-copper film.
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.4, 0.3, 0.2, 0.1, 0.0, 0.0});
    SpectrumQuantificationSettingsModel host(experiment.GetBackgroundWorker());
    SpectrumFeature feature(experiment, experiment.GetBackgroundWorker(), acquisition,
                            host.GetPeriodicTableModel().GetPeriodicTable(),
                            host.GetEdsElementSettingsModel().GetElementSettings(), host.GetQuantificationOptionsModel(),
                            {EdsSegmentType{1}, EdsSegmentType{2}, EdsSegmentType{4}});
    feature.GetEdsSubfeature()->GetDataSelection()->SelectSegments({EdsSegmentType{2}, EdsSegmentType{4}});
    Tap sum(feature.GetEdsSubfeature()->GetSum()->Output());

    std::vector<double> expected(SimulatedSpectrumAcquisition::Channels);
    for (int segment : {2, 4})
        for (std::size_t c = 0; c < expected.size(); ++c)
            expected[c] += acquisition.SegmentCounts(segment)[c];
    acquisition.Acquire(1);
    ExpectSum(sum, expected);
    feature.Disconnect();
}

} // namespace EDSFeatureLiveTests

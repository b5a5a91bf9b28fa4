// The STEM feature over the simulated STEM acquisition: what each series mode, series size and
// workflow gives every detector's bundle, the queries, reconfiguration, and the last-frame signal
// when detectors come and go while frames flow.
#include "ProfileTestSupport.h"
#include "StoredProfileChecks.h"
#include "TestExperiment.h"
#include "stemdpc/StemDpcTestSupport.h"

#include "Displays/ImageDisplay.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "DriftMeasureNode.h"
#include "Features/STEMFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Metadata/Metadata.h"
#include "Features/FeatureNetwork.h"
#include "Operations/DriftMeasurementOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"

#include "ComErrors/ComHelpers.h"
#include "strainex/NumericFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <optional>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace STEMFeatureTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Sim = Qyr::Platform::HostSimulation;

using StemDpcTestSupport::Named;
using Qyr::Oskel::DataProcessing::DriftMeasureResult;
using Qyr::Oskel::DataProcessing::IsDecided;

Types::DisplayCapability Capability(int value)
{
    return static_cast<Types::DisplayCapability>(value);
}

class StemFeature : public ::testing::Test {
protected:
    StemFeature()
    {
        settings.width = 16;
        settings.height = 16;
        settings.linesPerBlock = 16;
        acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(
            std::vector<Types::DetectorType>{Named("HAADF"), Named("BF"), Named("DF4")}, settings);
    }
    ~StemFeature() override { experiment.GetBackgroundWorker().Wait(); }

    std::unique_ptr<STEMFeature> Make(std::set<Types::DetectorType> detectors, int mode, std::uint64_t size,
                                      const HackWorkflowSettings* hack = nullptr)
    {
        return std::make_unique<STEMFeature>(experiment, experiment.GetBackgroundWorker(), detectors,
                                             Types::StemSeriesMode{mode}, size, true, hack, *acquisition);
    }
    std::size_t OperationCount() { return experiment.GetOperationNetwork().GetOperations().size(); }

    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    PipelineStandIn::SimulationSettings settings;
    Testing::TestExperiment experiment;
    std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
};

// What each series mode, series size and workflow gives a detector's bundle: a series display
// (capability 5 "integrate" except in mode 3, no 13) without the hack workflow when the mode is 1
// or there are at least 2 frames; otherwise a single-frame display (13; 17 and closable with the
// hack workflow). A frames limit for modes 0 and 3 of 2 frames or more; mode 2 circular; a
// pending series input unless mode 0 or 3 with one frame, or the hack workflow.
TEST_F(StemFeature, BundleFollowsSeriesModeSizeAndWorkflow)
{
    struct Row {
        int mode;
        std::uint64_t size;
        bool hack;
        bool series, integrate, single, hackCapability, closable, limited, circular;
        int pending;
    };
    const Row rows[] = {
        // mode size hack  series integ  single hackC  close  limit  circ   pending
        {0, 1, false, false, false, true, false, false, false, false, 0},
        {0, 5, false, true, true, false, false, false, true, false, 1},
        {0, 1, true, false, false, true, true, true, false, false, 0},
        {0, 5, true, false, false, true, true, true, false, false, 0},
        {1, 1, false, true, true, false, false, false, false, false, 1},
        {1, 5, false, true, true, false, false, false, false, false, 1},
        {1, 1, true, false, false, true, true, true, false, false, 0},
        {2, 1, false, false, false, true, false, false, false, true, 1},
        {2, 5, false, true, true, false, false, false, false, true, 1},
        {2, 5, true, false, false, true, true, true, false, true, 0},
        {3, 1, false, false, false, true, false, false, false, false, 0},
        {3, 5, false, true, false, false, false, false, true, false, 1},
        {3, 5, true, false, false, true, true, true, false, false, 0},
    };
    HackWorkflowSettings hack;
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + " size " + std::to_string(row.size) + (row.hack ? " hack" : ""));
        const std::size_t before = OperationCount();
        {
            auto feature = Make({Named("HAADF")}, row.mode, row.size, row.hack ? &hack : nullptr);
            auto* display = feature->GetImageDisplay(Named("HAADF"));
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(dynamic_cast<ImageSeriesDisplay*>(display) != nullptr, row.series);
            EXPECT_EQ(display->HasCapability(Capability(5)), row.integrate);
            EXPECT_EQ(display->HasCapability(Capability(13)), row.single);
            EXPECT_EQ(display->HasCapability(Capability(17)), row.hackCapability);
            EXPECT_EQ(display->IsClosable(), row.closable);
            EXPECT_EQ(feature->GetStemInputOperation(Named("HAADF"))->GetFramesLimitNode() != nullptr, row.limited);
            EXPECT_EQ(feature->IsSeriesModeCircular(), row.circular);
            EXPECT_EQ(feature->GetPendingSeriesCount(), row.pending);
        }
        EXPECT_EQ(OperationCount(), before) << "the feature removes every operation it made";
    }
}

TEST_F(StemFeature, QueriesAndPriorities)
{
    EXPECT_EQ(GetDetectorDisplayPriority(Named("DriftDetector")), -1);
    EXPECT_EQ(GetDetectorDisplayPriority(Named("HAADF")), 1000);
    EXPECT_EQ(GetDetectorDisplayPriority(Named("DF4-C")), 220);
    EXPECT_EQ(GetDetectorDisplayPriority(*Types::DetectorType::FromName("VD-3")), 0);

    auto feature = Make({Named("HAADF"), Named("BF")}, 0, 1);
    EXPECT_EQ(feature->GetActiveDetectors().size(), 2u);
    EXPECT_EQ(feature->GetImageDisplays().size(), 2u);
    EXPECT_EQ(feature->GetImageDisplay(Named("HAADF"))->GetPriority(), 1000);
    EXPECT_EQ(feature->GetScanArea(), (Qyr::Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0}));
    auto* display = feature->GetImageDisplay(Named("BF"));
    auto* selector = feature->GetImageSelectionOperation(Named("BF"));
    EXPECT_EQ(feature->GetImageOutput(*display), &selector->GetImageOutput());
    EXPECT_EQ(feature->GetImageDisplay(static_cast<const IOutput*>(&selector->GetImageOutput())), display);
    EXPECT_EQ(feature->GetExportableImageDescriptors().size(), 2u);

    for (const auto& query : std::vector<std::function<void()>>{
             [&] { feature->GetDisplayGroup(Named("DF4")); },
             [&] { feature->GetDisplayGroupSettings(Named("DF4")); },
             [&] { feature->GetDetectorDisplayCapabilities(Named("DF4")); }}) {
        try {
            query();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Detector is not part of the STEM feature.");
        }
    }
    const auto empty = feature->GetSnapshotData(Named("DF4"));
    EXPECT_EQ(empty.image.p, nullptr);
    EXPECT_EQ(empty.metadata.p, nullptr);
    EXPECT_EQ(feature->GetImageDisplay(Named("DF4")), nullptr);
    EXPECT_EQ(feature->GetStemInputOperation(Named("DF4")), nullptr);
}

TEST_F(StemFeature, StoredProfilesAreRecreatedOnADetectorsImage)
{
    auto owned = Make({Named("HAADF"), Named("BF")}, 0, 1);
    STEMFeature* feature = owned.get();
    FeatureNetwork& network = experiment.GetFeatureNetwork();
    network.AddFeature(std::move(owned));
    auto* display = feature->GetImageDisplay(Named("BF"));
    ASSERT_NE(display, nullptr);
    auto& output = feature->GetImageSelectionOperation(Named("BF"))->GetImageOutput();
    const StoredProfileChecks::StoredLine stored{static_cast<int>(settings.width), static_cast<int>(settings.height)};
    IntensityProfileFeature* line = nullptr;
    StoredProfileChecks::ExpectStoredProfilesRecreated(network, *feature, output, *display, stored, line);
    ASSERT_NE(line, nullptr);
    // One scan: the detector's image and the profile along the stored line of that image.
    auto image = std::make_unique<ProfileTestSupport::Reader>(dynamic_cast<IPipelineOutput&>(output));
    auto profile = std::make_unique<ProfileTestSupport::Reader>(line->GetProfileOperation().Output());
    acquisition->Acquire(1);
    EXPECT_TRUE(image->WaitReceived(1));
    EXPECT_TRUE(profile->WaitReceived(1));
    StoredProfileChecks::ExpectProfileValues(stored, StoredProfileChecks::ScalarPixels(image->Image()), profile->Profile());
    image.reset();
    profile.reset();
    network.RemoveFeature(line);
    network.RemoveFeature(feature);
}

TEST_F(StemFeature, ReconfiguringKeepsAddsAndRemovesBundles)
{
    auto feature = Make({Named("HAADF"), Named("BF")}, 0, 1);
    auto* haadf = feature->GetImageDisplay(Named("HAADF"));
    auto* bf = feature->GetImageDisplay(Named("BF"));
    const std::size_t operations = OperationCount();

    // The same set: nothing made, nothing removed.
    feature->ReconfigureAcquisition({Named("HAADF"), Named("BF")}, true, Types::StemSeriesMode{0}, 1, *acquisition);
    EXPECT_EQ(feature->GetImageDisplay(Named("HAADF")), haadf);
    EXPECT_EQ(feature->GetImageDisplay(Named("BF")), bf);
    EXPECT_EQ(OperationCount(), operations);

    // BF goes with both its operations; DF4 comes.
    auto* bfInput = feature->GetStemInputOperation(Named("BF"));
    auto* bfSelector = feature->GetImageSelectionOperation(Named("BF"));
    feature->ReconfigureAcquisition({Named("HAADF"), Named("DF4")}, true, Types::StemSeriesMode{0}, 1, *acquisition);
    EXPECT_EQ(feature->GetActiveDetectors(), (std::vector<Types::DetectorType>{Named("HAADF"), Named("DF4")}));
    EXPECT_EQ(OperationCount(), operations);
    for (auto* operation : experiment.GetOperationNetwork().GetOperations()) {
        EXPECT_NE(operation, static_cast<Operation*>(bfInput));
        EXPECT_NE(operation, static_cast<Operation*>(bfSelector));
    }
}

TEST_F(StemFeature, LastFrameFinishedFiresOncePerSeriesWhileDetectorsComeAndGo)
{
    auto feature = Make({Named("HAADF"), Named("BF"), Named("DF4")}, 0, 2);
    std::atomic<int> finished{0};
    auto connection = feature->OnLastFrameFinished([&] { ++finished; });
    EXPECT_EQ(feature->GetPendingSeriesCount(), 3);

    // DF4 leaves before its last frame: the series waits for the other two only.
    feature->ReconfigureAcquisition({Named("HAADF"), Named("BF")}, true, Types::StemSeriesMode{0}, 2, *acquisition);
    EXPECT_EQ(feature->GetPendingSeriesCount(), 2);
    EXPECT_EQ(finished.load(), 0);

    std::thread frames([this] { acquisition->Acquire(3); });
    frames.join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (finished.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    experiment.GetBackgroundWorker().Wait();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(feature->GetPendingSeriesCount(), 0);
}

// A detector removed from a series acquisition leaves the frame synchronisation: choosing a frame
// on one remaining display moves the other, and nothing of the removed bundle is reached.
TEST_F(StemFeature, FramesMoveTogetherOnTheDisplaysThatRemainAfterADetectorLeaves)
{
    auto feature = Make({Named("HAADF"), Named("BF"), Named("DF4")}, 0, 3);
    std::atomic<int> finished{0};
    auto connection = feature->OnLastFrameFinished([&] { ++finished; });
    acquisition->Acquire(3);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (finished.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    experiment.GetBackgroundWorker().Wait();
    ASSERT_EQ(finished.load(), 1);

    feature->ReconfigureAcquisition({Named("HAADF"), Named("BF")}, true, Types::StemSeriesMode{0}, 3, *acquisition);
    auto* haadf = dynamic_cast<ImageSeriesDisplay*>(feature->GetImageDisplay(Named("HAADF")));
    auto* bf = dynamic_cast<ImageSeriesDisplay*>(feature->GetImageDisplay(Named("BF")));
    ASSERT_NE(haadf, nullptr);
    ASSERT_NE(bf, nullptr);
    for (const long frame : {1L, 0L, 2L}) {
        SCOPED_TRACE(frame);
        haadf->FrameSelected(static_cast<std::int32_t>(frame));   // the user's choice in one view
        experiment.GetBackgroundWorker().Wait();
        EXPECT_EQ(haadf->GetSeriesIndex(), frame);
        EXPECT_EQ(bf->GetSeriesIndex(), frame);
    }
    bf->FrameSelected(1);
    experiment.GetBackgroundWorker().Wait();
    EXPECT_EQ(haadf->GetSeriesIndex(), 1);
}

TEST(StemFeatureLoad, FocusSeriesPropertyOfTheFirstFrame)
{
    using Value = Qyr::MetadataLib::CustomPropertyValue;
    struct Row {
        const char* name;
        std::optional<Value> value;
        bool focusSeries;
    };
    const Row rows[] = {
        {"absent", std::nullopt, false},
        {"true", Value{true}, true},
        {"false", Value{false}, false},
        {"1", Value{std::int32_t{1}}, true},
        {"0", Value{std::int32_t{0}}, false},
        {"unsigned 64-bit 2", Value{std::uint64_t{2}}, true},
        {"long 0", Value{Qyr::MetadataLib::Long32{0}}, false},
        {"0.5", Value{0.5}, true},
        {"float 0", Value{0.0f}, false},
        {"NaN", Value{std::nan("")}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::MetadataLib::Metadata metadata;
        if (row.value)
            metadata.CustomProperties[L"Lumivo.Optics.FocusSeries"] = *row.value;
        EXPECT_EQ(STEMFeature::IsFocusSeriesFromMetadata(metadata), row.focusSeries);
    }
    Qyr::MetadataLib::Metadata text;
    text.CustomProperties[L"Lumivo.Optics.FocusSeries"] = Value{std::wstring(L"yes")};
    try {
        STEMFeature::IsFocusSeriesFromMetadata(text);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported custom property value for VariantGet.");
    }
}

// The drift scan measures the set drift per frame and every measurement reaches the acquisition;
// a second enabling re-targets the one group, and disabling removes all it made.
TEST_F(StemFeature, DriftCompensationHandsTheMeasuredDriftToTheAcquisition)
{
    settings.width = 64;
    settings.height = 64;
    settings.linesPerBlock = 64;
    settings.driftX = 1.5;
    settings.driftY = -0.5;
    acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(
        std::vector<Types::DetectorType>{Named("HAADF"), Named("DriftDetector")}, settings);
    // The group is reached through the feature's protected accessor.
    struct Probe : STEMFeature {
        using STEMFeature::STEMFeature;
        using STEMFeature::GetDriftDetectorGroup;
    };
    auto feature = std::make_unique<Probe>(experiment, experiment.GetBackgroundWorker(),
                                           std::set<Types::DetectorType>{Named("HAADF")}, Types::StemSeriesMode{0}, 1,
                                           true, nullptr, *acquisition);
    const std::size_t operations = OperationCount();
    const Qyr::Imaging::rectangle<double> area{0.0, 0.0, 1.0, 1.0};
    const Qyr::Imaging::size_2d<unsigned int> size{64, 64};

    feature->EnableDriftCompensation(area, size, CorrelationFunction{0}, Named("HAADF"));
    const std::size_t withDrift = OperationCount();
    EXPECT_GT(withDrift, operations);
    feature->EnableDriftCompensation(area, size, CorrelationFunction{1}, Named("HAADF"));
    EXPECT_EQ(OperationCount(), withDrift) << "the second call re-targets the one group";
    const auto& group = *feature->GetDriftDetectorGroup();
    EXPECT_EQ(group.GetDriftDisplay()->GetLabel(), L"Drift Compensation");
    EXPECT_EQ(group.GetDriftDisplay()->Id(), "DC");
    EXPECT_EQ(group.GetDriftDisplay()->GetPriority(), -1);
    EXPECT_EQ(group.GetDriftMeasurementImageDisplay()->GetLabel(), L"Measured(HAADF)");
    EXPECT_EQ(group.GetDriftReferenceImageDisplay()->GetLabel(), L"Reference");
    EXPECT_EQ(group.GetDriftCrossCorrelationImageDisplay()->GetLabel(), L"Cross Correlation");
    EXPECT_EQ(group.GetDriftMeasurementImageDisplay()->GetPriority(), 1000);

    acquisition->Acquire(4);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (acquisition->Drifts().size() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto drifts = acquisition->Drifts();
    ASSERT_EQ(drifts.size(), 4u) << "each measurement reaches the acquisition once";
    int reference = -1;
    int measured = 0;
    for (const auto& drift : drifts) {
        SCOPED_TRACE(drift.frameNumber);
        if (drift.status == 1) {
            reference = drift.frameNumber;
            continue;
        }
        ASSERT_GE(reference, 0);
        // The simulated drift moves the stage: the measured image shift is the opposite one, the
        // shift the scan must make to follow the specimen.
        const int frames = drift.frameNumber - reference;
        EXPECT_NEAR(drift.shiftX, -1.5 * frames, 0.1);
        EXPECT_NEAR(drift.shiftY, 0.5 * frames, 0.1);
        ++measured;
    }
    EXPECT_EQ(measured, 3);

    // Disconnected: the displays keep measuring, nothing more is handed on.
    feature->DisconnectDriftUpdatedSignal();
    acquisition->Acquire(1);
    experiment.GetBackgroundWorker().Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(acquisition->Drifts().size(), 4u);

    feature->DisableDriftCompensation();
    EXPECT_EQ(feature->GetDriftDetectorGroup(), nullptr);
    EXPECT_EQ(OperationCount(), operations);
}

// A drift frame the measure cannot decide moves nothing. Frame 3 of the drift scan is made
// without the specimen (the beam blanked): with the detector's noise it matches nothing (quality
// 0, its shift a guess), without noise it is flat (not measured). Neither reaches the acquisition,
// which so keeps the correction of frame 2; every result it receives is the true drift of its
// frame, the frames after the blank one too.
TEST_F(StemFeature, AnUndecidedDriftFrameMovesNothing)
{
    struct Probe : STEMFeature {
        using STEMFeature::STEMFeature;
        using STEMFeature::GetDriftDetectorGroup;
    };
    struct Row {
        const char* name;
        double noise;
    };
    constexpr int kFrames = 7, kBlank = 3;
    for (const Row& row : {Row{"the noise alone", 30.0}, Row{"a flat frame", 0.0}}) {
        SCOPED_TRACE(row.name);
        settings.width = 64;
        settings.height = 64;
        settings.linesPerBlock = 64;
        settings.driftX = 1.0;
        settings.driftY = -0.5;
        settings.noise = row.noise;
        acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(
            std::vector<Types::DetectorType>{Named("HAADF"), Named("DriftDetector")}, settings);
        auto feature = std::make_unique<Probe>(experiment, experiment.GetBackgroundWorker(),
                                               std::set<Types::DetectorType>{Named("HAADF")}, Types::StemSeriesMode{0}, 1,
                                               true, nullptr, *acquisition);
        feature->EnableDriftCompensation({0.0, 0.0, 1.0, 1.0}, {64, 64}, CorrelationFunction{0}, Named("HAADF"));
        // Every result the measure reports, beside what the feature hands on.
        auto& node = feature->GetDriftDetectorGroup()->GetDriftMeasurementOperation()->GetDriftMeasureNode();
        std::mutex mutex;
        std::vector<DriftMeasureResult> measured;
        fastsignals::scoped_connection all = node.ConnectDriftMeasured([&](const DriftMeasureResult& result) {
            std::lock_guard lock(mutex);
            measured.push_back(result);
        });
        auto* scan = acquisition->Simulation(Named("DriftDetector"));
        ASSERT_NE(scan, nullptr);
        for (int n = 0; n < kFrames; ++n) {
            scan->SetScale(n == kBlank ? 0.0 : 1000.0);
            acquisition->Acquire(1);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (measured.size() >= static_cast<std::size_t>(kFrames))
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "not every frame was measured";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(node.GetFilter()->Flush(), S_OK);   // the last result has reached every subscriber
        int reference = -1;
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(measured.size(), static_cast<std::size_t>(kFrames));
            reference = measured.front().frameNumber;
            EXPECT_EQ(measured.front().status, 1);
            const DriftMeasureResult& blank = measured[kBlank];
            EXPECT_FALSE(IsDecided(blank)) << "the blank frame: status " << blank.status << ", quality " << blank.thirdValue;
            EXPECT_EQ(blank.status, row.noise > 0 ? 0 : 2);
        }
        const auto applied = acquisition->Drifts();
        std::vector<int> frames;
        for (const DriftMeasureResult& drift : applied) {
            const int n = drift.frameNumber - reference;
            frames.push_back(n);
            SCOPED_TRACE(n);
            EXPECT_TRUE(IsDecided(drift));
            // The specimen moves by the set drift per frame: the scan follows by the opposite shift.
            EXPECT_NEAR(drift.shiftX, -1.0 * n, 0.1);
            EXPECT_NEAR(drift.shiftY, 0.5 * n, 0.1);
        }
        EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 4, 5, 6})) << "the acquisition is handed every frame but the blank one";
        all.disconnect();
        feature.reset();
    }
}

// The drift results follow the acquisition the feature is reconfigured to while frames are
// measured, and destroying the feature while results flow ends them: nothing more reaches either
// acquisition, nothing is touched after the feature has gone.
TEST_F(StemFeature, DriftResultsFollowTheAcquisitionAndEndWithTheFeature)
{
    settings.width = 32;
    settings.height = 32;
    settings.linesPerBlock = 32;
    settings.driftX = 0.5;
    const std::vector<Types::DetectorType> detectors{Named("HAADF"), Named("DriftDetector")};
    acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(detectors, settings);
    auto other = std::make_unique<Sim::SimulatedStemAcquisition>(detectors, settings);
    auto feature = Make({Named("HAADF")}, 0, 1);
    feature->EnableDriftCompensation({0.0, 0.0, 1.0, 1.0}, {32, 32}, CorrelationFunction{0}, Named("HAADF"));
    auto waitFor = [](const Sim::SimulatedStemAcquisition& target, std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (target.Drifts().size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return target.Drifts().size();
    };
    acquisition->Acquire(3);
    ASSERT_EQ(waitFor(*acquisition, 3), 3u);

    // Reconfigured to the other acquisition: the results of the frames still measured go there.
    feature->ReconfigureAcquisition({Named("HAADF")}, true, Types::StemSeriesMode{0}, 1, *other);
    acquisition->Acquire(3);
    EXPECT_EQ(waitFor(*other, 3), 3u);
    EXPECT_EQ(acquisition->Drifts().size(), 3u);

    // Destroyed while frames are measured on another thread.
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        while (!stop)
            acquisition->Acquire(1);
    });
    waitFor(*other, 6);
    feature.reset();
    experiment.GetBackgroundWorker().Wait();
    const std::size_t atEnd = other->Drifts().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    frames.join();
    EXPECT_GE(atEnd, 6u);
    EXPECT_EQ(other->Drifts().size(), atEnd) << "no result after the feature has gone";
    EXPECT_EQ(acquisition->Drifts().size(), 3u);
}

} // namespace STEMFeatureTests

// The STEM feature's DPC capability: which detector sets offer DPC, the segment outputs handed
// to the new features, the detector rotation read from the current frame's metadata, the features
// made through the menu presenter on the worker, and the warnings that leave the network as it was.
#include "TestExperiment.h"
#include "stemdpc/StemDpcTestSupport.h"

#include "Diagnostics/Exception.h"
#include "Experiment/Experiment.h"
#include "Features/DpcCapability.h"
#include "Features/DpcFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/STEMFeature.h"
#include "Features/SurfaceReconstructionFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SeriesSelectOperation.h"
#include "Pipeline/PipelineEnds.h"
#include "presenters/SegmentedStemMenu.h"

#include "ComErrors/ComCallHelpers.h"
#include "ComErrors/ComHelpers.h"
#include "conduvia/Conduvia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace DpcCapabilityTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Sim = Qyr::Platform::HostSimulation;
using Types::DpcType;

using StemDpcTestSupport::Named;

using StemDpcTestSupport::Set;

// Counts the frames that pass an output, from its construction on.
struct FrameCounter {
    // The filter is reached through a sink wrapped around its own input, so it receives what the
    // output sends from here on. Attach the counter before acquiring, because frames sent earlier
    // are not in its count.
    explicit FrameCounter(IImageOutput& output)
    {
        filter = Qyr::CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        // The connection is kept in a member so that it lasts as long as the counter. A temporary
        // would end with this statement.
        link = static_cast<IPipelineOutput&>(output).Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    // Waits (generously) until `count` frames have passed.
    bool Wait(LONG count)
    {
        // A steady clock keeps the 30 second limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            filter->Flush();
            // The getter's result is not checked. Starting from zero on each pass means a failed
            // read counts as no frames, and the loop goes on until the deadline.
            LONG frames = 0;
            filter->get_ReceivedFrames(&frames);
            // The total is cumulative and never reset here, so a test that has waited for 1 waits
            // for 2 after its second frame. Testing the count before the deadline lets a frame
            // that arrived during the last sleep still succeed.
            if (frames >= count)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Declared before the link, so the link is destroyed first, while this reference still holds
    // the filter.
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    PipelineOutputConnection link;
};

// Fixture with a simulated acquisition and an experiment whose worker and network the tests use.
// Each test makes its own STEM feature as a local, so that feature is gone before the fixture's
// members are destroyed.
class Capability : public ::testing::Test {
protected:
    // Members are initialised in declaration order, not in the order written here. The acquisition
    // reads the detectors and settings, so it must stay declared after both.
    Capability() : acquisition(std::make_unique<Sim::SimulatedStemAcquisition>(detectors, settings)) {}
    // Work still queued on the worker could use the experiment or the acquisition, so it is
    // drained before the members go.
    ~Capability() override { experiment.GetBackgroundWorker().Wait(); }

    std::unique_ptr<STEMFeature> Stem(const std::set<Types::DetectorType>& active)
    {
        // The feature gets references to the fixture's experiment, worker and acquisition, while
        // the caller owns the feature itself.
        return std::make_unique<STEMFeature>(experiment, experiment.GetBackgroundWorker(), active, Types::StemSeriesMode{0},
                                             1, true, nullptr, *acquisition);
    }
    FeatureNetwork& Network() { return experiment.GetFeatureNetwork(); }
    // Removes the features the capability made, before the STEM feature they read goes.
    void RemoveMadeFeatures()
    {
        for (auto* feature : Network().GetFeaturesOfType<DpcFeature>())
            Network().RemoveFeature(feature);
        for (auto* feature : Network().GetFeaturesOfType<SurfaceReconstructionFeature>())
            Network().RemoveFeature(feature);
    }

    const std::vector<Types::DetectorType> detectors{Named("HAADF"), Named("DF4-A"), Named("DF4-B"), Named("DF4-C"),
                                                      Named("DF4-D"), Named("A - C"), Named("B - D")};
    // Declared ahead of the experiment and the acquisition, so COM is initialised before they are
    // built and released only after they are destroyed.
    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    PipelineStandIn::SimulationSettings settings = StemDpcTestSupport::SquareScan(32);
    Testing::TestExperiment experiment;
    std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
};

TEST_F(Capability, OnlyACompleteSegmentOrChannelSetOffersDpc)
{
    // HAADF beside a complete set changes nothing: its row still expects 1 to 4 or 5 and 6. Both
    // complete sets together offer no capability, and neither does a set with one member missing.
    const struct {
        std::set<Types::DetectorType> active;
        std::set<int> keys; // empty: no capability
    } rows[] = {
        {Set({"HAADF", "DF4-A", "DF4-B", "DF4-C", "DF4-D"}), {1, 2, 3, 4}},
        {Set({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}), {1, 2, 3, 4}},
        {Set({"A - C", "B - D"}), {5, 6}},
        {Set({"HAADF", "A - C", "B - D"}), {5, 6}},
        {Set({"DF4-A", "DF4-B", "DF4-C", "DF4-D", "A - C", "B - D"}), {}},
        {Set({"DF4-A", "DF4-B", "DF4-C"}), {}},
        {Set({"A - C"}), {}},
        {Set({"HAADF"}), {}},
    };
    for (const auto& row : rows) {
        auto stem = Stem(row.active);
        std::string names;
        for (const auto& d : row.active)
            names += d.GetName() + ";";
        SCOPED_TRACE(names);
        DpcCapability* capability = stem->GetDpcCapability();
        // Stops the test on a mismatch, so past this line a null capability means the row expected
        // none and there is nothing more to compare.
        ASSERT_EQ(capability != nullptr, !row.keys.empty());
        EXPECT_EQ(stem->GetFeatureMenuPresenter() != nullptr, !row.keys.empty());
        if (!capability)
            continue;
        EXPECT_EQ(stem->GetFeatureMenuPresenter(), std::static_pointer_cast<Qyr::Oskel::Presenter::FeatureMenu>(capability->Presenter()));
        const auto outputs = capability->GetSegmentOutputs();
        const auto active = stem->GetActiveDetectors();
        std::set<int> keys;
        for (const auto& [type, output] : outputs) {
            keys.insert(static_cast<int>(type));
            // The DPC type's number is also the detector's id. Type 5, for example, has to find "A
            // - C" among the active detectors.
            const auto* detector = Types::DetectorType::FromId(active, static_cast<int>(type));
            ASSERT_NE(detector, nullptr);
            // Compares addresses: the capability must hand out the detector's own selection
            // output, not another one with equal content.
            EXPECT_EQ(output, &stem->GetImageSelectionOperation(*detector)->GetImageOutput()) << static_cast<int>(type);
        }
        EXPECT_EQ(keys, row.keys);
    }
}

TEST_F(Capability, MenuCallsRunOnTheWorkerAndEachAddsOneFeature)
{
    auto stem = Stem(Set({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}));
    ASSERT_NE(stem->GetDpcCapability(), nullptr);
    auto menu = stem->GetDpcCapability()->Presenter();
    // A plain int is enough because it is read only after the worker has been waited for.
    int created = 0;
    fastsignals::scoped_connection counting = experiment.ConnectFeatureCreatedSignal([&](Feature&) { ++created; });

    // The calls are interleaved on purpose. Methods 0 and 1 are requested in that order, and the
    // checks below rely on the surface features being listed in the same order.
    menu->GetModelSource().CreateDpc();
    menu->GetModelSource().CreateDpcSurfaceReconstruction(Types::ComputationMethod{0});
    menu->GetModelSource().CreateDpcSurfaceReconstruction(Types::ComputationMethod{1});
    menu->GetModelSource().CreateDpc();
    // The menu calls only queue work. Reading the network or the counter before this wait could
    // find fewer than four features.
    experiment.GetBackgroundWorker().Wait();

    const auto dpc = Network().GetFeaturesOfType<DpcFeature>();
    const auto surfaces = Network().GetFeaturesOfType<SurfaceReconstructionFeature>();
    ASSERT_EQ(dpc.size(), 2u) << "two calls make two features";
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(created, 4);
    EXPECT_NE(dpc[0], dpc[1]);
    EXPECT_TRUE(surfaces[0]->IsIntegrating()) << "method 0 is iDPC";
    EXPECT_FALSE(surfaces[1]->IsIntegrating()) << "any other method dDPC";
    for (auto* feature : dpc) {
        const auto inputs = feature->GetSegmentInputs();
        ASSERT_EQ(inputs.size(), 4u);
        EXPECT_EQ(inputs.at(DpcType{1}), &stem->GetImageSelectionOperation(Named("DF4-A"))->GetImageOutput());
        EXPECT_EQ(inputs.at(DpcType{4}), &stem->GetImageSelectionOperation(Named("DF4-D"))->GetImageOutput());
        EXPECT_DOUBLE_EQ(feature->GetDetectorRotationAngle(), 0.0) << "no frame yet: rotation 0";
    }
    RemoveMadeFeatures();
}

TEST_F(Capability, TheRotationComesFromTheCurrentFrameAsStored)
{
    auto stem = Stem(Set({"A - C", "B - D"}));
    auto* capability = stem->GetDpcCapability();
    ASSERT_NE(capability, nullptr);
    EXPECT_DOUBLE_EQ(capability->GetDetectorRotationFromMetadata(), 0.0) << "no frame yet";

    // A frame without the property gives 0; a stored 90 is taken as it is, with no conversion.
    FrameCounter frames(stem->GetImageSelectionOperation(Named("A - C"))->GetImageOutput());
    // This first frame is acquired before any rotation is set, so it stands for a frame without
    // the property.
    acquisition->Acquire(1);
    ASSERT_TRUE(frames.Wait(1));
    EXPECT_DOUBLE_EQ(capability->GetDetectorRotationFromMetadata(), 0.0);

    // Set before the second acquisition so that the new frame carries the angle.
    acquisition->SetDetectorRotation(90.0);
    acquisition->Acquire(1);
    ASSERT_TRUE(frames.Wait(2));
    // With no frame passing, the capability reads the frame the detector's display shows, which
    // may get the new frame a moment after the selection counted it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // An exact comparison works because 90 has an exact double value and is stored unconverted. If
    // the time runs out, the loop just ends and the expectation after it reports the value found.
    while (capability->GetDetectorRotationFromMetadata() != 90.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_DOUBLE_EQ(capability->GetDetectorRotationFromMetadata(), 90.0);

    // Called directly on the capability instead of through the menu, so the network is read
    // straight afterwards with no wait for the worker.
    capability->CreateDpc();
    capability->CreateDpcSurfaceReconstruction(Types::ComputationMethod{0});
    const auto dpc = Network().GetFeaturesOfType<DpcFeature>();
    const auto surfaces = Network().GetFeaturesOfType<SurfaceReconstructionFeature>();
    ASSERT_EQ(dpc.size(), 1u);
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_DOUBLE_EQ(dpc[0]->GetDetectorRotationAngle(), 90.0);
    EXPECT_DOUBLE_EQ(surfaces[0]->GetDetectorRotationAngle(), 90.0);
    const auto inputs = dpc[0]->GetSegmentInputs();
    EXPECT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs.count(DpcType{5}), 1u);
    EXPECT_EQ(inputs.count(DpcType{6}), 1u);
    RemoveMadeFeatures();
}

TEST_F(Capability, LostSegmentsGiveWarningsAndNothingIsAdded)
{
    // The capability has to be obtained while the set is complete, since an incomplete one offers
    // none. The same pointer is then used through each reconfiguration below.
    auto stem = Stem(Set({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}));
    auto* capability = stem->GetDpcCapability();
    ASSERT_NE(capability, nullptr);
    const std::size_t before = Network().GetFeatures().size();

    // The wording depends on whether any detector is active. HAADF alone is still told that all
    // segments are necessary, while an empty set gets the text naming the requested processing.
    const struct {
        std::set<Types::DetectorType> active;
        std::string dpc, idpc, ddpc;
    } rows[] = {
        {Set({"DF4-A", "DF4-B", "DF4-C"}), "All DF segments are necessary.", "All DF segments are necessary.",
         "All DF segments are necessary."},
        {Set({"HAADF"}), "All DF segments are necessary.", "All DF segments are necessary.",
         "All DF segments are necessary."},
        {{}, "DPC processing supports only DF segments.", "iDPC processing supports only DF segments.",
         "dDPC processing supports only DF segments."},
    };
    // Returning a string copies the text before the exception object ends with the handler. Only
    // warnings are caught, so another exception type fails the test, and "no warning" matches none
    // of the expected texts.
    auto message = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const Qyr::Oskel::Exception::Warning& warning) {
            return warning.what();
        }
        return "no warning";
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dpc + " / " + std::to_string(row.active.size()));
        stem->ReconfigureAcquisition(row.active, true, Types::StemSeriesMode{0}, 1, *acquisition);
        EXPECT_NE(message([&] { capability->CreateDpc(); }).find(row.dpc), std::string::npos);
        EXPECT_NE(message([&] { capability->CreateDpcSurfaceReconstruction(Types::ComputationMethod{0}); }).find(row.idpc),
                  std::string::npos);
        EXPECT_NE(message([&] { capability->CreateDpcSurfaceReconstruction(Types::ComputationMethod{1}); }).find(row.ddpc),
                  std::string::npos);
        // Checked after all three refused calls, so a feature left behind by any of them would
        // show as a higher count.
        EXPECT_EQ(Network().GetFeatures().size(), before);
    }
}

} // namespace DpcCapabilityTests

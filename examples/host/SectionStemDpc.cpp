// STEM and DPC features: a simulated segmented STEM acquisition with the four DF segments through
// the segmented STEM feature (A - C, B - D, DPC and iDPC, each group's display label printed, the
// processing switched on once the acquisition starts); dDPC added by reconfiguring (exactly one
// group made); a DPC feature made from a plain STEM feature's menu with the detector rotation of
// the frames; and drift compensation handing each measured drift to the acquisition, beside the
// true drift.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/DpcFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/STEMFeature.h"
#include "Features/SegmentedStemFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Operations/DpcOperation.h"
#include "Operations/DpcOperationGroups.h"
#include "Operations/PhaseContrastOperationGroups.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/SegmentedStemMenu.h"

#include "conduvia/Conduvia.h"
#include "pipelinesim/SimulatedAcquisition.h"

#include <objbase.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace StemDpcSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace Sim = Qyr::Platform::HostSimulation;

// The name must be one that FromName knows, because the result is dereferenced straight away.
Types::DetectorType Named(const char* name)
{
    return *Types::DetectorType::FromName(name);
}

// Keeps trailing zeros so that printed columns compare easily: -0.5 gives "-0.50", and 0.3 with
// three decimals gives "0.300".
std::string Fixed(double value, int decimals = 2)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

// Polls the condition on the calling thread, sleeping 5 ms between tries. The condition is tested
// before the deadline, so one that already holds succeeds even with a zero limit. The clock is not
// consulted while the condition runs, so a slow condition can stretch the wait beyond the limit.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Builds a composite of the given type that is marked for display; its other fields keep their
// defaults.
Types::DpcComposite Shown(Types::DpcType type)
{
    Types::DpcComposite composite;
    composite.dpcType = type;
    composite.display = true;
    return composite;
}

// A group may have no display, in which case a placeholder is returned instead of reading a label
// through a null pointer.
std::string Label(const PhaseContrastOperationGroup& group)
{
    return group.GetDisplay() ? QyrHost::Narrow(group.GetDisplay()->GetLabel()) : "(no display)";
}

// Runs the four steps in order against one experiment. Steps 1 to 3 share the first acquisition,
// while step 4 makes its own with a set drift. The inner block makes the COM pointers and the
// worker go away before COM is uninitialised.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("STEM and DPC features: segmented STEM, reconfiguration, DPC from the menu, drift compensation");
    // A failed initialisation must not be balanced by CoUninitialize, so this path leaves at once.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("StemDpc", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        std::unique_ptr<Experiment> experiment;
        // The experiment is created, changed and destroyed inside worker calls. Results are passed
        // out through captured locals that are read right after the call, so the code depends on
        // Call returning only once the lambda has run.
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        });

        // ---- 1. the segmented STEM feature over the four DF segments -----------------------------
        PipelineStandIn::SimulationSettings settings;
        settings.width = 64;
        settings.height = 64;
        // Equal to the height, so a frame of 64 lines makes one block.
        settings.linesPerBlock = 64;
        settings.seed = 5;
        auto acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(
            std::vector<Types::DetectorType>{Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D")}, settings);
        SegmentedStemFeatureSettings preset;
        // The same four segments that the acquisition was built with.
        for (const char* name : {"DF4-A", "DF4-B", "DF4-C", "DF4-D"})
            preset.segments.insert(Named(name));
        // Indices follow the order of the list: A - C gets 0, B - D gets 1, DPC gets 2 and iDPC
        // gets 3. Index 4 is left free for the dDPC composite added in step 2.
        int index = 0;
        for (Types::DpcType type : {Types::DpcType::AMinC, Types::DpcType::BMinD, Types::DpcType::DPC, Types::DpcType::IDPC})
            preset.composites[Types::DpcCompositeIndex{index++}] = Shown(type);
        HackWorkflowSettings workflow;
        // Borrowed pointer: the feature network takes ownership below, so this is usable only
        // until the network is cleared at the end.
        SegmentedStemFeature* segmented = nullptr;
        // Starts at the opposite of the expected value, so the check can pass only if the worker
        // call really read the state.
        bool processingBefore = true;
        worker.Call([&] {
            auto feature = std::make_unique<SegmentedStemFeature>(*experiment, worker, &preset, &workflow, *acquisition,
                                                                  false, Types::StemSeriesMode{0}, 1, true);
            // Taken before the move, after which the unique_ptr is empty.
            segmented = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            // Sent only after the network holds the feature.
            experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*segmented);
            std::string segments;
            for (const auto& group : segmented->GetStemInputGroups())
                segments += (segments.empty() ? "" : ", ") + group->GetDetectorType().GetName();
            QyrHost::Line("segment groups: " + segments);
            for (const auto& group : segmented->GetMathGroups())
                QyrHost::Line("difference group: " + Label(*group));
            for (const auto& group : segmented->GetDpcGroups())
                QyrHost::Line("DPC group: " + Label(*group));
            for (const auto& group : segmented->GetSurfaceReconstructionGroups())
                QyrHost::Line("surface-reconstruction group: " + Label(*group));
            // Read before the acquisition starts, to have the earlier state for comparison. at()
            // throws if no DPC group was made, where indexing would be undefined.
            processingBefore = segmented->GetDpcGroups().at(0)->GetDpcOperation()->IsEnabled();
        });
        // The iDPC result, through a retained-data filter.
        ATL::CComPtr<Conduvia::IRetainedDataFilter> idpc;
        CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IRetainedDataFilter),
                         reinterpret_cast<void**>(&idpc));
        // Declared outside the lambda so that the connection outlives the worker call; step 2
        // replaces it with an empty one.
        PipelineOutputConnection idpcLink;
        worker.Call([&] {
            ATL::CComPtr<Flumen::IPipelineInput> input;
            idpc->get_Input(&input);
            // Taps the unfiltered output of the first surface-reconstruction group. The preset
            // asks for iDPC but not dDPC, so this is the iDPC result.
            idpcLink = static_cast<IPipelineOutput&>(
                           segmented->GetSurfaceReconstructionGroups().at(0)->GetSrOperation()->UnFilteredOutput())
                           .Connect(std::make_shared<Pipeline::ImagingPipelineSink>(input));
        });
        // Start comes before the second reading and Acquire after it, so a change in the enabled
        // state is due to the start and not to a frame.
        acquisition->Start();
        bool processingAfter = false;
        worker.Call([&] { processingAfter = segmented->GetDpcGroups().at(0)->GetDpcOperation()->IsEnabled(); });
        QyrHost::Line(std::string("DPC processing before the acquisition started: ") + (processingBefore ? "on" : "off") +
                      ", after: " + (processingAfter ? "on" : "off"));
        acquisition->Acquire(1);
        LONG received = 0;
        // The return value is not needed: on a timeout received stays 0 and the frame count check
        // below fails.
        WaitUntil(
            [&] {
                // Each try flushes in the direction of the data, first the reconstruction
                // operations on the worker and then the retaining filter, and only then reads the
                // count. A frame still on its way is thus pushed along before it is looked for.
                worker.Call([&] {
                    for (const auto& group : segmented->GetSurfaceReconstructionGroups())
                        group->GetSrOperation()->Flush(false);
                });
                idpc->Flush();
                idpc->get_ReceivedFrames(&received);
                return received > 0;
            },
            QyrHost::WaitLimit);
        QyrHost::Line("iDPC frames after one scan: " + std::to_string(received));
        check.Equal("DPC processing before the acquisition started", false, processingBefore);
        check.Equal("DPC processing once the acquisition started", true, processingAfter);
        // Expects exactly one, so a duplicate frame fails the check just as a lost one does.
        check.Equal("iDPC frames after one scan", 1L, static_cast<long>(received));

        // ---- 2. dDPC added by reconfiguring --------------------------------------------------------
        worker.Call([&] {
            // Drops the link to the iDPC output before the groups are reconfigured.
            idpcLink = PipelineOutputConnection();
            const std::size_t before = segmented->GetGroupCount();
            const auto reconstructions = segmented->GetSurfaceReconstructionGroups().size();
            // Starts as a copy of the preset, so the four existing composites stay as they were
            // and index 4 is the only difference. That is why exactly one more group is expected.
            SegmentedStemFeatureSettings more = preset;
            more.composites[Types::DpcCompositeIndex{4}] = Shown(Types::DpcType::DDPC);
            segmented->Reconfigure(&more, *acquisition);
            const std::size_t after = segmented->GetGroupCount();
            // The label printed is that of the last reconstruction group, where the added one is
            // expected.
            QyrHost::Line("reconfigured with dDPC: " + std::to_string(before) + " groups before, " + std::to_string(after) +
                          " after; " + std::to_string(after - before) + " group made: " +
                          Label(*segmented->GetSurfaceReconstructionGroups().back()));
            check.Equal("groups made by adding dDPC", before + 1, after);
            check.Equal("surface-reconstruction groups after adding dDPC", reconstructions + 1,
                        segmented->GetSurfaceReconstructionGroups().size());
        });

        // ---- 3. a DPC feature from a plain STEM feature's menu -------------------------------------
        const double rotation = 0.3;
        // Set before the next Acquire so that the frames of that scan carry the angle, in radians.
        acquisition->SetDetectorRotation(rotation);
        STEMFeature* stem = nullptr;
        worker.Call([&] {
            auto feature = std::make_unique<STEMFeature>(
                *experiment, worker, std::set<Types::DetectorType>{Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D")},
                Types::StemSeriesMode{0}, 1, true, nullptr, *acquisition);
            // Borrowed in the same way as the segmented feature: the network owns it after the
            // move.
            stem = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*stem);
        });
        acquisition->Acquire(1);
        std::shared_ptr<Presenter::FeatureMenu> menu;
        worker.Call([&] { menu = stem->GetFeatureMenuPresenter(); });
        // Gives null for a missing menu or one of another kind. Creation is then skipped, and the
        // feature count below reports the failure.
        auto* dpcMenu = dynamic_cast<Presenter::SegmentedStemMenu*>(menu.get());
        if (dpcMenu) {
            // The frame with the rotation must have reached the displays first.
            WaitUntil(
                [&] {
                    bool shown = false;
                    // Metadata on the DF4-A snapshot is taken as the sign that the frame has
                    // arrived.
                    worker.Call([&] { shown = stem->GetSnapshotData(Named("DF4-A")).metadata != nullptr; });
                    return shown;
                },
                QyrHost::WaitLimit);
            dpcMenu->GetModelSource().CreateDpc();
        }
        worker.Call([&] {
            const auto features = experiment->GetFeatureNetwork().GetFeaturesOfType<DpcFeature>();
            // Guards the front() calls below, which need a non-empty list. The return leaves only
            // this lambda, so the drift step still runs.
            if (!check.Equal("DPC features made from the STEM feature's menu", std::size_t{1}, features.size()))
                return;
            const double angle = features.front()->GetDetectorRotationAngle();
            QyrHost::Line("DPC feature from the STEM feature's menu: \"" +
                          QyrHost::Narrow(features.front()->GetDisplay()->GetLabel()) + "\", detector rotation " +
                          Fixed(angle, 3) + " rad (frames carry " + Fixed(rotation, 3) + ")");
            // The tolerance is this tight because the angle should be passed on from the frames,
            // not estimated from them.
            check.Near("the DPC feature's detector rotation (rad), the frames' own", rotation, angle, 1e-9);
        });

        // ---- 4. drift compensation ------------------------------------------------------------------
        PipelineStandIn::SimulationSettings drifting;
        drifting.width = 64;
        drifting.height = 64;
        drifting.linesPerBlock = 64;
        // Pixels per frame. Both components are non-zero, differ in size and have opposite signs,
        // so swapped axes or a wrong sign would show in the checks.
        drifting.driftX = 1.5;
        drifting.driftY = -0.5;
        // The acquisition offers two detectors, but the feature below is built for HAADF alone.
        auto driftAcquisition = std::make_unique<Sim::SimulatedStemAcquisition>(
            std::vector<Types::DetectorType>{Named("HAADF"), Named("DriftDetector")}, drifting);
        STEMFeature* haadf = nullptr;
        worker.Call([&] {
            auto feature = std::make_unique<STEMFeature>(*experiment, worker, std::set<Types::DetectorType>{Named("HAADF")},
                                                         Types::StemSeriesMode{0}, 1, true, nullptr, *driftAcquisition);
            haadf = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            // Must be enabled before the frames are acquired, since frame 0 is expected to become
            // the reference. The size given matches the 64 x 64 scan.
            haadf->EnableDriftCompensation({0.0, 0.0, 1.0, 1.0}, {64, 64}, CorrelationFunction{0}, Named("HAADF"));
        });
        driftAcquisition->Acquire(4);
        // One result is expected per frame, the reference included. If the wait times out, the
        // loop handles what has arrived and the count check after it fails.
        WaitUntil([&] { return driftAcquisition->Drifts().size() >= 4; }, QyrHost::WaitLimit);
        // Stays -1 if no result is marked as the reference, which the check after the loop would
        // catch.
        int reference = -1;
        const auto drifts = driftAcquisition->Drifts();
        for (const auto& drift : drifts) {
            // Status 1 marks the reference. It must come before the other results, because their
            // expected shifts are counted from its frame number.
            if (drift.status == 1) {
                reference = drift.frameNumber;
                QyrHost::Line("frame " + std::to_string(drift.frameNumber) + ": the reference");
                continue;
            }
            // The specimen moves by the set drift per frame; the scan must follow by the opposite shift.
            const int frames = drift.frameNumber - reference;
            // With the reference at frame 0, frame 2 gives x = -1.5 * 2 = -3.0 and y = 0.5 * 2 =
            // 1.0.
            const double trueX = -drifting.driftX * frames;
            const double trueY = -drifting.driftY * frames;
            QyrHost::Line("frame " + std::to_string(drift.frameNumber) + ": handed to the acquisition (" +
                          Fixed(drift.shiftX) + ", " + Fixed(drift.shiftY) + "), true (" + Fixed(trueX) + ", " +
                          Fixed(trueY) + ")");
            // The shift is measured from the images, so it is allowed to be off by a tenth of a
            // pixel.
            check.Near("frame " + std::to_string(drift.frameNumber) + " drift x handed on (pixels)", trueX, drift.shiftX, 0.1);
            check.Near("frame " + std::to_string(drift.frameNumber) + " drift y handed on (pixels)", trueY, drift.shiftY, 0.1);
        }
        check.Equal("drift results handed to the acquisition", std::size_t{4}, drifts.size());
        check.Equal("the reference frame", 0, reference);

        // Tears down on the worker, from the inside out: compensation off, then the features, then
        // the experiment. The features were given the acquisitions, which are declared after the
        // experiment and so are destroyed before it at the end of the block; clearing the network
        // here means no feature is left by then. The borrowed feature pointers are dead from this
        // point.
        worker.Call([&] {
            haadf->DisableDriftCompensation();
            experiment->GetFeatureNetwork().Clear();
            experiment.reset();
        });
    }
    // Balances the successful initialisation, after the block has released its COM objects.
    CoUninitialize();
    return check.Result();
}

} // namespace StemDpcSection

namespace {
// Constructed during static initialisation; Run is reached through this registration and is not
// called directly here.
const QyrHost::RegisterSection stemDpcSectionRegistration(70, "stem-dpc", StemDpcSection::Run);
}

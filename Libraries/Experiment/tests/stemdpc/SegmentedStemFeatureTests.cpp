// The segmented STEM feature over the simulated segmented acquisition: the groups its image graph
// gives for a preset, reconfiguration (what is kept, made and removed; a closed group), saving and
// export, the processing switch on the acquisition's start (on the worker), the look-ups, the
// restored form, and the menu that makes DPC and surface-reconstruction features.

#include "TestExperiment.h"
#include "stemdpc/StemDpcTestSupport.h"

#include "Diagnostics/Exception.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/DpcFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/SegmentedStemFeature.h"
#include "Features/SurfaceReconstructionFeature.h"
#include "Features/ProfileFeatures.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DpcOperation.h"
#include "Operations/DpcOperationGroups.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/PhaseContrastOperationGroups.h"
#include "Operations/StemInputOperation.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/TypedOutputs.h"
#include "Threading/BackgroundWorker.h"

#include "ComErrors/ComHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace SegmentedStemFeatureTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Sim = Qyr::Platform::HostSimulation;
using Types::DpcType;

using StemDpcTestSupport::Named;

// Shorthand for one composite entry of a preset. The display flag matters beyond the screen: a
// hidden DPC is expected to be left out of what is saved.
Types::DpcComposite Composite(DpcType type, bool display = true)
{
    Types::DpcComposite composite;
    composite.dpcType = type;
    composite.display = display;
    return composite;
}

// Segments are inserted one by one, so the order they are named in need not survive, while
// composites are keyed by a running index in list order. {DPC, DPC} therefore becomes entries 0
// and 1 and stays two composites instead of collapsing into one.
SegmentedStemFeatureSettings Preset(std::initializer_list<const char*> segments,
                                    std::initializer_list<Types::DpcComposite> composites, bool segmentDisplays = true)
{
    SegmentedStemFeatureSettings settings;
    for (const char* name : segments)
        settings.segments.insert(Named(name));
    int index = 0;
    for (const Types::DpcComposite& composite : composites)
        settings.composites[Types::DpcCompositeIndex{index++}] = composite;
    settings.segmentDisplays = segmentDisplays;
    return settings;
}

// Gives each test its own experiment and a simulated acquisition with more channels than a preset
// selects. Features are built, inspected and cleared through OnWorker. A fatal ASSERT inside such
// a lambda returns from the lambda only, so the test body goes on after it.
class Segmented : public ::testing::Test {
protected:
    // Reads `detectors` and `simulation`, so both must stay declared ahead of `acquisition`:
    // members are built in declaration order, whatever an initializer list says.
    Segmented() : acquisition(std::make_unique<Sim::SimulatedStemAcquisition>(detectors, simulation)) {}
    ~Segmented() override
    {
        // Features were handed references to the experiment, the workflow and the acquisition, so
        // they have to go here, while those members still exist. Waiting afterwards lets work that
        // the clearing left on the worker finish before the experiment itself is torn down.
        OnWorker([&] { experiment.GetFeatureNetwork().Clear(); });
        experiment.GetBackgroundWorker().Wait();
    }

    // Callers rely on this returning only after the work has run: they capture locals by reference
    // and read the results on the next line.
    void OnWorker(const std::function<void()>& work) { experiment.GetBackgroundWorker().Call(work); }
    // Made on the worker and handed to the network, as the host does.
    SegmentedStemFeature& Make(const SegmentedStemFeatureSettings& settings, bool closing = true)
    {
        SegmentedStemFeature* made = nullptr;
        OnWorker([&] {
            auto feature = std::make_unique<SegmentedStemFeature>(experiment, experiment.GetBackgroundWorker(), &settings,
                                                                  &workflow, *acquisition, closing,
                                                                  Types::StemSeriesMode{0}, 1, true);
            // The pointer is taken before the move, since `feature` is null afterwards. The
            // network owns the object from here on, so the reference returned by Make is good only
            // until the network drops the feature, for instance through Clear().
            made = feature.get();
            experiment.GetFeatureNetwork().AddFeature(std::move(feature));
        });
        return *made;
    }
    std::size_t Operations() { return experiment.GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment.GetDisplayLayout().GetDisplays().size(); }

    // Holds both the four single segments and the two ready-made difference channels, so a preset
    // can have its differences computed or take them from the acquisition. HAADF is in none of the
    // presets and serves as the detector that look-ups must miss.
    const std::vector<Types::DetectorType> detectors{Named("HAADF"), Named("DF4-A"), Named("DF4-B"), Named("DF4-C"),
                                                      Named("DF4-D"), Named("A - C"), Named("B - D")};
    // Declared ahead of the experiment so that COM is initialized before the experiment is built
    // and uninitialized only after it is destroyed.
    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    PipelineStandIn::SimulationSettings simulation = StemDpcTestSupport::SquareScan(16);
    HackWorkflowSettings workflow;
    Testing::TestExperiment experiment;
    std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
};

// Keeps the feature's own group order, so comparing the result with a list checks the order as
// well as the names.
std::vector<std::string> DetectorNames(const SegmentedStemFeature& feature)
{
    std::vector<std::string> names;
    for (const auto& group : feature.GetStemInputGroups())
        names.push_back(group->GetDetectorType().GetName());
    return names;
}

// Runs each preset through a fresh feature and compares the kinds and order of the groups made,
// and whether the two difference outputs exist.
TEST_F(Segmented, ThePresetsGraphGivesItsGroupsOperandsFirst)
{
    // One preset and what it must give: stem input names, difference groups and reconstruction
    // groups in order, the number of DPC groups, and whether an A - C and a B - D output can be
    // had.
    struct Row {
        const char* name;
        SegmentedStemFeatureSettings settings;
        std::vector<std::string> stem;
        std::vector<DpcType> maths, reconstructions;
        std::size_t dpc;
        bool aMinusCOut, bMinusDOut;
    };
    // A DPC needs both differences. With A and C only, A - C is still made but B - D cannot be, so
    // the row expects one difference group and 0 DPC groups. The first row names its segments as
    // C, A, D, B and expects A, B, C, D, which shows that the naming order has no effect.
    const Row rows[] = {
        {"four segments, DPC before iDPC",
         Preset({"DF4-C", "DF4-A", "DF4-D", "DF4-B"}, {Composite(DpcType::DPC), Composite(DpcType::IDPC)}),
         {"DF4-A", "DF4-B", "DF4-C", "DF4-D"},
         {DpcType::AMinC, DpcType::BMinD},
         {DpcType::IDPC},
         1,
         true,
         true},
        {"A and C only", Preset({"DF4-A", "DF4-C"}, {Composite(DpcType::DPC)}), {"DF4-A", "DF4-C"}, {DpcType::AMinC}, {},
         0, true, false},
        {"combined channels", Preset({"A - C", "B - D"}, {Composite(DpcType::DDPC)}), {"A - C", "B - D"}, {},
         {DpcType::DDPC}, 0, true, true},
        {"two DPC composites", Preset({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}, {Composite(DpcType::DPC), Composite(DpcType::DPC)}),
         {"DF4-A", "DF4-B", "DF4-C", "DF4-D"},
         {DpcType::AMinC, DpcType::BMinD},
         {},
         2,
         true,
         true},
        {"no segments", Preset({}, {Composite(DpcType::DPC)}), {}, {}, {}, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SegmentedStemFeature& feature = Make(row.settings);
        OnWorker([&] {
            EXPECT_EQ(DetectorNames(feature), row.stem);
            std::vector<DpcType> maths, reconstructions;
            for (const auto& group : feature.GetMathGroups())
                maths.push_back(group->GetDpcType());
            for (const auto& group : feature.GetSurfaceReconstructionGroups())
                reconstructions.push_back(group->GetDpcType());
            EXPECT_EQ(maths, row.maths);
            EXPECT_EQ(reconstructions, row.reconstructions);
            EXPECT_EQ(feature.GetDpcGroups().size(), row.dpc);
            // An output can exist without a difference group: the combined-channels row expects no
            // maths groups yet both outputs, because the input channels already are the
            // differences.
            EXPECT_EQ(feature.GetImageOutputAMinC() != nullptr, row.aMinusCOut);
            EXPECT_EQ(feature.GetImageOutputBMinD() != nullptr, row.bMinusDOut);
            // The computed groups get the difference outputs, A - C first.
            for (const auto& group : feature.GetDpcGroups()) {
                // Only rows with a DPC group enter this loop, and those rows expect both
                // difference groups, so the indices 0 and 1 below exist.
                const auto inputs = feature.GetDpcOperationStemInputs(*group->GetDpcOperation());
                ASSERT_EQ(inputs.second.size(), 2u);
                EXPECT_EQ(inputs.second[0], feature.GetMathGroups()[0]->GetMathematicsOperation());
                EXPECT_EQ(inputs.second[1], feature.GetMathGroups()[1]->GetMathematicsOperation());
            }
            // Empties the network so that the next row starts alone. `feature` dangles from here
            // on and must not be used again in this round.
            experiment.GetFeatureNetwork().Clear();
        });
    }
}

// Compares addresses rather than contents: with combined channels the difference output must be
// the very output object of the stem input, with no computing step in between.
TEST_F(Segmented, CombinedChannelsAreTheDifferenceOutputsThemselves)
{
    SegmentedStemFeature& feature = Make(Preset({"A - C", "B - D"}, {Composite(DpcType::IDPC)}));
    OnWorker([&] {
        EXPECT_EQ(feature.GetImageOutputAMinC(), &feature.GetStemInputOperationImageOutput(Named("A - C")));
        EXPECT_EQ(feature.GetImageOutputBMinD(), &feature.GetStemInputOperationImageOutput(Named("B - D")));
        EXPECT_EQ(feature.GetDetectorType(DpcType::AMinC), Named("A - C"));
        EXPECT_TRUE(feature.DoesOutput(*feature.GetImageOutputAMinC()));
        const auto segments = feature.GetSegmentOutputs();
        // The segment outputs are keyed by DpcType, so the "A - C" channel is found under AMinC.
        // Two selected channels give two entries.
        EXPECT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments.count(DpcType::AMinC), 1u);
    });
}

TEST_F(Segmented, AnUnknownCompositeIsRefusedWithNothingLeftBehind)
{
    // Taken before the attempt, so that operations or displays left over from a half-made feature
    // would show up as a difference.
    const auto operations = Operations();
    const auto displays = Displays();
    // The refused entry, a plain segment type used as a composite, stands second. Had groups been
    // made for the valid DPC before the refusal, the counts below would reveal any that stayed.
    const SegmentedStemFeatureSettings settings =
        Preset({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}, {Composite(DpcType::DPC), Composite(DpcType::C)});
    OnWorker([&] {
        try {
            // Built directly instead of through Make, because the constructor itself is expected
            // to throw and there is never a feature to hand to the network.
            SegmentedStemFeature(experiment, experiment.GetBackgroundWorker(), &settings, &workflow, *acquisition, true,
                                 Types::StemSeriesMode{0}, 1, true);
            ADD_FAILURE() << "made";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unknown composite");
        }
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    });
}

// Walks one feature through four presets in a row, each step starting from the state the previous
// one left. Kept groups are recognized by their address, so a group that was rebuilt with equal
// content would fail the test.
TEST_F(Segmented, ReconfiguringRebuildsOnlyWhatChanged)
{
    const auto segments = {"DF4-A", "DF4-B", "DF4-C", "DF4-D"};
    SegmentedStemFeature& feature = Make(Preset(segments, {Composite(DpcType::DPC)}));
    OnWorker([&] {
        const auto* aMinusC = feature.GetMathGroups().at(0).get();
        const auto* dpc = feature.GetDpcGroups().at(0).get();
        // The reference count for the steps below: unchanged for the same preset, one more with
        // the iDPC added, and back to this number once the DPC is dropped.
        const std::size_t groups = feature.GetGroupCount();

        // The same preset: every group kept, recorded under the new graph's nodes.
        const SegmentedStemFeatureSettings same = Preset(segments, {Composite(DpcType::DPC)});
        feature.Reconfigure(&same, *acquisition);
        EXPECT_EQ(feature.GetGroupCount(), groups);
        EXPECT_EQ(feature.GetMathGroups().at(0).get(), aMinusC);
        EXPECT_EQ(feature.GetDpcGroups().at(0).get(), dpc);
        // Looks the group up by a node of the graph in force after the reconfiguration. The cast
        // is needed because GetGraph returns a pointer to const, through which GetImage is not
        // called here.
        EXPECT_EQ(feature.GetGroup(const_cast<DpcGraph*>(feature.GetGraph())->GetImage(DpcType::DPC)), dpc);

        // iDPC added: exactly one group more, fed by the kept differences.
        const SegmentedStemFeatureSettings more = Preset(segments, {Composite(DpcType::DPC), Composite(DpcType::IDPC)});
        feature.Reconfigure(&more, *acquisition);
        EXPECT_EQ(feature.GetGroupCount(), groups + 1);
        ASSERT_EQ(feature.GetSurfaceReconstructionGroups().size(), 1u);
        EXPECT_EQ(feature.GetMathGroups().at(0).get(), aMinusC);
        EXPECT_EQ(feature.GetDpcGroups().at(0).get(), dpc);
        const auto inputs =
            feature.GetSROperationStemInputs(*feature.GetSurfaceReconstructionGroups()[0]->GetSrOperation());
        EXPECT_EQ(inputs.second.size(), 2u);

        // DPC dropped: its group goes, the differences stay for the iDPC.
        const SegmentedStemFeatureSettings fewer = Preset(segments, {Composite(DpcType::IDPC)});
        // The differences were first made for the DPC but are now needed by the iDPC alone.
        // Removing a group must therefore depend on whether the new graph still uses it, not on
        // who asked for it first.
        feature.Reconfigure(&fewer, *acquisition);
        EXPECT_TRUE(feature.GetDpcGroups().empty());
        EXPECT_EQ(feature.GetMathGroups().at(0).get(), aMinusC);
        EXPECT_EQ(feature.GetGroupCount(), groups);

        // An unknown composite changes nothing.
        const SegmentedStemFeatureSettings unknown = Preset(segments, {Composite(DpcType::A)});
        EXPECT_THROW(feature.Reconfigure(&unknown, *acquisition), std::runtime_error);
        // The iDPC group of the preceding preset is still there, so the refusal came before that
        // group was touched.
        EXPECT_EQ(feature.GetSurfaceReconstructionGroups().size(), 1u);
    });
}

// Closes one of two equal DPC composites through its display, then reconfigures with the unchanged
// preset. Two of the same type are used so that a removal going by type alone could take the wrong
// one.
TEST_F(Segmented, AClosedDpcGroupGoesAndAReconfigurationMakesItAgain)
{
    const auto segments = {"DF4-A", "DF4-B", "DF4-C", "DF4-D"};
    SegmentedStemFeature& feature = Make(Preset(segments, {Composite(DpcType::DPC), Composite(DpcType::DPC)}));
    std::vector<std::string> order;
    // Lives outside the lambda so that the subscription lasts beyond the first worker call; a
    // scoped connection declared inside would end with it.
    fastsignals::scoped_connection told;
    OnWorker([&] {
        ASSERT_EQ(feature.GetDpcGroups().size(), 2u);
        DpcOperationGroup* second = feature.GetDpcGroups()[1].get();
        told = feature.ConnectToCloseSignal(*second->GetDpcOperation(), [&] { order.push_back("told"); });
        const std::size_t groups = feature.GetGroupCount();
        // The second DPC image's group closes: its own entry goes, not the first DPC's.
        second->GetDisplay()->NotifyClosing();
        // Recorded right after NotifyClosing returns. Finding "told" ahead of "closed" at the end
        // proves that subscribers are called within the closing itself, not later from the queue.
        order.push_back("closed");
        EXPECT_EQ(feature.GetGroupCount(), groups - 1);
        ASSERT_EQ(feature.GetDpcGroups().size(), 1u);
        // `second` serves only as an address here, to tell which of the two groups survived.
        EXPECT_NE(feature.GetDpcGroups()[0].get(), second);
        EXPECT_NE(feature.GetGroup(const_cast<DpcGraph*>(feature.GetGraph())->GetImage(DpcType::DPC)), nullptr);
    });
    OnWorker([] {});   // the closed group is destroyed on the worker
    EXPECT_EQ(order, (std::vector<std::string>{"told", "closed"}));
    OnWorker([&] {
        // The same preset again: the closed node gets a group, nothing keeps the old one.
        const SegmentedStemFeatureSettings same = Preset(segments, {Composite(DpcType::DPC), Composite(DpcType::DPC)});
        const std::size_t before = feature.GetGroupCount();
        feature.Reconfigure(&same, *acquisition);
        EXPECT_EQ(feature.GetDpcGroups().size(), 2u);
        // Exactly one group more: the surviving DPC group and the shared differences are reused
        // and only the empty node is filled.
        EXPECT_EQ(feature.GetGroupCount(), before + 1);
        // Checks every node of the graph, so a node whose group was closed cannot stay behind
        // without one.
        for (const DpcImage* image : feature.GetGraph()->TopologicalSort())
            EXPECT_NE(feature.GetGroup(image), nullptr);
    });
}

// Covers three separate answers for each preset: which computed types are to be saved, how many
// images can be exported, and how many DPC operations are to be saved.
TEST_F(Segmented, WhatIsSavedAndExported)
{
    const auto segments = {"DF4-A", "DF4-B", "DF4-C", "DF4-D"};
    struct Row {
        const char* name;
        SegmentedStemFeatureSettings settings;
        std::map<DpcType, bool> saved;
        std::size_t descriptors;
        std::size_t dpcSaved;
    };
    // A difference follows the composites built from it: A - C is saved with a shown DPC and not
    // with a hidden one, though neither preset lists it. The descriptor count is 4 whether the DPC
    // is shown or hidden; the shown DPC appears among the operations for saving instead. Hiding
    // the segment displays does not lower the count either, as the last row expects 6.
    const Row rows[] = {
        {"a shown DPC", Preset(segments, {Composite(DpcType::DPC, true)}),
         {{DpcType::AMinC, true}, {DpcType::DPC, true}, {DpcType::IDPC, false}},
         4,
         1},
        {"a hidden DPC", Preset(segments, {Composite(DpcType::DPC, false)}),
         {{DpcType::AMinC, false}, {DpcType::DPC, false}},
         4,
         0},
        {"a shown A - C and an iDPC, hidden segment displays",
         Preset(segments, {Composite(DpcType::AMinC, true), Composite(DpcType::IDPC, true)}, false),
         {{DpcType::AMinC, true}, {DpcType::BMinD, true}, {DpcType::IDPC, true}},
         6,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SegmentedStemFeature& feature = Make(row.settings);
        OnWorker([&] {
            for (const auto& [type, saved] : row.saved)
                EXPECT_EQ(feature.ShouldSaveComputedImage(type), saved) << static_cast<int>(type);
            const auto descriptors = feature.GetExportableImageDescriptors();
            EXPECT_EQ(descriptors.size(), row.descriptors);
            for (const auto& descriptor : descriptors) {
                EXPECT_EQ(descriptor.kind, 1);
                // Stops the lambda on a null display, which the label comparison after it would
                // dereference.
                ASSERT_NE(descriptor.display, nullptr);
                EXPECT_EQ(descriptor.label, descriptor.display->GetLabel());
            }
            EXPECT_EQ(feature.GetDpcOperationsForSaving().size(), row.dpcSaved);
            experiment.GetFeatureNetwork().Clear();
        });
    }
}

TEST_F(Segmented, ProcessingStartsWithTheAcquisitionOnTheWorker)
{
    SegmentedStemFeature& feature =
        Make(Preset({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}, {Composite(DpcType::DPC), Composite(DpcType::IDPC)}));
    // True only when the DPC and the reconstruction are both switched on, so a false result does
    // not say which of them is still off.
    auto enabled = [&] {
        return feature.GetDpcGroups().at(0)->GetDpcOperation()->IsEnabled() &&
               feature.GetSurfaceReconstructionGroups().at(0)->GetSrOperation()->IsEnabled();
    };
    bool before = true;
    OnWorker([&] { before = enabled(); });
    EXPECT_FALSE(before) << "nothing runs before the acquisition starts";

    // The worker is held while the acquisition starts on this thread: the groups are switched on
    // only once the worker runs again.
    std::promise<void> release;
    std::promise<void> holding;
    // The two promises make the timing certain: `holding` reports that the worker is inside this
    // task, and `release` keeps it there. Both outlive the task, because the later OnWorker call
    // returns only after the worker has moved on.
    experiment.GetBackgroundWorker().Schedule([&] {
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    // Must return while the worker is blocked. If the feature's start handler waited for the
    // worker instead of queuing its work, the test would hang here.
    acquisition->Start();
    // Stored rather than checked at once, so the worker is released before any expectation is
    // evaluated.
    const bool atOnce = enabled();
    release.set_value();
    EXPECT_FALSE(atOnce);
    bool after = false;
    // Queued behind the switching that the start put on the worker, so that work has been done
    // when this reads the state.
    OnWorker([&] { after = enabled(); });
    EXPECT_TRUE(after);

    // A later reconfiguration switches every group at once, the acquisition having started.
    OnWorker([&] {
        const SegmentedStemFeatureSettings more = Preset({"DF4-A", "DF4-B", "DF4-C", "DF4-D"},
                                                         {Composite(DpcType::DPC), Composite(DpcType::DDPC)});
        // The DDPC group is new, and the start notification has already been given. Reconfigure
        // has to enable the group itself, since waiting for another notification would leave it
        // off.
        feature.Reconfigure(&more, *acquisition);
        EXPECT_TRUE(feature.GetSurfaceReconstructionGroups().at(0)->GetSrOperation()->IsEnabled());
    });
}

TEST_F(Segmented, LookUpsOfMissingDetectorsAndTheRestoredForm)
{
    // HAADF is a channel of the acquisition but not part of this preset, so each look-up for it
    // goes through the not-found path. The answers differ by method: false, an empty snapshot, a
    // null display or an exception.
    SegmentedStemFeature& feature = Make(Preset({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}, {Composite(DpcType::DPC)}));
    OnWorker([&] {
        EXPECT_FALSE(feature.FindDetector(Named("HAADF")));
        EXPECT_EQ(feature.GetSnapshotData(Named("HAADF")).image, nullptr);
        EXPECT_THROW(feature.GetDetectorDisplayCapabilities(Named("HAADF")), std::runtime_error);
        EXPECT_NO_THROW(feature.GetDetectorDisplayCapabilities(Named("DF4-A")));
        try {
            feature.GetStemInputOperation(Named("HAADF"));
            ADD_FAILURE();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Stem operation not found for detector HAADF");
        }
        EXPECT_EQ(feature.GetDetectorType(DpcType::AMinC), Named("A - C"));
        EXPECT_EQ(feature.GetDetectorType(DpcType::B), Named("DF4-B"));
        // An iDPC is reconstructed and corresponds to no detector, so asking for its detector type
        // throws, unlike AMinC and B above.
        EXPECT_THROW(feature.GetDetectorType(DpcType::IDPC), Qyr::Oskel::Exception::Error);
        EXPECT_TRUE(feature.DoesOutput(*feature.GetImageOutputAMinC()));
        // The cast selects the overload that takes an output; the result must be the display of
        // the group computing that difference.
        EXPECT_EQ(feature.GetImageDisplay(static_cast<const IOutput*>(feature.GetImageOutputAMinC())),
                  feature.GetMathGroups()[0]->GetDisplay());
        EXPECT_EQ(feature.GetImageDisplay(Named("HAADF")), nullptr);
        IntensityProfileFeatureContext context;
        EXPECT_EQ(feature.CreateIntensityProfile(nullptr, context), nullptr);
        EXPECT_NE(feature.GetFeatureMenuPresenter(), nullptr);
    });

    // A restored feature has no graph: it saves every type and refuses a reconfiguration.
    OnWorker([&] {
        SegmentedStemFeatureContext context;
        // Lives on the worker's stack and is never given to the network, so it is also destroyed
        // on the worker when the lambda ends.
        SegmentedStemFeature restored(experiment, experiment.GetBackgroundWorker(), context);
        EXPECT_TRUE(restored.ShouldSaveComputedImage(DpcType::AMinC));
        const SegmentedStemFeatureSettings settings = Preset({"DF4-A"}, {});
        // A logic_error, distinct from the runtime_error of an unknown composite: the call itself
        // is wrong for a feature without a graph, whatever the preset.
        EXPECT_THROW(restored.Reconfigure(&settings, *acquisition), std::logic_error);
        EXPECT_TRUE(restored.GetStemInputGroups().empty());
    });
}

// ---- The menu ------------------------------------------------------------------------------------

TEST_F(Segmented, TheMenuMakesFeaturesFromTheSegmentsOrNamesWhatIsMissing)
{
    SegmentedStemFeature& complete = Make(Preset({"DF4-A", "DF4-B", "DF4-C", "DF4-D"}, {Composite(DpcType::DPC)}));
    OnWorker([&] {
        FeatureNetwork& network = experiment.GetFeatureNetwork();
        // A value other than zero, so the check after the menu calls would notice if creating the
        // features had reset the angle.
        complete.SetDetectorRotationAngle(0.25);
        complete.GetMenu().CreateDpc();
        complete.GetMenu().CreateDpcSurfaceReconstruction(Types::ComputationMethod{0});
        complete.GetMenu().CreateDpcSurfaceReconstruction(Types::ComputationMethod{1});
        ASSERT_EQ(network.GetFeaturesOfType<DpcFeature>().size(), 1u);
        ASSERT_EQ(network.GetFeaturesOfType<SurfaceReconstructionFeature>().size(), 2u);
        EXPECT_DOUBLE_EQ(complete.GetDetectorRotationAngle(), 0.25);
        // Also destroys `complete`, so the second half of the test builds its own feature in an
        // empty network.
        network.Clear();
    });
    SegmentedStemFeature& missing = Make(Preset({"DF4-A", "DF4-B", "DF4-C"}, {}));
    OnWorker([&] {
        // Already counts the feature that owns the menu. The same number after the warning means
        // that nothing was added before the missing detectors were noticed.
        const auto features = experiment.GetFeatureNetwork().GetFeatures().size();
        try {
            missing.GetMenu().CreateDpc();
            ADD_FAILURE() << "made";
        } catch (const Qyr::Oskel::Exception::Warning& warning) {
            EXPECT_STREQ(warning.what(), "Detectors A - C are both not found.\nDetectors B - D and D are both not found.\n");
        }
        EXPECT_EQ(experiment.GetFeatureNetwork().GetFeatures().size(), features);
    });
}

} // namespace SegmentedStemFeatureTests

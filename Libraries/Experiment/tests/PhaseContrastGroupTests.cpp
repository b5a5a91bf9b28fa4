// The operation groups of a segmented STEM acquisition: display priorities and titles, display
// capabilities, reconfiguration, reconnection, and that each group removes exactly what it made,
// over the simulated segmented detector.
#include "TestExperiment.h"

#include "DetectorPriority.h"
#include "DisplayCapabilities/GainOffsetCapability.h"
#include "Displays/ImageDisplay.h"
#include "Features/DpcImage.h"
#include "Features/HackWorkflowSettings.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Image/Image.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/DpcOperation.h"
#include "Operations/DpcOperationGroups.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/PhaseContrastOperationGroups.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/PipelineOutput.h"
#include "presenters/FeatureNames.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/ComHelpers.h"
#include "conduvia/Conduvia.h"
#include "KELVO/KelvoException.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace PhaseContrastGroupTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Sim = Qyr::Platform::HostSimulation;

using Capabilities = std::set<Types::DisplayCapability>;

// Looks up a detector type by its name. The result is dereferenced without a check, so the name
// has to be one that FromName knows.
Types::DetectorType Named(const char* name)
{
    return *Types::DetectorType::FromName(name);
}

// Builds the settings for a computed image in one expression. The index is stored even when the
// image is not a composite, where it defaults to 0.
DpcComputedImage Computed(Types::DpcType type, MathematicsMode mode, bool composite = false, int index = 0)
{
    DpcComputedImage image(type, mode);
    image.SetIsComposite(composite);
    image.SetCompositeIndex(Types::DpcCompositeIndex{index});
    return image;
}

// ---- tables ---------------------------------------------------------------------------------------

TEST(PhaseContrastTables, PrioritiesAndTitlesFollowTheTypeAndTheCompositeIndex)
{
    // The type is written as its number so that the table can include 1, which has neither a title
    // nor a priority here.
    struct Row {
        int type;
        bool composite;
        int index;
        int priority;
        std::string title;
    };
    // A plain image takes its priority from the type, for example 380 for type 7. A composite
    // takes it from the index: 400 for index 0, 390 for index 1 and 0 for index 2. The title
    // follows the type in both cases, so type 5 keeps "A - C" with priority 0.
    const Row rows[] = {
        {5, false, 0, 360, "A - C"}, {6, false, 0, 350, "B - D"}, {7, false, 0, 380, "iDPC"},
        {8, false, 0, 370, "dDPC"},  {9, false, 0, 340, "DPC"},   {1, false, 0, 0, ""},
        {7, true, 0, 400, "iDPC"},   {9, true, 1, 390, "DPC"},    {5, true, 2, 0, "A - C"},
    };
    for (const Row& row : rows) {
        // Joins type and index into one number for the failure message: type 9 with index 1 reads
        // 91.
        SCOPED_TRACE(row.type * 10 + row.index);
        // Subtraction is used for every row, including those of other kinds, so the results cannot
        // depend on the mode.
        const auto image = Computed(Types::DpcType{row.type}, MathematicsMode::Subtraction, row.composite, row.index);
        EXPECT_EQ(PhaseContrastDisplayPriority(image), row.priority);
        EXPECT_EQ(Qyr::Oskel::Presenter::DpcTypeTitles(Types::DpcType{row.type}), row.title);
    }
    EXPECT_EQ(DpcOperationGroup::GetTitle(), L"DPC");
}

// Priorities of detectors come from a different table than those of computed images: "A - C" is
// 320 as a detector but 360 as a computed image.
TEST(PhaseContrastTables, DetectorPrioritiesComeFromOneTableWithZeroForOthers)
{
    struct Row {
        const char* name;
        int priority;
    };
    // The values need not be positive; the drift detector has -1 and so ranks below the 0 given to
    // detectors without an entry.
    const Row rows[] = {{"DriftDetector", -1}, {"HAADF", 1000}, {"DF4", 900}, {"BF-S", 700}, {"DF-I", 500},
                        {"A - C", 320},        {"B - D", 300},  {"DF4-A", 260}, {"DF4-D", 200}, {"DF-C", 220}};
    for (const Row& row : rows)
        EXPECT_EQ(DetectorPriority(Named(row.name)), row.priority) << row.name;
    // Two ways to have no entry: a default type and a valid name that the table does not list.
    EXPECT_EQ(DetectorPriority(Types::DetectorType()), 0);
    EXPECT_EQ(DetectorPriority(*Types::DetectorType::FromName("VD-7")), 0);
}

// Two computed images are equal when their modes agree, two segment images when their detectors
// agree, and an image of one kind never equals one of the other in these checks.
TEST(PhaseContrastTables, ImagesCompareByModeOrByDetector)
{
    const DpcComputedImage idpc(Types::DpcType::IDpc, MathematicsMode::IDPC);
    DpcComputedImage other(Types::DpcType::DDpc, MathematicsMode::IDPC);
    // This image differs from idpc in type and in filtering but shares its mode, and is still
    // expected to compare equal.
    other.SetEnableFiltering(true);
    const DpcComputedImage dpc(Types::DpcType::Dpc, MathematicsMode::DPC);
    const DpcSegmentImage a(Named("DF4-A"));
    const DpcSegmentImage b(Named("DF4-B"));
    // Comparing through the base type exercises the comparison that has to find out the kind of
    // the other image itself. The casts below serve the same purpose.
    const DpcImage& base = other;
    EXPECT_TRUE(idpc == base);
    EXPECT_FALSE(idpc != base);
    EXPECT_TRUE(idpc != static_cast<const DpcImage&>(dpc));
    // Checked from both sides, because the left operand decides which class does the comparing.
    EXPECT_TRUE(a != static_cast<const DpcImage&>(idpc));
    EXPECT_TRUE(idpc != static_cast<const DpcImage&>(a));
    EXPECT_TRUE(a == static_cast<const DpcImage&>(DpcSegmentImage(Named("DF4-A"))));
    EXPECT_TRUE(a != static_cast<const DpcImage&>(b));
    // A segment image has no type of its own to set; the type follows from the detector. DF4-A
    // gives SegmentA, "A - C" gives AMinusC, and HAADF, which is no segment, gives 0.
    EXPECT_EQ(a.GetDpcType(), Types::DpcType::SegmentA);
    EXPECT_EQ(DpcSegmentImage(Named("A - C")).GetDpcType(), Types::DpcType::AMinusC);
    EXPECT_EQ(static_cast<int>(DpcSegmentImage(Named("HAADF")).GetDpcType()), 0);
}

// ---- groups ---------------------------------------------------------------------------------------

class Groups : public ::testing::Test {
protected:
    // The settings have to be complete before the acquisition is created from them. With 32 lines
    // per block and a height of 32, a frame is one block.
    Groups()
    {
        settings.width = 32;
        settings.height = 32;
        settings.linesPerBlock = 32;
        acquisition = Sim::SimulatedStemAcquisition::Segmented(segments, settings);
        // Groups report a closed detector through this callback. It collects them in closed, which
        // the tests empty and compare.
        workflow.detectorClosed = [this](const Types::DetectorType& detector) { closed.push_back(detector); };
    }
    ~Groups() override
    {
        // Work queued on the background worker may still refer to the acquisition or the settings,
        // so it has to finish before the members are destroyed.
        experiment.GetBackgroundWorker().Wait();
    }

    // The two counts are taken before a group is made and again after it is gone. Equal numbers
    // show that the group removed what it had added.
    std::size_t Operations() { return experiment.GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment.GetDisplayLayout().GetDisplays().size(); }
    static Capabilities CapabilitiesOf(const ImageDisplay& display) { return display.GetCapabilities().GetCapabilities(); }
    // The capability objects beside the flag set, which comes first.
    static std::size_t CapabilityObjectsOf(const ImageDisplay& display)
    {
        // With the flag set and one capability object the list has two entries and the result is
        // 1. The list must not be empty, since the unsigned subtraction would wrap.
        return display.GetCapabilities().GetPresenters().size() - 1;
    }

    // The index runs from 0 to 3 and selects one of the segments. The same detector is used for
    // the group and for its image settings, as the two have to match.
    std::unique_ptr<SegmentedStemOperationGroup> Segment(int index, bool offline)
    {
        return std::make_unique<SegmentedStemOperationGroup>(experiment, workflow, offline, segments[index],
                                                             *acquisition, DpcSegmentImage(segments[index]));
    }
    // The mode is Subtraction for any type passed in. The operands are outputs of other groups,
    // which have to stay alive while this group is connected to them.
    std::unique_ptr<SegmentedStemMathOperationGroup> Subtraction(const std::vector<IImageOutput*>& operands,
                                                                 bool offline, bool composite, Types::DpcType type)
    {
        return std::make_unique<SegmentedStemMathOperationGroup>(
            experiment, experiment.GetBackgroundWorker(), operands, &workflow, offline,
            Computed(type, MathematicsMode::Subtraction, composite));
    }

    // Declared first, so COM is initialised before the other members are built and released after
    // the last of them is gone.
    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    // Index 0 is A and index 3 is D. The tests pair 0 with 2 and 1 with 3 for the two differences.
    std::array<Types::DetectorType, 4> segments{Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D")};
    PipelineStandIn::SimulationSettings settings;
    std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
    HackWorkflowSettings workflow;
    std::vector<Types::DetectorType> closed;
};

// The same checks run for a live and for a stored acquisition. The live display can be closed and
// has one capability more; label, priority and operations are the same in both.
TEST_F(Groups, ASegmentGroupShowsItsDetectorLiveOrStoredAndCallsBackWhenClosed)
{
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "live");
        closed.clear();
        // Taken outside the inner scope, so the counts can be compared once the group has been
        // destroyed.
        const auto operations = Operations();
        const auto displays = Displays();
        {
            auto group = Segment(0, offline);
            ImageDisplay* display = group->GetDisplay();
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->GetLabel(), L"DF4-A");
            EXPECT_EQ(display->GetPriority(), 260);
            EXPECT_EQ(display->IsClosable(), !offline);
            Capabilities expected{Types::DisplayCapability{0}, Types::DisplayCapability{13}};
            if (!offline)
                expected.insert(Types::DisplayCapability{17});
            expected.insert(Types::DisplayCapability{9});   // the group connects the raw image
            EXPECT_EQ(CapabilitiesOf(*display), expected);
            // DF4 segments have no gain and offset of their own.
            EXPECT_EQ(CapabilityObjectsOf(*display), 0u);
            EXPECT_EQ(group->GetDpcType(), Types::DpcType::SegmentA);
            // The image a segment group offers to others is that of its series selection, not that
            // of the STEM input in front of it. The display's raw output is the same object.
            EXPECT_EQ(group->GetImageOutput(), &group->GetSeriesSelection()->GetImageOutput());
            EXPECT_EQ(group->FindImageSource(display), group->GetImageOutput());
            EXPECT_EQ(group->FindImageSource(nullptr), nullptr);
            EXPECT_EQ(group->FindImageDisplay(group->GetImage()), display);
            EXPECT_EQ(display->GetRawOutput(), group->GetImageOutput());
            EXPECT_NE(display->GetScope(), nullptr);
            // Levels, STEM input, series selection, and the display's auxiliary FFT view (four).
            EXPECT_EQ(Operations(), operations + 3 + 4);
            // The callback has run by the time this returns. It is made in the offline round too,
            // although that display is not closable by the user.
            display->NotifyClosing();
            ASSERT_EQ(closed.size(), 1u);
            EXPECT_EQ(closed[0], segments[0]);

            const DpcComputedImage wrong(Types::DpcType::AMinusC, MathematicsMode::Subtraction);
            // The inner handler checks the text and then throws again, because the macro has to
            // see the exception leave the statement to check its type.
            EXPECT_THROW(
                try { group->Reconfigure(wrong); } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "StemInputOperation got the wrong settings class");
                    throw;
                },
                std::runtime_error);
            DpcSegmentImage hidden(segments[0]);
            // Settings of the right class are accepted, and switching the display off hides it.
            hidden.SetShowDisplay(false);
            group->Reconfigure(hidden);
            EXPECT_TRUE(group->IsDisplayHidden());
        }
        // The group is gone here, and with it its three operations, the four of the FFT view and
        // its display.
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    }
}

// A whole detector such as HAADF gets a gain and offset capability on its display, but only when
// live. The second half tests that capability directly against the detector.
TEST_F(Groups, AWholeStemDetectorGetsTheGainAndOffsetOfItsDetectorWhenLive)
{
    const auto haadf = Named("HAADF");
    Sim::SimulatedStemAcquisition single({haadf}, settings);
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "live");
        SegmentedStemOperationGroup group(experiment, workflow, offline, haadf, single, DpcSegmentImage(haadf));
        EXPECT_EQ(group.GetDisplay()->GetPriority(), 1000);
        EXPECT_FALSE(group.GetDisplay()->IsClosable());   // not a segment
        // One capability object live and none offline, whereas a DF4 segment has none in either
        // case.
        EXPECT_EQ(CapabilityObjectsOf(*group.GetDisplay()), offline ? 0u : 1u);
    }
    // The capability follows the detector and passes requests on.
    auto* detector = dynamic_cast<Qyr::Oskel::KELVO::IStemDetector*>(single.GetDetector(haadf));
    ASSERT_NE(detector, nullptr);
    // A second capability on the same detector, independent of any group, so its values can be
    // followed without a display.
    GainOffsetCapability capability(experiment.GetBackgroundWorker(), detector);
    Qyr::Oskel::Model::IGainOffsetCapability& commands = capability;
    // The detector's notifications reach the capability on the worker: a call there waits for them.
    const auto settle = [&] { experiment.GetBackgroundWorker().Call([] {}); };
    EXPECT_DOUBLE_EQ(capability.GetGain(), detector->GetNormalizedGain());
    commands.SetNormalizedGain(0.75);
    // The detector has the new value at once. The capability learns of it through a notification,
    // so it is read only after settle.
    EXPECT_DOUBLE_EQ(detector->GetNormalizedGain(), 0.75);
    settle();
    EXPECT_DOUBLE_EQ(capability.GetGain(), 0.75);
    // The change is made on the detector this time, which shows that the capability also follows
    // changes it did not request.
    detector->SetNormalizedOffset(0.125);
    settle();
    EXPECT_DOUBLE_EQ(capability.GetOffset(), 0.125);
    // The refusal reaches the caller as an exception, and the capability keeps the 0.75 set before
    // instead of the refused 3.0.
    EXPECT_ANY_THROW(commands.SetNormalizedGain(3.0));   // refused by the detector: a warning
    settle();
    EXPECT_DOUBLE_EQ(capability.GetGain(), 0.75);
    // Without a detector the capability is still usable: requests are ignored and the gain reads
    // 0.
    GainOffsetCapability none(experiment.GetBackgroundWorker(), nullptr);
    Qyr::Oskel::Model::IGainOffsetCapability& noCommands = none;
    EXPECT_NO_THROW(noCommands.SetNormalizedGain(0.5));
    EXPECT_DOUBLE_EQ(none.GetGain(), 0.0);
}

// The group's constructor throws part of the way through. Its destructor does not run in that
// case, so whatever had been created up to then has to be removed by its members as the
// constructor unwinds.
TEST_F(Groups, ASegmentGroupOverADetectorThatIsNotPhysicalLeavesNothingBehind)
{
    const Types::DetectorType eels{Types::EelsTag{}};
    Sim::SimulatedStemAcquisition analytical({eels}, settings);
    // Counted after the acquisition is made, so the comparison covers the failed group alone.
    const auto operations = Operations();
    const auto displays = Displays();
    try {
        SegmentedStemOperationGroup group(experiment, workflow, false, eels, analytical, DpcSegmentImage(eels));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Physical detector type mismatch in GetPhysicalDetector.");
    }
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);
}

// A difference is always computed by a mathematics operation, but a display is made only when the
// image is marked as a composite. The table varies that flag, the offline flag and the number of
// operands.
TEST_F(Groups, ASubtractionGroupHasADisplayOnlyAsAComposite)
{
    auto a = Segment(0, false);
    auto c = Segment(2, false);
    const std::vector<IImageOutput*> operands{a->GetImageOutput(), c->GetImageOutput()};
    struct Row {
        const char* name;
        std::vector<IImageOutput*> operands;
        bool offline;
        bool composite;
        std::size_t connected;
    };
    // With two operands both sources are connected. With a single one nothing is connected, not
    // even that one, yet the composite still gets its display.
    const Row rows[] = {
        {"live composite", operands, false, true, 2},
        {"offline composite", operands, true, true, 2},
        {"not a composite", operands, false, false, 2},
        {"one operand", {operands[0]}, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto operations = Operations();
        const auto displays = Displays();
        {
            auto group = Subtraction(row.operands, row.offline, row.composite, Types::DpcType::AMinusC);
            EXPECT_EQ(group->GetMathematicsOperation()->GetConnectedSources().size(), row.connected);
            EXPECT_EQ(group->GetImageOutput(), &group->GetMathematicsOperation()->GetImageOutput());
            EXPECT_EQ(group->GetDpcType(), Types::DpcType::AMinusC);
            if (!row.composite) {
                EXPECT_EQ(group->GetDisplay(), nullptr);
                EXPECT_EQ(Displays(), displays);
                // The remaining checks all need a display, so this row ends here.
                continue;
            }
            ImageDisplay* display = group->GetDisplay();
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->GetLabel(), L"A - C");
            // A composite with index 0 ranks at 400. The same type shown on its own would have
            // 360.
            EXPECT_EQ(display->GetPriority(), 400);
            EXPECT_FALSE(display->IsClosable());
            Capabilities expected{Types::DisplayCapability{0}};
            if (!row.offline)
                expected.insert(Types::DisplayCapability{17});
            expected.insert(Types::DisplayCapability{9});   // the group connects the raw image
            EXPECT_EQ(CapabilitiesOf(*display), expected);
            EXPECT_EQ(CapabilityObjectsOf(*display), row.offline ? 0u : 1u);   // positioning
            EXPECT_EQ(display->GetRawOutput(), group->GetImageOutput());
            int closings = 0;
            auto connection = group->ConnectClosingSignal([&] { ++closings; });
            display->NotifyClosing();
            // The closing signal is passed on when offline and not when live, although neither
            // display is closable.
            EXPECT_EQ(closings, row.offline ? 1 : 0);
        }
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    }
}

// Turning the composite flag off removes the display and turning it on builds a new one. Repeating
// the same settings does nothing, so listeners get one signal per real change.
TEST_F(Groups, ReconfiguringASubtractionGroupRemovesAndRebuildsTheDisplayOnceEach)
{
    auto a = Segment(1, false);
    auto c = Segment(3, false);
    auto group = Subtraction({a->GetImageOutput(), c->GetImageOutput()}, false, true, Types::DpcType::BMinusD);
    std::vector<ImageDisplay*> created, removed;
    // Connected after the group has built its first display, so created starts empty and records
    // only the later rebuild.
    auto c1 = group->ConnectDisplayCreated([&](ImageDisplay* display) { created.push_back(display); });
    auto c2 = group->ConnectDisplayRemoved([&](ImageDisplay* display) { removed.push_back(display); });
    // These counts include the display and its operations, so the removal shows as a decrease and
    // the rebuild brings them back.
    const auto operations = Operations();
    const auto displays = Displays();

    group->Reconfigure(Computed(Types::DpcType::BMinusD, MathematicsMode::Subtraction, false));
    EXPECT_EQ(group->GetDisplay(), nullptr);
    EXPECT_EQ(group->GetDisplayLevels(), nullptr);
    ASSERT_EQ(removed.size(), 1u);
    // The signal for a removed display carries null, so a listener cannot use the argument to tell
    // which display went.
    EXPECT_EQ(removed[0], nullptr);
    EXPECT_TRUE(created.empty());
    // The levels, and the four operations of the removed display's auxiliary FFT view.
    EXPECT_EQ(Operations(), operations - 1 - 4);
    EXPECT_EQ(Displays(), displays - 1);

    group->Reconfigure(Computed(Types::DpcType::BMinusD, MathematicsMode::Subtraction, false));   // no change
    EXPECT_EQ(removed.size(), 1u);

    // The new settings also carry index 1, so the rebuilt display ranks at 390 and not at the 400
    // of the first one.
    group->Reconfigure(Computed(Types::DpcType::BMinusD, MathematicsMode::Subtraction, true, 1));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], group->GetDisplay());
    EXPECT_EQ(group->GetDisplay()->GetPriority(), 390);
    EXPECT_NE(group->GetDisplayLevels(), nullptr);
    // The rebuild raises the created signal alone; no second removal is reported.
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);

    // A segment image is the wrong class for a subtraction group and is refused with an exception.
    const DpcSegmentImage wrong(segments[0]);
    try {
        group->Reconfigure(wrong);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Passing invalid DpcImage type to MathOperationGroup.");
    }
}

// Adds the chain that the reconstruction and DPC groups build on: four live segments and the two
// differences made from opposite pairs.
class ResultGroups : public Groups {
protected:
    ResultGroups()
    {
        a = Segment(0, false);
        b = Segment(1, false);
        c = Segment(2, false);
        d = Segment(3, false);
        // The segments have to exist first, since their outputs are the operands. The differences
        // are no composites, so they add no display to the counts.
        aMinusC = Subtraction({a->GetImageOutput(), c->GetImageOutput()}, false, false, Types::DpcType::AMinusC);
        bMinusD = Subtraction({b->GetImageOutput(), d->GetImageOutput()}, false, false, Types::DpcType::BMinusD);
        components = {aMinusC->GetImageOutput(), bMinusD->GetImageOutput()};
    }
    std::unique_ptr<SegmentedStemOperationGroup> a, b, c, d;
    // Declared after the segments and so destroyed before them, which lets each difference
    // disconnect while its sources still exist.
    std::unique_ptr<SegmentedStemMathOperationGroup> aMinusC, bMinusD;
    // Plain pointers to the outputs of the two differences, in the order A - C, B - D. They are
    // valid as long as those groups are.
    std::vector<IImageOutput*> components;
};

// The display shows the filtered image while its raw output stays the unfiltered one. Integration
// depends on the type alone and has to survive a change of the filter settings.
TEST_F(ResultGroups, AReconstructionGroupShowsTheFilteredOutputAndKeepsItsIntegrationFlag)
{
    struct Row {
        const char* name;
        Types::DpcType type;
        MathematicsMode mode;
        bool offline;
        std::uint32_t workflowMode;
        bool composite;
        std::wstring title;
        int priority;
    };
    // The rows cover live, offline and composite. Workflow mode 1 means not decoupled; the other
    // rows use 0. As a composite, iDPC moves from 380 to 400.
    const Row rows[] = {
        {"iDPC live", Types::DpcType::IDpc, MathematicsMode::IDPC, false, 0, false, L"iDPC", 380},
        {"dDPC offline, direct", Types::DpcType::DDpc, MathematicsMode::DDPC, true, 1, false, L"dDPC", 370},
        {"iDPC composite", Types::DpcType::IDpc, MathematicsMode::IDPC, false, 0, true, L"iDPC", 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the group is made, because the expected decoupling of the new operation
        // depends on it.
        workflow.mode = row.workflowMode;
        const auto operations = Operations();
        const auto displays = Displays();
        {
            SurfaceReconstructionOperationGroup group(experiment, components, &workflow, row.offline, 0.25,
                                                      Computed(row.type, row.mode, row.composite));
            SurfaceReconstructionOperation* reconstruction = group.GetSrOperation();
            EXPECT_EQ(reconstruction->IsIntegrating(), row.type == Types::DpcType::IDpc);
            EXPECT_EQ(reconstruction->IsDecoupled(), row.workflowMode != 1);
            EXPECT_DOUBLE_EQ(reconstruction->GetDetectorRotationAngle(), 0.25);
            EXPECT_EQ(reconstruction->GetConnectedSources().size(), 2u);
            EXPECT_EQ(group.GetDpcType(), row.type);
            ImageDisplay* display = group.GetDisplay();
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->GetLabel(), row.title);
            EXPECT_EQ(display->GetPriority(), row.priority);
            EXPECT_FALSE(display->IsClosable());
            Capabilities expected{Types::DisplayCapability{0}};
            if (!row.offline)
                expected.insert(Types::DisplayCapability{17});
            expected.insert(Types::DisplayCapability{9});   // the group connects the raw image
            EXPECT_EQ(CapabilitiesOf(*display), expected);
            EXPECT_EQ(display->GetImage(), reconstruction->GetFilteredImage());
            EXPECT_EQ(display->GetRawOutput(), &reconstruction->UnFilteredOutput());
            EXPECT_EQ(group.FindImageSource(display), &reconstruction->UnFilteredOutput());

            // The new settings repeat the type, mode and composite flag of the row and change only
            // the filter, so any other difference afterwards would come from the reconfiguration
            // itself.
            auto filtered = Computed(row.type, row.mode, row.composite);
            filtered.SetEnableFiltering(true);
            filtered.SetGaussianHighPassSigma(2.0);
            group.Reconfigure(filtered);
            EXPECT_TRUE(reconstruction->IsFilterEnabled());
            EXPECT_DOUBLE_EQ(reconstruction->GetGaussianHighPassSigma(), 2.0);
            // With the filter on, the group offers the filtered output to others.
            EXPECT_EQ(group.GetImageOutput(), &reconstruction->FilteredOutput());
            EXPECT_EQ(reconstruction->IsIntegrating(), row.type == Types::DpcType::IDpc);
            group.SetDetectorRotationAngle(1.0);
            EXPECT_DOUBLE_EQ(reconstruction->GetDetectorRotationAngle(), 1.0);
            try {
                group.Reconfigure(DpcSegmentImage(segments[0]));
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Passing invalid DpcImage type to SurfaceReconstructionOperationGroup.");
            }
            // Disabling keeps both sources connected, so enabling again needs no reconnection.
            group.Disable();
            EXPECT_EQ(reconstruction->GetConnectedSources().size(), 2u);
            group.Enable();
        }
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    }
}

// The workflow settings are passed as a pointer but are required here. A null one is refused with
// invalid_argument, and the counts show that no operation or display stays behind.
TEST_F(ResultGroups, AReconstructionGroupWithoutWorkflowSettingsIsRefusedAndLeavesNothing)
{
    const auto operations = Operations();
    const auto displays = Displays();
    EXPECT_THROW(SurfaceReconstructionOperationGroup(experiment, components, nullptr, false, 0.0,
                                                     Computed(Types::DpcType::IDpc, MathematicsMode::IDPC)),
                 std::invalid_argument);
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);
}

// The groups start without sources, so the first round connects to empty inputs and the second has
// to replace existing connections.
TEST_F(ResultGroups, ReconnectDisconnectsOnlyWhenSourcesAreConnected)
{
    SurfaceReconstructionOperationGroup reconstruction(experiment, {}, &workflow, false, 0.0,
                                                       Computed(Types::DpcType::IDpc, MathematicsMode::IDPC));
    DpcOperationGroup dpc(experiment, experiment.GetBackgroundWorker(), {}, &workflow, false, 0.0,
                          Computed(Types::DpcType::Dpc, MathematicsMode::DPC));
    EXPECT_TRUE(reconstruction.GetSrOperation()->GetConnectedSources().empty());
    EXPECT_TRUE(dpc.GetDpcOperation()->GetConnectedSources().empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round swaps the two outputs. The expected list changes from {0, 1} to {1, 0},
        // so sources kept from the first round would show up in the comparison.
        IImageOutput& x = round == 0 ? *components[0] : *components[1];
        IImageOutput& y = round == 0 ? *components[1] : *components[0];
        reconstruction.Reconnect(x, y);
        dpc.Reconnect(x, y);
        // The order counts: the first argument of Reconnect has to be the first source.
        const std::vector<IOutput*> expected{&x, &y};
        EXPECT_EQ(reconstruction.GetSrOperation()->GetConnectedSources(), expected);
        EXPECT_EQ(dpc.GetDpcOperation()->GetConnectedSources(), expected);
    }
}

// Covers a DPC group made from live components and one made from a stored context. The live one
// ignores the type of the image it is given and uses that of DPC for its title and priority.
TEST_F(ResultGroups, ADpcGroupIsAlwaysTypeNineStoredAndShownAsAComplexImage)
{
    const auto operations = Operations();
    const auto displays = Displays();
    {
        // Whatever image it is given.
        DpcOperationGroup group(experiment, experiment.GetBackgroundWorker(), components, &workflow, false, 0.5,
                                Computed(Types::DpcType::IDpc, MathematicsMode::IDPC));
        EXPECT_EQ(group.GetDpcType(), Types::DpcType::Dpc);
        DpcOperation* operation = group.GetDpcOperation();
        EXPECT_EQ(operation->GetConnectedSources().size(), 2u);
        EXPECT_TRUE(operation->IsDecoupled());
        EXPECT_DOUBLE_EQ(operation->GetDetectorRotationAngle(), 0.5);
        ImageDisplay* display = group.GetDisplay();
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->GetLabel(), L"DPC");
        EXPECT_EQ(display->GetPriority(), 340);
        // The set is the same small one although the group is live: 17 and 9, which the other live
        // groups have, are missing, and 8 is there instead.
        EXPECT_EQ(CapabilitiesOf(*display), (Capabilities{Types::DisplayCapability{0}, Types::DisplayCapability{8}}));
        EXPECT_EQ(group.GetImage(), operation->GetDPCImage());
        EXPECT_EQ(group.FindImageDisplay(group.GetImage()), display);
        EXPECT_EQ(group.FindImageDisplay(nullptr), nullptr);
        EXPECT_EQ(group.FindImageSource(display), &operation->GetImageOutput());
        EXPECT_NE(group.GetComplexDisplay(), nullptr);
        EXPECT_NE(group.GetStorage(), nullptr);
        // Three operations and no more, so unlike the segment display this one brings no auxiliary
        // FFT view.
        EXPECT_EQ(Operations(), operations + 3);   // levels, DPC, complex display
        group.Disable();
        EXPECT_EQ(operation->GetConnectedSources().size(), 2u);
        group.Enable();
        try {
            group.Reconfigure(DpcSegmentImage(segments[0]));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Passing invalid DpcImage type to DpcOperationGroup.");
        }
    }
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);

    // Stored: the context's image and display.
    Image* stored = experiment.CreateImageSeries({});
    // The same stored image is entered twice, as the image of the group and as the image of its
    // display.
    SegmentedStemFeatureImageContext context;
    context.image = stored;
    context.displayContext.label = L"DPC";
    context.displayContext.image = stored;
    context.displayContext.priority = 340;
    {
        // This constructor takes neither sources nor workflow settings. The group is offline from
        // the start and its operation stays unconnected.
        DpcOperationGroup group(experiment, experiment.GetBackgroundWorker(), context);
        EXPECT_TRUE(group.IsOffline());
        EXPECT_EQ(group.GetImage(), stored);
        EXPECT_EQ(group.GetDisplay()->GetImage(), stored);
        EXPECT_TRUE(group.GetDpcOperation()->GetConnectedSources().empty());
        int closings = 0;
        auto connection = group.ConnectClosingSignal([&] { ++closings; });
        group.GetDisplay()->NotifyClosing();
        // As with the offline subtraction group, closing the stored display is signalled to
        // listeners.
        EXPECT_EQ(closings, 1);
    }
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);
}

// What an output carried, through a retained-data filter.
struct Received {
    // Creates the filter, takes its input and connects the given output to it, so frames that pass
    // the output afterwards are counted.
    explicit Received(IImageOutput& output)
    {
        // The checks here are the non-fatal kind, because a fatal assertion returns from the
        // function and cannot be used in a constructor.
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL,
                                   __uuidof(Conduvia::IRetainedDataFilter), reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        link = static_cast<IPipelineOutput&>(output).Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    LONG Frames()
    {
        // The flush comes before the count so that frames still under way in the filter are
        // included. If the count cannot be read, n keeps its 0.
        filter->Flush();
        LONG n = 0;
        filter->get_ReceivedFrames(&n);
        return n;
    }
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    // Declared after the filter and so destroyed first: the output is unlinked before the filter
    // is released.
    PipelineOutputConnection link;
};

// Sends one simulated frame through the whole chain and waits until it has arrived at a segment, a
// difference, the reconstruction and the complex DPC image.
TEST_F(ResultGroups, FramesOfTheSegmentsReachEveryResult)
{
    SurfaceReconstructionOperationGroup idpc(experiment, components, &workflow, false, 0.0,
                                             Computed(Types::DpcType::IDpc, MathematicsMode::IDPC));
    DpcOperationGroup dpc(experiment, experiment.GetBackgroundWorker(), components, &workflow, false, 0.0,
                          Computed(Types::DpcType::Dpc, MathematicsMode::DPC));
    // The receivers are connected before the acquisition starts, as a frame that passes earlier
    // would not be counted.
    Received segment(*a->GetImageOutput()), difference(*aMinusC->GetImageOutput()),
        reconstruction(*idpc.GetImageOutput()), complex(*dpc.GetImageOutput());
    acquisition->Acquire(1);
    // A limit of 20 seconds keeps a lost frame from blocking the run. The steady clock is not
    // affected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto done = [&] {
        return segment.Frames() >= 1 && difference.Frames() >= 1 && reconstruction.Frames() >= 1 && complex.Frames() >= 1;
    };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Both result operations are flushed in every pass, so that results still waiting in them
        // are pushed on to the receivers, followed by a short pause.
        idpc.GetSrOperation()->Flush(false);
        dpc.GetDpcOperation()->Flush(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked one by one after the loop, so that a timeout shows which of the four results did not
    // arrive.
    EXPECT_GE(segment.Frames(), 1);
    EXPECT_GE(difference.Frames(), 1);
    EXPECT_GE(reconstruction.Frames(), 1);
    EXPECT_GE(complex.Frames(), 1);
}

} // namespace PhaseContrastGroupTests

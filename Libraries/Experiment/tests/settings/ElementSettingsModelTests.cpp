// The EDS and EELS element settings and the periodic table, driven inside one set of
// quantification settings on this thread, with views and signal recorders writing into one list.
#include "ElementSettingsTestSupport.h"

#include "BrixLib/AtomicData.h"
#include "SpectralHelpers.h"
#include "Threading/BackgroundWorker.h"
#include "Widgets/ColorPalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ElementSettingsModelTesting {

using namespace ElementSettingsTest;
using DataModel::EdsElementSettingsModel;
using DataModel::EelsElementSettingsModel;
using DataModel::ImageQuantificationSettingsModel;
using DataModel::QuantificationSettingsModel;
using DataModel::SpectrumQuantificationSettingsModel;
using Type = Types::QuantificationSettingsType;
namespace Brix = Qyr::Imaging::Brix;

// These prefixes tell view calls from signals in the shared list, so an expected sequence can fix
// the order between the two kinds.
std::string V(const std::string& call) { return "view " + call; }
std::string S(const std::string& signal) { return "signal " + signal; }
std::string Color(std::size_t i)
{
    return Text(Widgets::ColorPalette::DefaultMapColorPalette()[i]);
}

// A set of settings with views on its element settings, periodic table and panel, and every
// signal recorded, all into one list.
struct Recorded {
    // Attaches a view only where the settings have the matching model. The EDS getter returns a
    // reference and needs the check before it, while the EELS getter returns a pointer that can be
    // null.
    explicit Recorded(std::unique_ptr<QuantificationSettingsModel> settings)
        : model(std::move(settings))
        , eds(log)
        , eels(log)
        , table(log)
        , panel(log)
        , recorder(log)
    {
        auto presenter = model->Presenter();
        if (model->HasEdsElementSettingsModel()) {
            edsAttached = std::make_unique<Attached<Presenter::EdsElementSettings, EdsView>>(
                model->GetEdsElementSettingsModel().Presenter(), eds);
            recorder.Record(model->GetEdsElementSettingsModel());
        }
        if (auto* e = model->GetEelsElementSettingsModel()) {
            eelsAttached = std::make_unique<Attached<Presenter::EelsElementSettings, EelsView>>(e->Presenter(), eels);
            recorder.Record(*e);
        }
        tableAttached = std::make_unique<Attached<Presenter::PeriodicTable, TableView>>(
            model->GetPeriodicTableModel().Presenter(), table);
        panelAttached = std::make_unique<Attached<Presenter::QuantificationSettings, SettingsView>>(presenter, panel);
        recorder.Record(model->GetPeriodicTableModel());
        recorder.Record(*model);
        // Dropping these entries lets the first Next() of a test start from an empty list.
        Take(log);   // what construction sent
    }
    Log Next() { return Take(log); }
    EdsElementSettingsModel& Eds() { return model->GetEdsElementSettingsModel(); }
    DataModel::PeriodicTableModel& Table() { return model->GetPeriodicTableModel(); }

    // Declaration order matters. The list comes first because the views and the recorder are built
    // on it. Destruction runs backwards, so the recorder and the attachments go before the views,
    // the model and finally the list they write to.
    Log log;
    std::unique_ptr<QuantificationSettingsModel> model;
    EdsView eds;
    EelsView eels;
    TableView table;
    SettingsView panel;
    std::unique_ptr<Attached<Presenter::EdsElementSettings, EdsView>> edsAttached;
    std::unique_ptr<Attached<Presenter::EelsElementSettings, EelsView>> eelsAttached;
    std::unique_ptr<Attached<Presenter::PeriodicTable, TableView>> tableAttached;
    std::unique_ptr<Attached<Presenter::QuantificationSettings, SettingsView>> panelAttached;
    SignalLog recorder;
};

struct ElementSettingsFixture : ::testing::Test {
    // As a fixture member the worker outlives the models that the test bodies create with it.
    Threading::BackgroundWorker worker{"ElementSettingsTests"};

    std::unique_ptr<QuantificationSettingsModel> Image(Type type = Type::SpectrumImage)
    {
        return std::make_unique<ImageQuantificationSettingsModel>(worker, type);
    }
    // Builds settings without an EDS model. The table argument gives the starting selection:
    // {false, {26}} begins with iron selected.
    std::unique_ptr<QuantificationSettingsModel> EelsOnly(const Types::PeriodicTable& table)
    {
        const DataModel::QuantificationOptionsModel options(worker, Type::IntegratedSpectrum);
        const Types::EelsElementSettings eels{Brix::KfactorDb{Brix::AtomicInfo{}}};
        return std::make_unique<SpectrumQuantificationSettingsModel>(table, eels, options, worker);
    }
};

// ---- default construction

TEST_F(ElementSettingsFixture, DefaultLinesFollowTheRuleOfTheSettingsType)
{
    const Brix::AtomicInfo atomic;
    for (const Type type : {Type::SpectrumImage, Type::IntegratedSpectrum, Type::SpectrumProfile}) {
        Log log;
        EdsView view(log);
        auto model = std::make_unique<ImageQuantificationSettingsModel>(worker, type);
        EdsElementSettingsModel& eds = model->GetEdsElementSettingsModel();
        Attached<Presenter::EdsElementSettings, EdsView> attached(eds.Presenter(), view);
        // The view is attached after the model is complete, so this list holds what a newly
        // attached view is sent.
        const Log calls = Take(log);
        SCOPED_TRACE(static_cast<int>(type));

        // 96 is the last atomic number with an entry; the tests on numbers outside the table start
        // at 97.
        for (int z = 4; z <= 96; ++z) {
            // The trailing space keeps element 4 from also matching 40 to 49.
            const std::string prefix = "view eds.SetSelectedLines " + std::to_string(z) + " ";
            // The last character of the call is the default-selection flag, so this asks for one
            // call per element with the flag on.
            EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                    [&](const std::string& c) { return c.rfind(prefix, 0) == 0 && c.back() == '1'; }),
                      1)
                << z;
            EXPECT_TRUE(eds.IsDefaultLineSelectionActive(z)) << z;
            // Automatic identification starts out including elements up to 88 and leaving out 89
            // to 96.
            EXPECT_EQ(eds.IsElementIncludedForAutoId(z), z < 89) << z;
            const auto selected = eds.GetElementSettings().SelectedLines(z);
            // An element may have no line selected, and front() on an empty list is undefined.
            if (!selected.empty()) {
                // From 45 upwards the family is L whatever the first line is. Below that it
                // follows the first selected line: iron starts with KA1 and gives K, while a light
                // element whose first line is an L line gives L.
                const bool family1 = z >= 45 || Brix::toFamily(selected.front()) == Brix::L;
                EXPECT_EQ(eds.QuantificationFamily(z), family1 ? Brix::L : Brix::K) << z;
            }
            if (type == Type::IntegratedSpectrum) {
                // Every line in the range with a partition of at least 0.1.
                Lines expected;
                // Works out the expected list from the atomic data rather than from the model.
                // Lines are visited in rising order, and the vector comparison requires the model
                // to keep that order too.
                for (int line = 0; line < Brix::EDX_LineCount; ++line) {
                    const double e = atomic.EdgeEnergy(z, line);
                    if (e >= -1920.0 && e <= 80000.0 && atomic.RadiativePartitioningFunction(z, line) >= 0.1)
                        expected.push_back(static_cast<Line>(line));
                }
                EXPECT_EQ(selected, expected) << z;
            }
        }
        // The complete settings must arrive before the calls for single elements.
        EXPECT_EQ(calls.front(), "view eds.SetElementSettings");
    }
    // The spectrum-image rule picks the alpha pair where it is visible.
    auto model = Image();
    EXPECT_EQ(model->GetEdsElementSettingsModel().GetElementSettings().SelectedLines(26), (Lines{Brix::KA1, Brix::KA2}));
    EXPECT_EQ(model->GetEdsElementSettingsModel().QuantificationFamily(26), Brix::K);
    EXPECT_EQ(model->GetEdsElementSettingsModel().QuantificationFamily(79), Brix::L);
}

TEST_F(ElementSettingsFixture, TheEelsModelSelectsMajorEdgesInItsOwnCopy)
{
    Types::EelsElementSettings given{Brix::KfactorDb{Brix::AtomicInfo{}}};
    const auto ironMajor = Brix::Atom(26).MajorAtomicIonizationEdges();
    ASSERT_FALSE(ironMajor.empty());
    // Clearing iron's edges first proves that the model makes the selection itself and does not
    // merely carry over flags that were already set.
    for (auto& [edge, selected] : given.elements[26].edges)
        selected = false;
    const Types::EelsElementSettings before = given;

    const DataModel::QuantificationOptionsModel options(worker, Type::IntegratedSpectrum);
    SpectrumQuantificationSettingsModel model(Types::PeriodicTable{}, given, options, worker);
    const EelsElementSettingsModel& eels = *model.GetEelsElementSettingsModel();
    for (const Edge& edge : ironMajor)
        EXPECT_TRUE(eels.IsEdgeSelected(26, edge)) << edge.Subshell;
    EXPECT_EQ(given.elements[26].edges, before.elements[26].edges);   // the caller's record is untouched
    EXPECT_FALSE(model.HasEdsElementSettingsModel());

    // Default construction selects every edge and sets no shell.
    EelsElementSettingsModel defaults(worker, model.GetKFactorDb(), nullptr);
    for (int z = 4; z <= 96; ++z) {
        // Compares counts only: as many edges selected as the atom has in all, unlike the model
        // above, which is checked for its major edges.
        EXPECT_EQ(defaults.GetElementSettings().GetSelectedEdges(z).size(), Brix::Atom(z).AllAtomicIonizationEdges().size())
            << z;
        // The flag is on for a default-built model. A record handed in by the caller starts with
        // it off, which the EELS sequence test relies on.
        EXPECT_TRUE(defaults.IsDefaultEdgeSelectionActive(z)) << z;
        // With no shell set, the model answers K for each element.
        EXPECT_EQ(defaults.QuantificationShell(z), Brix::Shell::K) << z;
    }
}

// ---- sequences

struct SequenceRow {
    const char* name;
    std::function<void(Recorded&)> setup;
    std::function<void(Recorded&)> act;
    // The complete list in order; an empty one means the action must report nothing at all.
    Log expected;
};

// Signals and view calls have no common order: setting a family signals first and then calls the
// view, while setting use for quantification does the reverse. The rows fix the order for each
// operation, so swapping two notifications inside a setter fails here even when the final state is
// the same.
TEST_F(ElementSettingsFixture, OperationsReportSignalsAndViewCallsInOrder)
{
    // Lines are printed as enum values: KA1 is 0, KA2 is 1, KB1 is 2 and MA1 is 26, which happens
    // to equal iron's atomic number. Iron starts with [0,1], so adding KB1 gives [0,1,2], and the
    // closing 0 says the default selection is off. When a whole list is set, the signal leaves out
    // a line the element lacks, [2], while the view receives it, [2,26].
    const SequenceRow rows[] = {
        {"a line of the element", [](Recorded&) {}, [](Recorded& r) { r.Eds().SetLineSelected(26, Brix::KB1, true); },
         {S("eds.SelectedLinesReplaced 26 [0,1,2]"), S("eds.DefaultLineSelectionChanged 26 0"),
          V("eds.SetSelectedLines 26 [0,1,2] 0")}},
        {"a line the element lacks is added", [](Recorded&) {},
         [](Recorded& r) { r.Eds().SetLineSelected(26, Brix::MA1, true); },
         {S("eds.SelectedLinesReplaced 26 [0,1,26]"), S("eds.DefaultLineSelectionChanged 26 0"),
          V("eds.SetSelectedLines 26 [0,1,26] 0")}},
        {"an unchanged line", [](Recorded&) {}, [](Recorded& r) { r.Eds().SetLineSelected(26, Brix::KA1, true); }, {}},
        {"a selected element reports its settings", [](Recorded& r) { r.Table().SetSelectedElements({26}); },
         [](Recorded& r) { r.Eds().SetLineSelected(26, Brix::KA2, false); },
         {S("eds.ElementSettingsChanged"), S("eds.SelectedLinesReplaced 26 [0]"),
          S("eds.DefaultLineSelectionChanged 26 0"), V("eds.SetSelectedLines 26 [0] 0")}},
        {"a line list keeps what the element lacks", [](Recorded&) {},
         [](Recorded& r) { r.Eds().SetSelectedLines(26, {Brix::KB1, Brix::MA1}); },
         {S("eds.DefaultLineSelectionChanged 26 0"), S("eds.SelectedLinesReplaced 26 [2]"),
          V("eds.SetSelectedLines 26 [2,26] 0")}},
        {"a family", [](Recorded&) {}, [](Recorded& r) { r.Eds().SetQuantificationFamily(26, Brix::L); },
         {S("eds.QuantificationFamilyChanged 26 1"), V("eds.SetQuantificationFamily 26 1")}},
        {"use for quantification", [](Recorded&) {}, [](Recorded& r) { r.Eds().SetUseForQuantification(26, false); },
         {V("eds.SetUseForQuantification 26 0"), S("eds.UseForQuantificationChanged 26 0")}},
        {"identified lines, then the same again",
         [](Recorded&) {},
         [](Recorded& r) {
             r.Eds().SetIdentifiedLines(26, {Brix::KA1});
             // The repeated call changes nothing, so the expected list holds one view call and one
             // signal, not two of each.
             r.Eds().SetIdentifiedLines(26, {Brix::KA1});
         },
         {V("eds.SetIdentifiedLines 26 [0]"), S("eds.IdentifiedLinesReplaced 26 [0]")}},
        {"automatic identification for an element", [](Recorded&) {},
         [](Recorded& r) { r.Eds().SetElementIncludedForAutoId(26, false); },
         {S("eds.UseElementForAutoIdChanged 26 0")}},
        {"a range within the tolerance", [](Recorded&) {},
         [](Recorded& r) { r.Eds().SetEnergyRange({-1920.0, 80000.0 * (1 + 1e-17)}); }, {}},
        {"identified elements with automatic identification on",
         [](Recorded& r) { r.Table().SetAutoIDEnabled(true); },
         [](Recorded& r) { r.Eds().SetIdentifiedElements({26, 28}); },
         {S("eds.IdentifiedElementsReplaced {26,28}"), V("eds.SetIdentifiedElements {26,28}"),
          V("table.SetSelectedElements {26,28}"), S("table.ElementSelectedChanged 26 1"),
          S("table.ElementSelectedChanged 28 1"), S("table.SelectedElementsReplaced {26,28}")}},
        {"the same identified elements again",
         [](Recorded& r) {
             // With automatic identification on, identified elements also become the table's
             // selection. Setup does this once, so the same set in the action has nothing left to
             // change.
             r.Table().SetAutoIDEnabled(true);
             r.Eds().SetIdentifiedElements({26, 28});
         },
         [](Recorded& r) { r.Eds().SetIdentifiedElements({26, 28}); }, {}},
        {"identified elements holding 0 and 200",
         [](Recorded& r) {
             r.Table().SetAutoIDEnabled(true);
             // The action then adds 0 and 200. The EDS side reports them as identified, but the
             // selection sent to the table view remains {26,28}; only the single-element signals
             // mention them.
             r.Eds().SetIdentifiedElements({26, 28});
         },
         [](Recorded& r) { r.Eds().SetIdentifiedElements({0, 26, 28, 200}); },
         {S("eds.IdentifiedElementsReplaced {0,26,28,200}"), V("eds.SetIdentifiedElements {0,26,28,200}"),
          V("table.SetSelectedElements {26,28}"), S("table.ElementSelectedChanged 0 1"),
          S("table.ElementSelectedChanged 200 1"), S("table.SelectedElementsReplaced {26,28}")}},
        {"selecting a new element with automatic identification on",
         [](Recorded& r) { r.Table().SetAutoIDEnabled(true); },
         [](Recorded& r) { r.Table().SetElementSelected(26, true); },
         {S("table.AssignElementColor 26"), S("table.PeriodicTableChanged"), S("table.ElementSelectedChanged 26 1"),
          S("eds.ElementColorChanged 26 " + Color(0)), S("table.ElementColorChanged 26"),
          V("table.SetSelectedElements {26}"), S("table.PeriodicTableChanged"), S("table.AutoIDChanged 0"),
          V("table.SetAutoIDEnabled 0")}},
        {"selecting a selected element", [](Recorded& r) { r.Table().SetSelectedElements({26}); },
         [](Recorded& r) { r.Table().SetElementSelected(26, true); }, {}},
        {"a selection with a number that is not an atom",
         [](Recorded&) {},
         [](Recorded& r) { r.Table().SetSelectedElements({26, 200}); },
         {V("table.SetSelectedElements {26}"), S("table.ElementSelectedChanged 26 1"),
          S("table.ElementSelectedChanged 200 1"), S("table.SelectedElementsReplaced {26}")}},
        {"selecting a number that is not an atom", [](Recorded&) {},
         [](Recorded& r) { r.Table().SetElementSelected(200, true); }, {}},
    };
    for (const SequenceRow& row : rows) {
        // Each row gets new settings, so flags, colours and selections from one row cannot reach
        // the next.
        Recorded r(Image());
        row.setup(r);
        // Discards what setup reported, leaving only the action's entries to compare.
        r.Next();
        row.act(r);
        EXPECT_EQ(r.Next(), row.expected) << row.name;
    }
}

TEST_F(ElementSettingsFixture, SelectedLinesKeepRemovedLinesUntilReset)
{
    Recorded r(Image());
    EdsElementSettingsModel& eds = r.Eds();
    // Iron has no M line to offer, so MA1 goes to the removed lines instead of disappearing
    // silently.
    eds.SetSelectedLines(26, {Brix::KA1, Brix::MA1});
    EXPECT_TRUE(eds.HasRemovedLines());
    EXPECT_EQ(eds.GetRemovedLines().at(26), (Lines{Brix::MA1}));
    eds.SetSelectedLines(26, {Brix::KA2});   // nothing lacking: the earlier removed lines stay
    EXPECT_EQ(eds.GetRemovedLines().at(26), (Lines{Brix::MA1}));
    EXPECT_EQ(eds.GetElementSettings().SelectedLines(26), (Lines{Brix::KA2}));
    eds.ResetRemovedLines();
    EXPECT_FALSE(eds.HasRemovedLines());

    // Even when unselected, the call gives MA1 an entry for iron. That is why the next query
    // answers false, whereas MZ2, which was not added, throws.
    eds.SetLineSelected(26, Brix::MA1, false);   // added, unselected: nothing to report
    EXPECT_FALSE(eds.IsLineSelected(26, Brix::MA1));
    EXPECT_THROW(eds.IsLineSelected(26, Brix::MZ2), std::out_of_range);
}

// Iron loses its default line flag and copper its default family flag, while nickel keeps both.
// Narrowing the range may therefore reselect lines for nickel but must leave the other two alone,
// so that a choice made by hand survives.
TEST_F(ElementSettingsFixture, ANewRangeReselectsOnlyElementsWithBothDefaultFlags)
{
    Recorded r(Image());
    r.Eds().SetSelectedLines(26, {Brix::KB1});      // iron: lines chosen by hand
    r.Eds().SetQuantificationFamily(29, Brix::L);   // copper: family chosen by hand
    r.Next();
    r.Eds().SetEnergyRange({0.0, 5000.0});
    const Log calls = r.Next();
    ASSERT_FALSE(calls.empty());
    // The view learns the new range before it receives any lines chosen for it.
    EXPECT_EQ(calls.front(), V("eds.SetEnergyRange 0 5000"));
    // Searches the whole list, because many elements are reselected and their full sequence is not
    // of interest. The space after the number in each search text ends the match there.
    const auto mentions = [&](const std::string& text) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(text) != std::string::npos; });
    };
    EXPECT_FALSE(mentions("SetSelectedLines 26 "));
    EXPECT_FALSE(mentions("SetSelectedLines 29 "));
    EXPECT_TRUE(mentions("view eds.SetSelectedLines 28 "));
    EXPECT_EQ(r.Eds().GetElementSettings().SelectedLines(26), (Lines{Brix::KB1}));
    // Nickel K lines lie above 5 keV: the rule falls back to its L lines.
    EXPECT_EQ(Brix::toFamily(r.Eds().GetElementSettings().SelectedLines(28).front()), Brix::L);
}

TEST_F(ElementSettingsFixture, EelsOnlyAutomaticIdentificationKeepsTheSelection)
{
    Recorded r(EelsOnly({false, {26}}));
    r.Table().SetAutoIDEnabled(true);
    // The list has no selection call or selection signal: switching automatic identification on
    // must not clear iron when there are no EDS settings.
    EXPECT_EQ(r.Next(), (Log{S("table.PeriodicTableChanged"), S("table.AutoIDChanged 1"), V("table.SetAutoIDEnabled 1")}));
    EXPECT_EQ(r.Table().GetSelectedElements(), (std::set<int>{26}));
}

TEST_F(ElementSettingsFixture, EelsSequencesAndCopies)
{
    Recorded r(EelsOnly({false, {}}));
    EelsElementSettingsModel& eels = *r.model->GetEelsElementSettingsModel();
    const auto iron = Brix::Atom(26).AllAtomicIonizationEdges();
    ASSERT_GE(iron.size(), 2u);
    // An edge iron does not have. Its subshell is printed as 28 in the view call below.
    const Edge missing{Brix::N7, 1.0};
    ASSERT_FALSE(eels.GetElementSettings().IsAvailableEdge(26, missing));

    // The signal names only the edge iron has, while the view receives both. The missing one is
    // then found among the removed edges, as with EDS lines.
    eels.SetSelectedEdges(26, {iron[0], missing});
    // A record given by the caller starts without default flags: nothing to switch off.
    EXPECT_EQ(r.Next(), (Log{S("eels.SelectedEdgesReplaced 26 [" + std::to_string(iron[0].Subshell) + "]"),
                             V("eels.SetSelectedEdges 26 [" + std::to_string(iron[0].Subshell) + ",28] 0")}));
    EXPECT_TRUE(eels.HasRemovedEdges());
    eels.SetQuantificationShell(26, Brix::Shell::L);
    // Shell L is printed as 1.
    EXPECT_EQ(r.Next(), (Log{S("eels.QuantificationShellChanged 26 1"), V("eels.SetQuantificationShell 26 1")}));
    eels.UseDefaultEdgeSelection(26);
    EXPECT_TRUE(eels.IsDefaultEdgeSelectionActive(26));
    // For EELS the default selection means all of the element's edges, not just the major ones.
    EXPECT_EQ(eels.GetElementSettings().GetSelectedEdges(26).size(), iron.size());

    // A copy always takes the edges and keeps at most 25 elements.
    Recorded source(EelsOnly({false, {}}));
    std::set<int> thirty;
    for (int z = 10; z < 40; ++z)
        thirty.insert(z);
    source.Table().SetSelectedElements(thirty);
    EelsElementSettingsModel& from = *source.model->GetEelsElementSettingsModel();
    // Gives the source a selection different from the target's, which now has all of iron's edges.
    // The check after the copy can then only pass if the edges were taken over.
    from.SetSelectedEdges(26, {iron[1]});
    eels.CopySettingsFrom(source.Table(), from, Types::CopyColorSettings::CopyColors);
    EXPECT_EQ(r.Table().NumberOfSelectedElements(), 25u);
    // Elements 10 to 39 are selected and the lowest 25 are kept, so the last one is 10 + 25 - 1 =
    // 34. Iron at 26 and element 12 are inside that range.
    EXPECT_EQ(*r.Table().GetSelectedElements().rbegin(), 34);
    EXPECT_EQ(eels.GetElementSettings().GetSelectedEdges(26), (Edges{iron[1]}));
    EXPECT_EQ(eels.GetElementColor(12), from.GetElementColor(12));
}

// ---- numbers outside the table

TEST_F(ElementSettingsFixture, NumbersWithoutAnEntryChangeNothing)
{
    struct Row {
        const char* name;
        std::function<void(Recorded&, int)> act;
    };
    const Row rows[] = {
        {"SetLineSelected", [](Recorded& r, int z) { r.Eds().SetLineSelected(z, Brix::KA1, true); }},
        {"SetQuantificationFamily", [](Recorded& r, int z) { r.Eds().SetQuantificationFamily(z, Brix::L); }},
        {"SetUseForQuantification", [](Recorded& r, int z) { r.Eds().SetUseForQuantification(z, false); }},
        {"SetElementIncludedForAutoId", [](Recorded& r, int z) { r.Eds().SetElementIncludedForAutoId(z, true); }},
        {"UseDefaultLineSelection", [](Recorded& r, int z) { r.Eds().UseDefaultLineSelection(z); }},
        {"SetSelectedLines", [](Recorded& r, int z) { r.Eds().SetSelectedLines(z, {Brix::KA1}); }},
        {"SetIdentifiedLines", [](Recorded& r, int z) { r.Eds().SetIdentifiedLines(z, {Brix::KA1}); }},
        {"IsLineSelected", [](Recorded& r, int z) { r.Eds().IsLineSelected(z, Brix::KA1); }},
        {"QuantificationFamily", [](Recorded& r, int z) { r.Eds().QuantificationFamily(z); }},
        {"IsUsedForQuantification", [](Recorded& r, int z) { r.Eds().IsUsedForQuantification(z); }},
        {"IsDefaultLineSelectionActive", [](Recorded& r, int z) { r.Eds().IsDefaultLineSelectionActive(z); }},
        {"GetIdentifiedLines", [](Recorded& r, int z) { r.Eds().GetIdentifiedLines(z); }},
        {"GetSelectedLineIdentifiers", [](Recorded& r, int z) { r.Eds().GetSelectedLineIdentifiers(z); }},
        {"EELS UseDefaultEdgeSelection",
         [](Recorded& r, int z) { r.model->GetEelsElementSettingsModel()->UseDefaultEdgeSelection(z); }},
        {"EELS SetUseForQuantification",
         [](Recorded& r, int z) { r.model->GetEelsElementSettingsModel()->SetUseForQuantification(z, false); }},
    };
    for (const Row& row : rows) {
        auto model = std::make_unique<ImageQuantificationSettingsModel>(worker, Type::SpectrumImage);
        // Two rows act on the EELS settings through the pointer, so these must exist. Creating
        // them before Recorded is built also gets them a view and a recorder.
        model->CreateEelsElementSettings();
        Recorded r(std::move(model));
        // Held by value, so later changes in the model would show up in the comparison.
        const Types::EdsElementSettings before = r.Eds().GetElementSettings();
        // 97 is the first number past the table, 200 lies far beyond it and -1 below it. One set
        // of settings serves all three, since each call must leave it as it was.
        for (const int z : {97, 200, -1}) {
            EXPECT_THROW(row.act(r, z), std::out_of_range) << row.name << " " << z;
            EXPECT_EQ(r.Eds().GetElementSettings(), before) << row.name << " " << z;
            EXPECT_EQ(r.Next(), Log{}) << row.name << " " << z;
        }
    }
    Recorded r(Image());
    // Unlike the calls above, this query answers false instead of throwing, so it can be used to
    // test a number first.
    EXPECT_FALSE(r.Eds().IsValidAtom(97));
    EXPECT_TRUE(r.Eds().IsValidAtom(96));
    EXPECT_FALSE(r.Eds().IsValidAtom(0));
}

TEST_F(ElementSettingsFixture, ResultListsAndCopies)
{
    Recorded r(Image());
    r.Table().SetSelectedElements({26, 28});
    const auto lines = r.Eds().GetSelectedLineIdentifiers();
    // Two elements with their alpha pair each give 2 x 2 = 4 entries, grouped by element in rising
    // order: iron first, nickel last.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].atomicNumber, 26);
    EXPECT_EQ(lines[0].lineId, Brix::KA1);
    EXPECT_EQ(lines[3].atomicNumber, 28);
    // Energies are in eV; iron's K alpha lines lie near 6400.
    EXPECT_GT(lines[0].peak.energy, 6000.0);
    // The full lists are indexed by atomic number, 0 to 96, hence 97 entries. A number without
    // data keeps an empty place, such as 3 here, so that the index stays equal to the atomic
    // number. The lists for selected elements have no such gaps.
    EXPECT_EQ(r.Eds().GetOutputFamilies().size(), 97u);
    EXPECT_EQ(r.Eds().GetOutputFamilies()[3].atomicNumber, 0);
    EXPECT_EQ(r.Eds().GetOutputFamiliesOfSelectedElements().size(), 2u);
    const auto deconvolution = r.Eds().GetAllDeconvolutionLinesOfSelectedElements();
    ASSERT_FALSE(deconvolution.empty());
    EXPECT_EQ(deconvolution.front().atomicNumber, 26);
    EXPECT_EQ(r.Eds().GetAllDeconvolutionLines().size(), 97u);
    EXPECT_TRUE(r.Eds().GetAllDeconvolutionLines()[3].empty());

    // Thirty selected elements: 25 for spectrum images and profiles, all for integrated spectra.
    std::set<int> thirty;
    for (int z = 10; z < 40; ++z)
        thirty.insert(z);
    // The source is of the integrated type, and the last pair shows that a target of that type
    // keeps all thirty. The limit therefore follows the type of the target, not that of the
    // source.
    Recorded source(Image(Type::IntegratedSpectrum));
    source.Table().SetSelectedElements(thirty);
    for (const auto& [type, kept] : {std::pair{Type::SpectrumImage, 25u}, std::pair{Type::SpectrumProfile, 25u},
                                     std::pair{Type::IntegratedSpectrum, 30u}}) {
        Recorded target(Image(type));
        target.Eds().CopySettingsFrom(source.Table(), source.Eds(), Types::CopyColorSettings::CopyColors,
                                      Types::CopyElementLinesSettings::CopyLines);
        EXPECT_EQ(target.Table().NumberOfSelectedElements(), kept) << static_cast<int>(type);
        // Element 12 is among the lowest 25, so its colour must arrive whichever limit applies.
        EXPECT_EQ(target.Eds().GetElementColor(12), source.Eds().GetElementColor(12));
    }
}

TEST(SpectralHelpersForSettings, DeconvolutionLinesAndTheDefaultLinesInRange)
{
    namespace DP = DataProcessing;
    const Brix::AtomicInfo atomic;
    const std::pair<double, double> all{-1920.0, 80000.0};
    // One identifier per deconvolution family, from the family's first line the element has.
    const auto gold = DP::GetDeconvolutionLineIdentifiers(atomic, 79, all);
    const auto families = Brix::DeconvolutionFamilies(atomic, 79, all);
    // The loop steps through both lists together, so a difference in length must stop the test
    // before the family iterator can run past its end.
    ASSERT_EQ(gold.size(), families.size());
    auto family = families.begin();
    for (const auto& line : gold) {
        EXPECT_EQ(line.atomicNumber, 79);
        EXPECT_EQ(Brix::toFamily(line.lineId), *family++);
        EXPECT_EQ(line.peak.energy, atomic.EdgeEnergy(79, line.lineId));
        EXPECT_GT(atomic.RadiativePartitioningFunction(79, line.lineId), 0.0);
        // No earlier line of the same family may have a positive partition; otherwise the
        // identifier would not stand for the family's first available line.
        for (int earlier = 0; earlier < line.lineId; ++earlier)
            EXPECT_FALSE(Brix::toFamily(earlier) == line.family() && atomic.RadiativePartitioningFunction(79, earlier) > 0)
                << earlier;
    }
    // No iron line lies between 1 and 2 eV, and the result is an empty list, not an error.
    EXPECT_TRUE(DP::GetDeconvolutionLineIdentifiers(atomic, 26, {1.0, 2.0}).empty());
    EXPECT_EQ(DP::GetDefaultLinesInRange(atomic, 26, all), DP::GetLinesInEnergyRange(atomic, 26, all));
}

} // namespace ElementSettingsModelTesting

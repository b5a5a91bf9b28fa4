/*
 * Tests how a display layout names, orders, owns and announces its displays, and how it stores
 * layout trees. Each test builds a fresh layout on a background worker and a presenter, hands
 * displays over as unique pointers and checks the resulting id order. Tests that need a window
 * attach a recording one to the presenter's view side, pump the GUI thread until the expected
 * calls arrive, and detach it before it goes out of scope. Layout updates travel the other way,
 * through the presenter's model side onto the worker, so those tests wait for the worker before
 * checking.
 */
#include "ExperimentTestSupport.h"

#include "Displays/HtmlDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Modification/ModifiableTree.h"
#include "TestExperiment.h"
#include "Threading/ViewSignal.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace DisplayLayoutTests {

using namespace ExperimentTest;

namespace LayoutTest {

// A layout on its own (no experiment): displays take the ids they are given.
struct LayoutFixture : ::testing::Test
{
    LayoutFixture()
        : worker("LayoutTest")
        , presenter(std::make_shared<Presenter::Window>())
        , layout(std::make_unique<DisplayLayout>(worker, presenter))
    {
    }

    std::unique_ptr<PlotDisplay> Plot(const std::string& id)
    {
        return std::make_unique<PlotDisplay>(tree, worker, L"plot", 0, true, id);
    }
    std::unique_ptr<ImageDisplay> Image(const std::string& id)
    {
        ImageDisplayContext context;
        context.id = id;
        context.label = L"image";
        context.capabilities = {Types::DisplayCapability::StemImage};   // a kind a multi-image group accepts
        return std::make_unique<ImageDisplay>(tree, worker, context);
    }
    std::unique_ptr<MultiImageDisplay> Multi(const std::string& id)
    {
        return std::make_unique<MultiImageDisplay>(tree, worker, L"multi", id, nullptr,
                                                   std::set<Types::DisplayCapability>{});
    }
    // Gives the ids in the order the layout reports its displays, so one comparison checks both
    // membership and ordering.
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (Display* d : layout->GetDisplays())
            ids.push_back(d->Id());
        return ids;
    }

    ModifiableTree tree;
    Testing::TestExperiment htmlOwner;   // an HTML display's text needs an experiment
    // Members are destroyed in reverse order of declaration, so the layout goes first, while the
    // worker and presenter it was built with still exist. The displays refer to the tree and
    // worker too, so both must stay above the layout.
    Threading::BackgroundWorker worker;
    std::shared_ptr<Presenter::Window> presenter;
    std::unique_ptr<DisplayLayout> layout;
};

} // namespace LayoutTest

using LayoutTest::LayoutFixture;

TEST(DisplayLayoutIds, ListHasOneAndTwoLetterIdsInOrder)
{
    const auto ids = DisplayLayout::GenerateIdList();
    // 26 single letters plus 26 * 26 pairs make 702. A pair sits at 26 + 26 * first + second,
    // counting letters from 0: "ba" is 26 + 26 + 0 = 52 and "zz" is 26 + 650 + 25 = 701.
    ASSERT_EQ(ids.size(), 702u);
    EXPECT_EQ(DisplayLayout::g_generatedIdBase, 26);
    EXPECT_EQ(ids[0], "a");
    EXPECT_EQ(ids[25], "z");
    EXPECT_EQ(ids[26], "aa");
    EXPECT_EQ(ids[27], "ab");
    EXPECT_EQ(ids[52], "ba");
    EXPECT_EQ(ids[701], "zz");
}

TEST_F(LayoutFixture, GenerateDisplayIdTable)
{
    const auto all = DisplayLayout::GenerateIdList();
    const std::vector<std::string> letters(all.begin(), all.begin() + 26);
    struct Row
    {
        const char* name;
        std::vector<std::string> held;
        std::string wanted;
        std::string expected;   // empty: "Not enough display ids"
    };
    // A wanted id is used as it stands when no held display has it, even if it is not in the
    // generated list or the list is used up. Otherwise the first free list entry is taken: with
    // "a" and "word" held, wanting "word" gives "b". Only when that search finds nothing does the
    // call throw.
    const std::vector<Row> rows = {
        {"empty layout", {}, "", "a"},
        {"gap is filled", {"a", "c"}, "", "b"},
        {"after the letters", letters, "", "aa"},
        {"free word is kept", {"a"}, "word", "word"},
        {"taken word gives first free", {"a", "word"}, "word", "b"},
        {"case matters", {"A"}, "", "a"},
        {"free wanted id while all list ids are used", all, "word", "word"},
        {"all used, empty wanted", all, "", ""},
        {"all used, taken wanted", all, "q", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one layout, so ids held by the previous row must be freed first.
        layout->Clear();
        for (const auto& id : row.held)
            layout->AddDisplay(Plot(id));
        if (row.expected.empty())
        {
            try
            {
                layout->GenerateDisplayId(row.wanted);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::logic_error& e)
            {
                EXPECT_STREQ(e.what(), "Not enough display ids");
            }
        }
        else
            EXPECT_EQ(layout->GenerateDisplayId(row.wanted), row.expected);
    }
    // Ids of displays not yet added do not count; Clear frees every id.
    auto pending = Plot("a");
    // The last row left all 702 list ids in use. After this only the pending plot has the id "a",
    // and since it was never added, "a" is still handed out.
    layout->Clear();
    EXPECT_EQ(layout->GenerateDisplayId(""), "a");
}

TEST_F(LayoutFixture, DuplicateIdIsRefusedBeforeTheWindowHearsOfIt)
{
    LayoutTest::LayoutFixture* self = this;
    RecordingWindow window;
    presenter->GetViewSource().AttachView(window);
    layout->AddDisplay(Plot("a"));
    try
    {
        layout->AddDisplay(Plot("a"));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Duplicate display id: a");
    }
    auto multi = Multi("a");
    // The display can stay with the caller only if the call takes the pointer by reference and
    // moves from it after the id check. A by-value parameter would empty it even on refusal.
    EXPECT_THROW(layout->AddDisplay(std::move(multi)), std::runtime_error);
    EXPECT_NE(multi, nullptr);   // a refused multi-image display stays with the caller
    layout->AddDisplay(Plot("b"));
    ASSERT_TRUE(PumpUntil([&] { return window.calls.size() >= 2; }));
    // The wait above ends at two calls. One more round of events lets a wrongly announced
    // duplicate show up as a third.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"plot a", "plot b"}));
    EXPECT_EQ(self->Ids(), (std::vector<std::string>{"a", "b"}));
    // The window is local while the presenter belongs to the fixture and outlives it, so it must
    // be detached here.
    presenter->GetViewSource().DetachView(window);
}

TEST_F(LayoutFixture, MultiImageDisplaysComeLastAndTakeTheirPanesWithThem)
{
    auto multi = Multi("m");
    // Ownership passes to the layout on the next line; the raw pointer stays usable until the
    // layout removes the display.
    MultiImageDisplay* m = multi.get();
    layout->AddDisplay(std::move(multi));
    auto pane1 = Image("p1");
    auto pane2 = Image("p2");
    // Panes are attached before the layout owns them, and the membership query already answers
    // true at that point.
    m->AttachDisplay(pane1.get());
    m->AttachDisplay(pane2.get());
    EXPECT_TRUE(layout->InMultiImageDisplay(*pane1));
    ImageDisplay* p1 = pane1.get();
    layout->AddDisplay(std::move(pane1));
    layout->AddDisplay(std::move(pane2));
    layout->AddDisplay(Plot("x"));
    // The multi-image display was added first but is listed last; the others keep the order in
    // which they were added.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"p1", "p2", "x", "m"}));

    // One pane: detached from its multi-image display and destroyed alone.
    EXPECT_TRUE(layout->RemoveDisplay(p1));
    EXPECT_EQ(m->GetDisplays().size(), 1u);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"p2", "x", "m"}));
    // The multi-image display: with every remaining pane.
    EXPECT_TRUE(layout->RemoveDisplay(m));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"x"}));
    // Unknown displays are not removed.
    auto stranger = Plot("s");
    EXPECT_FALSE(layout->RemoveDisplay(stranger.get()));
}

TEST_F(LayoutFixture, CallsWithoutWindowAreKeptAndReplayedInOrder)
{
    auto multi = Multi("m");
    MultiImageDisplay* m = multi.get();
    layout->Begin(Types::LayoutStrategy::Prioritized);
    layout->AddDisplay(std::move(multi));
    auto pane = Image("p");
    m->AttachDisplay(pane.get());
    layout->AddDisplay(std::move(pane));   // a pane of a held multi-image display is not announced
    layout->AddDisplay(Plot("x"));
    layout->AddDisplay(std::make_unique<HtmlDisplay>(htmlOwner, worker, L"log"));
    layout->End();

    RecordingWindow window;
    presenter->GetViewSource().AttachView(window);   // replays on this (GUI) thread
    const std::vector<std::string> expected = {"begin 1", "multi m", "plot x", "html log", "end"};
    // Checked without pumping events: the replay has to be finished by the time AttachView
    // returns.
    EXPECT_EQ(window.calls, expected);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls, expected) << "posted copies of the kept calls must not arrive twice";

    // With the window attached, calls are posted and delivered on the GUI thread.
    layout->ShowDisplay("x", false);
    layout->ApplyLayoutStrategy(Types::LayoutStrategy::SixDisplayGrid);
    // Five replayed calls plus two new ones make seven, so "show x 0" is at index 5 and "apply 11"
    // is at index 6.
    ASSERT_TRUE(PumpUntil([&] { return window.calls.size() == expected.size() + 2; }));
    EXPECT_EQ(window.calls.back(), "apply 11");
    EXPECT_EQ(window.calls[expected.size()], "show x 0");
    presenter->GetViewSource().DetachView(window);
}

TEST_F(LayoutFixture, ReentrantDeliveryIsRefused)
{
    std::vector<std::string> failures;
    // The handler is set without reference to any object and captures a local vector, so it is
    // cleared at the end of the test, before that vector is destroyed.
    Threading::ViewSignal::SetErrorHandler([&](std::exception_ptr e) {
        try
        {
            std::rethrow_exception(e);
        }
        catch (const std::exception& ex)
        {
            failures.push_back(ex.what());
        }
    });
    RecordingWindow window;
    presenter->GetViewSource().AttachView(window);
    // Lets only the first recorded call open a nested loop.
    bool nested = false;
    window.onCall = [&] {
        if (nested)
            return;
        nested = true;
        QCoreApplication::sendPostedEvents();   // a nested loop: the second call arrives here
    };
    // Both calls are queued before events are pumped, so the second is still waiting when the
    // first one's callback runs the nested loop.
    layout->ShowDisplay("a", true);
    layout->ShowDisplay("b", true);
    ASSERT_TRUE(PumpUntil([&] { return !window.calls.empty() && !failures.empty(); }));
    // The refused call never reaches the window; it is dropped and reported to the error handler,
    // not delivered later.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show a 1"}));
    EXPECT_EQ(failures, (std::vector<std::string>{"Reentrancy in a presenter"}));

    // Once the outer call has ended, the next call runs normally.
    window.onCall = nullptr;
    layout->ShowDisplay("c", false);
    ASSERT_TRUE(PumpUntil([&] { return window.calls.size() == 2; }));
    EXPECT_EQ(window.calls.back(), "show c 0");
    Threading::ViewSignal::SetErrorHandler({});
    presenter->GetViewSource().DetachView(window);
}

TEST_F(LayoutFixture, LayoutTreesAreCopiedAndUpdatesFireOnlyWhenModified)
{
    EXPECT_FALSE(layout->HasLayout());
    int fired = 0;
    // Two slots are connected so that a single modified update must raise the counter by 2.
    layout->ConnectLayoutModified([&] { ++fired; });
    layout->ConnectLayoutModified([&] { ++fired; });

    DockingArea::LayoutTree tree;
    tree.SetRoot(nullptr);   // a root without children is no layout
    layout->SetLayout(tree);
    EXPECT_FALSE(layout->HasLayout());
    tree.SetRoot(std::make_unique<DockingArea::TabNode>());
    layout->SetLayout(tree);
    EXPECT_TRUE(layout->HasLayout());
    tree.root->children.clear();   // the caller's later change does not reach the stored copy
    EXPECT_TRUE(layout->HasLayout());
    // Setting a layout directly does not notify the slots.
    EXPECT_EQ(fired, 0);

    // The window reports through the presenter's model side, which runs on the worker.
    DockingArea::LayoutTree reported;
    // The flag decides only whether the slots fire. The empty tree still replaces the stored one,
    // so HasLayout turns false while the counter stays at 0.
    presenter->GetModelSource().UpdateLayout(reported, false);
    // An empty task serves as a barrier: once this blocking call returns, the update queued before
    // it has run.
    worker.Call([] {});
    EXPECT_FALSE(layout->HasLayout());
    EXPECT_EQ(fired, 0);
    reported.SetRoot(std::make_unique<DockingArea::TabNode>());
    presenter->GetModelSource().UpdateLayout(reported, true);
    worker.Call([] {});
    EXPECT_TRUE(layout->HasLayout());
    EXPECT_EQ(fired, 2);   // once per connected slot

    // After DisconnectPresenter the window can no longer reach the layout.
    presenter->GetModelSource().DisconnectPresenter();
    worker.Call([] {});
    // An empty tree marked as modified would both clear the stored layout and fire the slots, so
    // the two checks below would notice if it got through.
    presenter->GetModelSource().UpdateLayout(DockingArea::LayoutTree(), true);
    worker.Call([] {});
    EXPECT_TRUE(layout->HasLayout());
    EXPECT_EQ(fired, 2);
}

} // namespace DisplayLayoutTests

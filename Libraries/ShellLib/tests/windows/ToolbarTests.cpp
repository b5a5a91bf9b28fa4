// The main toolbar (tools, strips, cursors) and the layouting strip.
#include "LayoutingToolbar.h"
#include "MainToolbar.h"
#include "WindowsTestSupport.h"

#include <Widgets/Displays.h>
#include <Widgets/PlotDisplays.h>
#include <Widgets/SmallWidgets.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ToolbarTests {

using namespace Qyr::Oskel::ShellLib;
namespace W = Qyr::Oskel::Widgets;
using Qyr::Oskel::Types::LayoutStrategy;

// A tool for the tests: compatible with the displays of one class, checkable or not.
template <class Display>
class TestTool : public W::ITool {
public:
    // The object name doubles as the tool's identity in these tests: Name() turns it into the text
    // that the expected change lists hold. Both flags stay fixed for the tool's life.
    TestTool(const QString& name, bool checkable, bool allowed = true, bool keepChecked = true)
        : m_allowed(allowed), m_keepChecked(keepChecked) {
        setObjectName(name);
        setCheckable(checkable);
    }
    QCursor GetToolCursor() const override { return QCursor(Qt::PointingHandCursor); }
    bool IsShared() const override { return false; }
    bool IsVisible() const override { return true; }
    bool IsMovable() const override { return false; }
    W::Overlay* GetOverlay(W::Overlays&) override { return nullptr; }
    W::Overlay* MakeOverlay(W::Overlays&) override { return nullptr; }
    W::Overlay* GetOrCreateOverlay(W::Overlays&) override { return nullptr; }
    // The cast yields null for a null display as well as for one of another class, so both count
    // as incompatible.
    bool IsCompatible(W::Overlays* display) const override { return dynamic_cast<Display*>(display) != nullptr; }
    bool IsAllowed() const override { return m_allowed; }
    void StopEdition(W::Overlays&, W::Overlay*) override {}
    bool KeepChecked() const override { return m_keepChecked; }
    void OnActionTriggered(bool) override {}

private:
    bool m_allowed;
    bool m_keepChecked;
};

using ImageTool = TestTool<W::ImageWidget>;
using PlotTool = TestTool<W::PlotDisplay>;

// Qt shows only the top of its override cursor stack, so the depth is measured by popping
// everything and counting. The stack is then rebuilt, which lets a test call this between steps
// without disturbing what it checks next.
int OverrideDepth() {
    int depth = 0;
    std::vector<QCursor> popped;
    while (QGuiApplication::overrideCursor()) {
        // The cursor is copied before the pop, because the pointer refers to the stack's own top
        // entry, which restoreOverrideCursor removes.
        popped.push_back(*QGuiApplication::overrideCursor());
        QGuiApplication::restoreOverrideCursor();
        ++depth;
    }
    // The top cursor was popped first, so pushing starts from the end of the list: Y above X is
    // popped as Y, X and pushed back as X, Y.
    for (auto it = popped.rbegin(); it != popped.rend(); ++it) {
        QGuiApplication::setOverrideCursor(*it);
    }
    return depth;
}

// Gives each test a toolbar with two checkable tools, one that is not checkable, and a record of
// the ToolChanged signals. The test tools are handed over to the toolbar; a, b and plain only
// point at them and are of no use after TearDown.
class MainToolbarTest : public ::testing::Test {
public:
    void SetUp() override {
        // Qt needs the application object before the first widget, so this comes ahead of the
        // toolbar.
        WindowsTest::Application();
        toolbar = std::make_unique<MainToolbar>();
        auto first = std::make_unique<ImageTool>("a", true);
        auto second = std::make_unique<ImageTool>("b", true);
        auto once = std::make_unique<ImageTool>("once", false, true, false);
        // The raw pointers are taken before the moves below, which leave the unique pointers
        // empty.
        a = first.get();
        b = second.get();
        plain = once.get();
        toolbar->AddTool(std::move(first));
        toolbar->AddTool(std::move(second));
        toolbar->AddTool(std::move(once));
        // Connected after the tools are added, so nothing emitted while adding them is recorded.
        QObject::connect(toolbar.get(), &W::IMainToolbar::ToolChanged,
                         [this](W::ITool* from, W::ITool* to) { changes.emplace_back(Name(from), Name(to)); });
    }
    // Tests also call this in mid-run to start afresh. The override cursor stack belongs to the
    // application, not to the toolbar, so leftovers are popped here; otherwise they would count in
    // the next test's depth.
    void TearDown() override {
        toolbar.reset();
        while (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    // A dash stands for no tool, so {"a", "-"} reads as a being left with nothing in its place.
    static std::string Name(W::ITool* tool) { return tool ? tool->objectName().toStdString() : "-"; }

    std::unique_ptr<MainToolbar> toolbar;
    W::ITool* a = nullptr;
    W::ITool* b = nullptr;
    W::ITool* plain = nullptr;
    std::vector<std::pair<std::string, std::string>> changes;
};

// Each row starts with a as the active tool, performs one action, and compares the whole sequence
// of ToolChanged signals, so a missing, extra or reordered signal fails the row.
TEST_F(MainToolbarTest, ToolChangedSequences) {
    using Changes = std::vector<std::pair<std::string, std::string>>;
    struct Row {
        const char* what;
        std::function<void(MainToolbarTest&)> act;
        Changes expected;
        const char* active;
    };
    // The way a tool is chosen shows in the signals: ActivateTool(b) reports a to b, a to none and
    // none to b, while checking b directly reports just the first two. Both end with b active.
    const std::vector<Row> rows = {
        {"activating the active tool", [](MainToolbarTest& t) { t.toolbar->ActivateTool(t.a); }, {}, "a"},
        {"activating another tool", [](MainToolbarTest& t) { t.toolbar->ActivateTool(t.b); },
         {{"a", "b"}, {"a", "-"}, {"-", "b"}}, "b"},
        {"the user checks another tool", [](MainToolbarTest& t) { t.b->setChecked(true); }, {{"a", "b"}, {"a", "-"}}, "b"},
        {"Escape", [](MainToolbarTest& t) {
             // The event lives on the stack of this lambda, so receivers must be done with it when
             // the emit returns.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             emit t.toolbar->KeyboardKeyPressed(&escape);
         },
         {{"a", "-"}, {"a", "-"}}, "-"},
        {"another key", [](MainToolbarTest& t) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
             t.toolbar->HandleKeyPressEvent(&key);
         },
         {}, "a"},
        {"a tool that is not checkable deactivates", [](MainToolbarTest& t) { t.plain->trigger(); }, {{"a", "-"}, {"a", "-"}}, "-"},
        {"used without keeping its check", [](MainToolbarTest& t) { t.toolbar->UseTool(t.plain); }, {{"a", "-"}, {"a", "-"}}, "-"},
        {"used with nothing", [](MainToolbarTest& t) { t.toolbar->UseTool(nullptr); }, {}, "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The framework has already run SetUp once, so the fixture is torn down and rebuilt for
        // each row; a, b and plain then point at new tools.
        TearDown();
        SetUp();
        // No displays have been announced to this toolbar, so the row enables the tool by hand.
        a->setEnabled(true);
        toolbar->ActivateTool(a);
        ASSERT_EQ(toolbar->ActiveTool(), a);
        // Drops the signals caused by activating a, leaving those of the row's own action.
        changes.clear();
        row.act(*this);
        EXPECT_EQ(changes, row.expected);
        EXPECT_EQ(Name(toolbar->ActiveTool()), row.active);
        // The check mark has to agree with the active tool: a is checked exactly in the rows that
        // end with it active.
        EXPECT_EQ(a->isChecked(), std::string(row.active) == "a");
    }
    // A tool that is not checkable never becomes the active one.
    TearDown();
    SetUp();
    toolbar->ActivateTool(plain);
    EXPECT_EQ(toolbar->ActiveTool(), nullptr);
}

TEST_F(MainToolbarTest, EscapeRestoresTheCursorItPushed) {
    // A resource path that cannot be resolved gives a null pixmap, so this shows that the cursor
    // image is built into the test program.
    const QPixmap incompatible(QStringLiteral(":/Cursors/QYR_Incompatible"));
    EXPECT_FALSE(incompatible.isNull());
    toolbar->ActivateTool(a);
    EXPECT_EQ(OverrideDepth(), 0);   // the cursor changes when the tool is used
    toolbar->UseTool(a);
    ASSERT_EQ(OverrideDepth(), 1);
    // Qt reports (0, 0) as the hot spot of its standard cursors, so (32, 32) also tells that this
    // is not the pointing hand TestTool offers.
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(32, 32));   // not over a display
    toolbar->HandleESCKeyPressed();
    EXPECT_EQ(OverrideDepth(), 0);
    EXPECT_EQ(toolbar->ActiveTool(), nullptr);
    // The magnifier over no display pushes nothing.
    toolbar->HandleActivateMagnify();
    EXPECT_NE(toolbar->ActiveTool(), nullptr);
    EXPECT_EQ(OverrideDepth(), 0);
    toolbar->HandleDeactivateMagnify();
    EXPECT_EQ(toolbar->ActiveTool(), nullptr);
}

// The six tools cover the reasons for being disabled: no compatible display is open, or the tool
// itself is not allowed, as with the forbidden one even when an image is open.
TEST_F(MainToolbarTest, ToolsAreEnabledByTheOpenDisplays) {
    auto plotTool = std::make_unique<PlotTool>("plot", true);
    auto forbidden = std::make_unique<ImageTool>("forbidden", true, false);
    W::ITool* plot = plotTool.get();
    W::ITool* never = forbidden.get();
    toolbar->AddTool(std::move(plotTool));
    toolbar->AddTool(std::move(forbidden));
    // The toolbar brings its own magnifier, which stands before the tools added by the fixture and
    // by this test.
    W::ITool* magnify = toolbar->Tools().front();
    EXPECT_FALSE(magnify->isEnabled());

    W::ImageWidget image;
    W::SpectrumProfileDisplay spectrum;
    QWidget other;
    struct Row {
        const char* what;
        std::list<QWidget*> widgets;
        std::vector<bool> enabled;   // magnify, a, b, once, plot, forbidden
    };
    const std::vector<Row> rows = {
        {"nothing open", {}, {false, false, false, false, false, false}},
        {"an image", {&image}, {true, true, true, true, false, false}},
        {"a spectrum's plot", {&other, &spectrum}, {false, false, false, false, true, false}},
        {"both", {&spectrum, &image}, {true, true, true, true, true, false}},
    };
    // The rows share one toolbar, so they also check the way back: a is enabled by the image and
    // must be disabled again by the spectrum row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        toolbar->HandleWidgetsChanged(row.widgets);
        std::vector<bool> enabled;
        for (W::ITool* tool : toolbar->Tools()) {
            enabled.push_back(tool->isEnabled());
        }
        EXPECT_EQ(enabled, row.enabled);
    }
    // A change that makes the active tool unusable deactivates it.
    toolbar->ActivateTool(a);
    // The last row left a enabled. Now only the spectrum stays open, which a is not compatible
    // with.
    toolbar->HandleWidgetsChanged({&spectrum});
    EXPECT_EQ(toolbar->ActiveTool(), nullptr);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(never->isEnabled());
    EXPECT_TRUE(plot->isEnabled());
}

TEST_F(MainToolbarTest, StripsStandByOrderBeforeTheSpacer) {
    auto strip = [](const QString& name, const QString& icon = {}) {
        auto toolbar = std::make_unique<W::Toolbar>();
        toolbar->setObjectName(name);
        // The strip is the button's parent and deletes it, so the button travels with the strip
        // when ownership passes to the main toolbar.
        auto* button = new QToolButton(toolbar.get());
        if (!icon.isEmpty()) {
            button->setIcon(QIcon(icon));
            button->setIconSize(QSize(32, 32));
        }
        return toolbar;
    };
    std::vector<QWidget*> added;
    QObject::connect(toolbar.get(), &W::IMainToolbar::ToolbarAdded, [&](QWidget* widget) { added.push_back(widget); });
    using W::Direction;
    using W::ToolbarOrder;
    // The strips are added out of order on purpose. Annotations comes before Tools, two strips of
    // equal order keep the sequence in which they were added, and Direction::End puts a strip
    // behind the spacer even with the order First.
    toolbar->AddToolbar(strip("two-first", QStringLiteral(":/image/QYR_Layout1")), ToolbarOrder::Tools, Direction::ByOrder);
    toolbar->AddToolbar(strip("one"), ToolbarOrder::Annotations, Direction::ByOrder);
    toolbar->AddToolbar(strip("two-second"), ToolbarOrder::Tools, Direction::ByOrder);
    toolbar->AddToolbar(strip("end"), ToolbarOrder::First, Direction::End);
    // The refused strip must not be announced either, hence four signals for five calls.
    EXPECT_THROW(toolbar->AddToolbar(nullptr, ToolbarOrder::Tools, Direction::ByOrder), std::invalid_argument);
    EXPECT_EQ(added.size(), 4u);

    QStringList order;
    for (QAction* action : toolbar->actions()) {
        order << toolbar->widgetForAction(action)->objectName();
    }
    EXPECT_EQ(order, (QStringList{"one", "two-first", "two-second", "toolbarSpacer", "end"}));
    const auto twos = toolbar->GetToolbars(ToolbarOrder::Tools);
    ASSERT_EQ(twos.size(), 2u);
    EXPECT_EQ(twos[0]->objectName(), QStringLiteral("two-first"));
    EXPECT_TRUE(toolbar->GetToolbars(ToolbarOrder::Layouting).empty());

    // Faded disabled icons for buttons with an icon of a size.
    auto* withIcon = twos[0]->findChild<QToolButton*>();
    // Both states are rendered at the same size so that their alpha values can be compared pixel
    // by pixel.
    const QImage normal = withIcon->icon().pixmap(QSize(32, 32), QIcon::Normal).toImage();
    const QImage disabled = withIcon->icon().pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    int brighter = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int n = qAlpha(normal.pixel(x, y));
            const int d = qAlpha(disabled.pixel(x, y));
            EXPECT_LE(d, n);
            // Counts the pixels that lost opacity. Without this count, a disabled icon identical
            // to the normal one would pass the check above.
            brighter += n > 0 && d < n;
        }
    }
    EXPECT_GT(brighter, 0);
}

TEST(LayoutingToolbarTest, EachButtonAnnouncesItsStrategyToEverySubscriber) {
    WindowsTest::Application();
    MainToolbar main;
    auto owned = std::make_unique<LayoutingToolbar>(&main);
    LayoutingToolbar* strip = owned.get();
    // The main toolbar takes over the strip here; the raw pointer taken before the move stays
    // usable while main lives.
    main.AddToolbar(std::move(owned), W::ToolbarOrder::Layouting, W::Direction::ByOrder);
    std::vector<std::pair<int, int>> calls;
    // The first number tells the two subscribers apart, so the record shows who was called and in
    // which order.
    strip->ConnectToLayoutChanged([&](LayoutStrategy s) { calls.emplace_back(1, static_cast<int>(s)); });
    strip->ConnectToLayoutChanged([&](LayoutStrategy s) { calls.emplace_back(2, static_cast<int>(s)); });

    PredefinedLayoutsView* view = strip->GetPredefinedLayoutsView();
    EXPECT_EQ(view->windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
    const auto& buttons = view->GetButtons();
    ASSERT_EQ(buttons.size(), 10u);
    auto* toggle = strip->findChild<QToolButton*>(QStringLiteral("toggleLayoutButton"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isEnabled());
    auto* open = strip->findChild<QPushButton*>(QStringLiteral("predefinedLayoutsButton"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QString::fromUtf8("Layout \u25BE"));

    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(buttons[i]->objectName().toStdString());
        // Choosing a layout hides the popup, so it is opened again for each button.
        open->click();
        EXPECT_TRUE(view->isVisible());
        calls.clear();
        buttons[i]->click();
        EXPECT_FALSE(view->isVisible());
        // Strategies start at 3 in button order: the first button announces 3 and the tenth 12.
        const int strategy = static_cast<int>(i) + 3;
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, strategy}, {2, strategy}}));
    }
    EXPECT_EQ(buttons[4]->text(), QStringLiteral("Three, bottom"));
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("<html><head/><body><p>Two displays, stacked.</p></body></html>"));
}

} // namespace ToolbarTests

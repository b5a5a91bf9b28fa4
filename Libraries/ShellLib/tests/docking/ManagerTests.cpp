// The tool-window manager and its areas, offscreen: moves, simplification, removal, closing, the
// changed-by-user flag, properties and keys, areas and wrappers, and the mended faults.
#include "DockingTestSupport.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <stdexcept>

namespace ManagerTests {

using namespace DockingTest;
using namespace Qyr::Oskel::DockingArea;

namespace {

class ManagerTest : public DockingFixture {
public:
    QTabBar* TabBarOf(QWidget* toolWindow) { return AreaOf(toolWindow)->findChild<QTabWidget*>()->tabBar(); }
};

} // namespace

TEST_F(ManagerTest, MovesPlaceToolWindowsWhereTheReferenceSays) {
    struct Row {
        const char* name;
        QWidget* ManagerTest::*moved;
        std::function<AreaReference(ManagerTest&)> reference;
        const char* layout;
    };
    auto areaOfC = [](ManagerTest& t) { return AreaOf(t.c); };
    const Row rows[] = {
        {"left of an area in a horizontal splitter", &ManagerTest::b,
         [&](ManagerTest& t) { return AreaReference(ReferenceLeftOf, areaOfC(t)); }, "H[A(a) A(b) A(c)]"},
        {"right of it", &ManagerTest::b, [&](ManagerTest& t) { return AreaReference(ReferenceRightOf, areaOfC(t)); },
         "H[A(a) A(c) A(b)]"},
        {"top of it wraps both in a vertical splitter, the new area first", &ManagerTest::b,
         [&](ManagerTest& t) { return AreaReference(ReferenceTopOf, areaOfC(t)); }, "H[A(a) V[A(b) A(c)]]"},
        {"bottom of it", &ManagerTest::b, [&](ManagerTest& t) { return AreaReference(ReferenceBottomOf, areaOfC(t)); },
         "H[A(a) V[A(c) A(b)]]"},
        {"left of the whole splitter", &ManagerTest::b,
         [&](ManagerTest& t) { return AreaReference(ReferenceLeftOf, AreaOf(t.c)->parentWidget()); },
         "H[A(b) H[A(a) A(c)]]"},
        {"add to an area", &ManagerTest::b, [&](ManagerTest& t) { return AreaReference(ReferenceAddTo, areaOfC(t)); },
         "H[A(a) A(c,b)]"},
        {"last used area after a click", &ManagerTest::c,
         [&](ManagerTest& t) {
             emit AreaOf(t.a)->AreaClicked(AreaOf(t.a));
             return AreaReference(LastUsedArea);
         },
         "A(a,b,c)"},
        {"empty space adds an area to the main wrapper", &ManagerTest::c,
         [](ManagerTest&) { return AreaReference(EmptySpaceArea); }, "W[A(c) A(a,b)]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        TwoAreas();
        QWidget* moved = this->*row.moved;
        manager->moveToolWindows({moved}, row.reference(*this));
        EXPECT_EQ(Layout(), row.layout);
        EXPECT_EQ(manager->toolWindows().size(), 3);
        EXPECT_TRUE(moved->isVisibleTo(manager.get()));
        EXPECT_EQ(manager->GetLastActiveToolWindow(), AreaOf(moved)->currentToolWindow())
            << "the receiving area becomes the active one";
    }
}

TEST_F(ManagerTest, LastUsedAreaWithoutAnyAreaPlacesInEmptySpace) {
    TwoAreas();
    manager->moveToolWindows({a, b, c}, NoArea);
    EXPECT_EQ(Layout(), "W[]");
    EXPECT_EQ(manager->toolWindows().size(), 3) << "undocked tool windows still belong to the manager";
    EXPECT_EQ(a->parentWidget(), nullptr);
    EXPECT_FALSE(a->isVisible());
    manager->moveToolWindows({b}, LastUsedArea);
    EXPECT_EQ(Layout(), "A(b)");
}

TEST_F(ManagerTest, NewFloatingAreaOpensAWrapperAtTheCursor) {
    ScriptedPointer pointer;
    pointer.position = QPoint(300, 200);
    manager->SetPointer(&pointer);
    TwoAreas();
    manager->moveToolWindows({c}, NewFloatingArea);
    FlushDeferredDeletes();
    auto* wrapper = qobject_cast<ToolWindowManagerWrapper*>(AreaOf(c)->window());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(wrapper, manager->window());
    EXPECT_TRUE(wrapper->isVisible());
    EXPECT_EQ(wrapper->pos(), QPoint(300, 200));
    EXPECT_EQ(Describe(wrapper), "A(c)");
    EXPECT_EQ(Layout(), "A(a,b)");
    EXPECT_THROW(manager->GetLayout(), std::runtime_error);
}

TEST_F(ManagerTest, SideMovesHandOverStretchWhenTheOldPolicyHasBoth) {
    TwoAreas();
    QSizePolicy old = AreaOf(b)->sizePolicy();
    old.setHorizontalStretch(30);
    old.setVerticalStretch(40);
    AreaOf(b)->setSizePolicy(old);
    ToolWindowManagerArea* target = AreaOf(c);
    const int targetHorizontal = target->sizePolicy().horizontalStretch();
    manager->moveToolWindows({b}, AreaReference(ReferenceTopOf, target));
    EXPECT_EQ(Layout(), "H[A(a) V[A(b) A(c)]]");
    ToolWindowManagerArea* added = AreaOf(b);
    EXPECT_EQ(added->sizePolicy().horizontalStretch(), targetHorizontal) << "the new splitter's stretch";
    EXPECT_EQ(added->sizePolicy().verticalStretch(), 40);
    EXPECT_EQ(target->sizePolicy().verticalStretch(), 60);

}

TEST_F(ManagerTest, SimplifyingDropsEmptyAreasAndSingleWidgetSplitterChains) {
    Apply(Tree(SplitterOf(Qt::Horizontal, 1.0,
                          Children(Tab(1.0, {a}), SplitterOf(Qt::Vertical, 1.0,
                                                            Children(Tab(1.0, {b}), SplitterOf(Qt::Horizontal, 1.0,
                                                                                              Children(Tab(1.0, {c}), Tab(1.0, {d})))))))));
    ASSERT_EQ(Layout(), "H[A(a) V[A(b) H[A(c) A(d)]]]");
    manager->moveToolWindows({d}, AreaReference(ReferenceAddTo, AreaOf(a)));
    EXPECT_EQ(Layout(), "H[A(a,d) V[A(b) A(c)]]") << "c moves up into the vertical splitter at the chain's place";
    manager->moveToolWindows({b}, AreaReference(ReferenceAddTo, AreaOf(a)));
    EXPECT_EQ(Layout(), "H[A(a,d,b) A(c)]");
    manager->moveToolWindows({c}, AreaReference(ReferenceAddTo, AreaOf(a)));
    EXPECT_EQ(Layout(), "A(a,d,b,c)") << "the last area goes straight into the wrapper";
    EXPECT_TRUE(manager->findChildren<QSplitter*>().isEmpty());
}

TEST_F(ManagerTest, RemovingTheActiveToolWindowActivatesTheFirstRemainingOne) {
    TwoAreas();
    QSignalSpy active(manager.get(), &ToolWindowManager::ActiveToolWindowChanged);
    manager->activateToolWindow(c);
    ASSERT_EQ(manager->GetLastActiveToolWindow(), c);
    active.clear();

    manager->removeToolWindow(c);
    EXPECT_EQ(Layout(), "A(a,b)");
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0][0].value<QWidget*>(), b) << "the area of a, showing b";
    EXPECT_EQ(manager->GetLastActiveToolWindow(), b);
    EXPECT_EQ(c->parentWidget(), nullptr);
    EXPECT_FALSE(manager->hasToolWindow(c));

    active.clear();
    manager->removeToolWindows({a, b});
    ASSERT_FALSE(active.isEmpty());
    EXPECT_EQ(active.last()[0].value<QWidget*>(), nullptr);
    EXPECT_EQ(manager->GetLastActiveToolWindow(), nullptr);
    EXPECT_TRUE(manager->toolWindows().isEmpty());
}

TEST_F(ManagerTest, RemovingAStrangerThrowsAfterTheEarlierOnesWereRemoved) {
    TwoAreas();
    WarningCapture warnings;
    QWidget stranger;
    try {
        manager->removeToolWindows({a, &stranger, c});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Widget is not part of ToolWindowManager");
    }
    EXPECT_TRUE(WarningCapture::Messages().contains("unknown tool window"));
    EXPECT_EQ(manager->toolWindows(), (QList<QWidget*>{b, c}));
    EXPECT_EQ(Layout(), "H[A(b) A(c)]");
}

TEST_F(ManagerTest, AMoveWithAStrangerMovesNothing) {
    TwoAreas();
    WarningCapture warnings;
    QWidget stranger;
    manager->moveToolWindows({a, &stranger}, AreaReference(ReferenceAddTo, AreaOf(c)));
    EXPECT_EQ(WarningCapture::Messages(), QStringList{"unknown tool window"});
    EXPECT_EQ(Layout(), "H[A(a,b) A(c)]");
    EXPECT_EQ(AreaOf(a)->toolWindows(), (QList<QWidget*>{a, b}));
}

TEST_F(ManagerTest, ClosingAsksTheReceiversThenUndocks) {
    struct Row {
        const char* name;
        QWidget* ManagerTest::*pane;
        std::function<void(ManagerTest&, QWidget*)> request;
        bool closes;
    };
    auto key = [](QWidget* target, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, modifiers);
        QApplication::sendEvent(target, &press);
    };
    auto closeButton = [](ManagerTest& t, QWidget* pane) {
        QTabBar* bar = t.TabBarOf(pane);
        const int index = AreaOf(pane)->toolWindows().indexOf(pane);
        QWidget* button = bar->tabButton(index, QTabBar::RightSide);
        if (!button) {
            button = bar->tabButton(index, QTabBar::LeftSide);
        }
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), pane->property("Closable").toBool());
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const Row rows[] = {
        {"close button", &ManagerTest::b, closeButton, true},
        {"Ctrl+W on the tab bar", &ManagerTest::b,
         [&](ManagerTest& t, QWidget* pane) { key(t.TabBarOf(pane), Qt::ControlModifier); }, true},
        {"Ctrl+W on the tool window", &ManagerTest::b,
         [&](ManagerTest&, QWidget* pane) { key(pane, Qt::ControlModifier); }, true},
        {"the area's key slot", &ManagerTest::b,
         [](ManagerTest&, QWidget* pane) { AreaOf(pane)->TabCloseByKeyRequested(); }, true},
        {"Ctrl+Shift+W does nothing", &ManagerTest::b,
         [&](ManagerTest&, QWidget* pane) { key(pane, Qt::ControlModifier | Qt::ShiftModifier); }, false},
        {"not closable: the button is disabled", &ManagerTest::d, closeButton, false},
        {"not closable: Ctrl+W", &ManagerTest::d,
         [&](ManagerTest&, QWidget* pane) { key(pane, Qt::ControlModifier); }, false},
        {"not closable: the key slot", &ManagerTest::d,
         [](ManagerTest&, QWidget* pane) { AreaOf(pane)->TabCloseByKeyRequested(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        Apply(Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(1.0, {a, b}, 1), Tab(1.0, {c, d}, 1)))));
        QWidget* pane = this->*row.pane;
        QStringList order;
        QObject::connect(manager.get(), &ToolWindowManager::ToolWindowClosing, [&](QWidget* w, ClosingEventArgs& args) {
            order << "closing " + w->objectName() + (args.cancel ? " cancelled" : "");
        });
        QObject::connect(manager.get(), &ToolWindowManager::LayoutChanged, [&] {
            order << QString("layout ") + (manager->IsLayoutChangedByUser() ? "user" : "program");
        });
        QObject::connect(manager.get(), &ToolWindowManager::ToolWindowClosed,
                [&](QWidget* w) { order << "closed " + w->objectName(); });
        row.request(*this, pane);
        if (row.closes) {
            // The next tab becoming current may add a layout change of its own; every one of
            // them is the user's, and the close is reported last.
            ASSERT_GE(order.size(), 3);
            EXPECT_EQ(order.front(), "closing " + pane->objectName());
            EXPECT_EQ(order.last(), "closed " + pane->objectName());
            EXPECT_EQ(order.mid(1, order.size() - 2).filter("layout").size(), order.size() - 2);
            EXPECT_FALSE(order.contains("layout program")) << order.join(", ").toStdString();
            EXPECT_FALSE(manager->hasToolWindow(pane));
            EXPECT_EQ(pane->parentWidget(), nullptr);
            EXPECT_FALSE(manager->IsLayoutChangedByUser());
        } else {
            EXPECT_TRUE(order.isEmpty()) << order.join(", ").toStdString();
            EXPECT_TRUE(manager->hasToolWindow(pane));
        }
    }
}

TEST_F(ManagerTest, AClosingReceiverThatCancelsKeepsEverything) {
    TwoAreas();
    QObject::connect(manager.get(), &ToolWindowManager::ToolWindowClosing,
            [](QWidget*, ClosingEventArgs& args) { args.cancel = true; });
    QSignalSpy layout(manager.get(), &ToolWindowManager::LayoutChanged);
    QSignalSpy closed(manager.get(), &ToolWindowManager::ToolWindowClosed);
    QSignalSpy active(manager.get(), &ToolWindowManager::ActiveToolWindowChanged);
    emit AreaOf(b)->CloseTabRequested(b);
    EXPECT_EQ(layout.size() + closed.size() + active.size(), 0);
    EXPECT_EQ(manager->toolWindows(), (QList<QWidget*>{a, b, c}));
    EXPECT_EQ(Layout(), "H[A(a,b) A(c)]");
}

TEST_F(ManagerTest, ClosingATabTheManagerDoesNotHoldWarns) {
    TwoAreas();
    WarningCapture warnings;
    QWidget stranger;
    QSignalSpy closed(manager.get(), &ToolWindowManager::ToolWindowClosed);
    emit AreaOf(a)->CloseTabRequested(&stranger);
    EXPECT_EQ(WarningCapture::Messages(), QStringList{"unknown tab in tab widget"});
    EXPECT_TRUE(closed.isEmpty());
}

TEST_F(ManagerTest, TheChangedByUserFlagIsSetOnlyAroundUserChanges) {
    struct Row {
        const char* name;
        std::function<void(ManagerTest&)> change;
        bool byUser;
    };
    const Row rows[] = {
        {"tab closed", [](ManagerTest& t) { emit AreaOf(t.b)->CloseTabRequested(t.b); }, true},
        {"tab activated by the user",
         [](ManagerTest& t) {
             t.manager->activateToolWindow(t.b);
             AreaOf(t.a)->setCurrentToolWindow(t.a);
         },
         true},
        {"splitter moved", [](ManagerTest& t) { emit t.manager->findChild<QSplitter*>()->splitterMoved(120, 1); }, true},
        {"drag finished",
         [](ManagerTest& t) {
             static ScriptedPointer pointer;
             pointer.buttons = Qt::LeftButton;
             t.manager->SetPointer(&pointer);
             t.manager->execDrag({t.c});
             pointer.buttons = Qt::NoButton;
             t.manager->updateDragPosition();
         },
         true},
        {"SetLayout", [](ManagerTest& t) { t.TwoAreas(); }, false},
        {"removeToolWindow", [](ManagerTest& t) { t.manager->removeToolWindow(t.c); }, false},
        {"SetLayout after MarkLayoutChangedByUser",
         [](ManagerTest& t) {
             t.manager->MarkLayoutChangedByUser();
             t.TwoAreas();
         },
         true},
        {"removeToolWindow after MarkLayoutChangedByUser",
         [](ManagerTest& t) {
             t.manager->MarkLayoutChangedByUser();
             t.manager->removeToolWindow(t.c);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        TwoAreas();
        QList<bool> seen;
        QStringList order;
        QObject::connect(manager.get(), &ToolWindowManager::LayoutChanged, [&] {
            seen << manager->IsLayoutChangedByUser();
            order << "layout";
        });
        QObject::connect(manager.get(), &ToolWindowManager::SplitterMoved, [&] { order << "splitter"; });
        row.change(*this);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), row.byUser);
        EXPECT_FALSE(manager->IsLayoutChangedByUser()) << "cleared after the signal";
        if (std::string(row.name) == "splitter moved") {
            EXPECT_EQ(order, (QStringList{"layout", "splitter"}));
        }
    }
}

TEST_F(ManagerTest, PropertySettersEmitAlsoForEqualValues) {
    struct Row {
        const char* property;
        const char* signal;
    };
    for (const Row& row : {Row{"suggestionSwitchInterval", SIGNAL(suggestionSwitchIntervalChanged(int))},
                           Row{"borderSensitivity", SIGNAL(borderSensitivityChanged(int))},
                           Row{"rubberBandLineWidth", SIGNAL(rubberBandLineWidthChanged(int))}}) {
        SCOPED_TRACE(row.property);
        QSignalSpy spy(manager.get(), row.signal);
        manager->setProperty(row.property, 40);
        manager->setProperty(row.property, 40);
        EXPECT_EQ(spy.size(), 2);
        EXPECT_EQ(manager->property(row.property).toInt(), 40);
    }
    EXPECT_EQ(ToolWindowManager().borderSensitivity(), 12);
    EXPECT_EQ(ToolWindowManager().suggestionSwitchInterval(), 1000);
    EXPECT_EQ(ToolWindowManager().rubberBandLineWidth(), QSplitter().handleWidth());
    manager->setSuggestionSwitchInterval(1500);
    auto* timer = manager->findChild<QTimer*>();
    EXPECT_TRUE(timer == nullptr || timer->interval() == 1500);
    EXPECT_EQ(manager->suggestionSwitchInterval(), 1500);
}

TEST_F(ManagerTest, KeyPressesAreReportedAndStopAtTheManager) {
    struct Parent : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } parent;
    ToolWindowManager child(&parent);
    QList<int> keys;
    QObject::connect(&child, &ToolWindowManager::KeyboardKeyPressed, [&](QKeyEvent* event) { keys << event->key(); });
    QTest::keyClick(&child, Qt::Key_F5);
    EXPECT_EQ(keys, QList<int>{Qt::Key_F5});
    EXPECT_EQ(parent.keys, 0);
}

TEST_F(ManagerTest, AreasAddRemoveAndReportTheirActions) {
    TwoAreas();
    ToolWindowManagerArea* area = AreaOf(c);
    QWidget* e = Keep(MakeToolWindow("e"));
    QWidget* f = Keep(MakeToolWindow("f"));
    area->addToolWindows({e, f});
    EXPECT_EQ(area->currentToolWindow(), f) << "the second of one call becomes current";
    EXPECT_EQ(area->toolWindows(), (QList<QWidget*>{c, e, f}));
    area->removeToolWindow(e);
    {
        WarningCapture warnings;
        area->removeToolWindow(e);
        EXPECT_EQ(WarningCapture::Messages(),
                  QStringList{"ToolWindowManagerArea::removeToolWindow: no such tool window"});
    }
    area->removeToolWindow(f);
    e->setParent(nullptr);
    f->setParent(nullptr);

    // Focus entering the area reports a click.
    QSignalSpy clicked(area, &ToolWindowManagerArea::AreaClicked);
    manager->activateWindow();
    c->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    if (QApplication::focusWidget() == c) {
        EXPECT_GE(clicked.size(), 1);
    }
    // A mouse press on the tab bar reports a click as well.
    clicked.clear();
    QTest::mousePress(AreaOf(a)->findChild<QTabBar*>(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(AreaOf(a)->findChild<QTabBar*>(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(clicked.isEmpty()) << "that was area (a, b), not this one";
    EXPECT_EQ(manager->GetLastActiveToolWindow(), AreaOf(a)->currentToolWindow());
}

TEST_F(ManagerTest, SetActiveMarksTheTabBarForStyleSheets) {
    TwoAreas();
    ToolWindowManagerArea* area = AreaOf(c);
    QTabBar* bar = area->findChild<QTabBar*>();
    bar->setStyleSheet("QTabBar::tab { background: rgb(0, 0, 255); } "
                       "QTabBar[ActiveWidget=\"true\"]::tab { background: rgb(255, 0, 0); }");
    // The colour that fills most of the first tab: red, blue or neither.
    auto tabColour = [&] {
        const QImage image = bar->grab().toImage();
        const QRect tab = bar->tabRect(0);
        int red = 0;
        int blue = 0;
        for (int y = tab.top(); y <= tab.bottom(); ++y) {
            for (int x = tab.left(); x <= tab.right(); ++x) {
                const QColor pixel(image.pixel(x, y));
                red += pixel.red() > 200 && pixel.blue() < 60 ? 1 : 0;
                blue += pixel.blue() > 200 && pixel.red() < 60 ? 1 : 0;
            }
        }
        const int half = tab.width() * tab.height() / 2;
        return red > half ? QColor(255, 0, 0) : (blue > half ? QColor(0, 0, 255) : QColor());
    };
    area->setActive(false);
    EXPECT_EQ(tabColour(), QColor(0, 0, 255));
    QSignalSpy activated(area, &ToolWindowManagerArea::AreaActivated);
    area->setActive(true);
    EXPECT_TRUE(bar->property("ActiveWidget").toBool());
    EXPECT_EQ(tabColour(), QColor(255, 0, 0));
    EXPECT_EQ(activated.size(), 1);
    area->setActive(false);
    EXPECT_EQ(activated.size(), 1);
}

TEST_F(ManagerTest, ClosingAFloatingWrapperKeepsItsToolWindowsInTheManager) {
    ScriptedPointer pointer;
    pointer.position = QPoint(200, 150);
    manager->SetPointer(&pointer);
    TwoAreas();
    manager->moveToolWindows({c}, NewFloatingArea);
    QPointer<QWidget> floating = AreaOf(c)->window();
    ASSERT_NE(floating.data(), manager.get());
    EXPECT_TRUE(floating->close());
    FlushDeferredDeletes();
    EXPECT_TRUE(manager->hasToolWindow(c));
    EXPECT_EQ(c->parentWidget(), nullptr);
    EXPECT_FALSE(c->isVisible());
    EXPECT_TRUE(floating.isNull()) << "the emptied floating window goes";
    EXPECT_NO_THROW(manager->GetLayout());
}

TEST_F(ManagerTest, DestroyingTheManagerDeletesAreasAndDockedToolWindows) {
    TwoAreas();
    QPointer<QWidget> docked = a;
    QPointer<QWidget> area = AreaOf(a);
    manager->removeToolWindow(c);
    manager.reset();
    EXPECT_TRUE(docked.isNull());
    EXPECT_TRUE(area.isNull());
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(c->parentWidget(), nullptr) << "an undocked tool window survives";
}

} // namespace ManagerTests

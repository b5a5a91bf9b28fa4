// Side panels: sections, collapsing, the accepted widgets and the mirrored scroll bar.
#include "SidePanel.h"
#include "WindowsTestSupport.h"

#include <Widgets/SmallWidgets.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace SidePanelTests {

using namespace Qyr::Oskel::ShellLib;
namespace W = Qyr::Oskel::Widgets;

// A section body of a given height, titled.
std::unique_ptr<QWidget> Section(const QString& title, int height) {
    // The panel takes the section title from the window title. The minimum height gives the
    // otherwise empty widget a size that the layout cannot squeeze, which the scroll tests depend
    // on.
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(title);
    widget->setMinimumHeight(height);
    return widget;
}

// A widget is refused as soon as one plain Qt push button or check box is found among its
// children. The library's own versions pass, also when nested deeper, and so does a widget without
// any controls.
TEST(SidePanelContainerTest, WhichWidgetsAreAccepted) {
    WindowsTest::Application();
    struct Row {
        const char* what;
        // The parent owns what is created here, so the children are deleted with the row's widget
        // at the end of each pass.
        std::function<void(QWidget*)> fill;
        bool accepted;
    };
    const Row rows[] = {
        {"nothing", [](QWidget*) {}, true},
        {"labels only", [](QWidget* w) { new QLabel(w); }, true},
        {"the library's push button", [](QWidget* w) { new W::PushButton(w); }, true},
        {"the library's check box, nested", [](QWidget* w) { new W::CheckBox(new QWidget(w)); }, true},
        {"a plain push button", [](QWidget* w) { new QPushButton(w); }, false},
        {"a plain check box beside an accepted one", [](QWidget* w) {
             new W::CheckBox(w);
             new QCheckBox(w);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QWidget widget;
        row.fill(&widget);
        EXPECT_EQ(SidePanelContainer::IsScrollable(&widget), row.accepted);
    }

    SidePanel panel(QStringLiteral("rightSidePanel"));
    auto refused = std::make_unique<QWidget>();
    new QPushButton(refused.get());
    // Written as try and catch because the text of the exception is checked too. Without an
    // exception ADD_FAILURE reports the error.
    try {
        panel.AddWidget(std::move(refused));
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Cannot add a non-scrollable widget");
    }
    // The refusal must leave no empty section behind.
    EXPECT_EQ(panel.GetContainer(0), nullptr);
}

TEST(SidePanelContainerTest, TitleCollapseAndStatusIcon) {
    WindowsTest::Application();
    SidePanel panel(QStringLiteral("leftSidePanel"));
    auto body = Section(QStringLiteral("Detector"), 50);
    // Kept because the unique_ptr is moved into the panel. The widget lives on there, and its
    // title is changed through this pointer later.
    QWidget* hosted = body.get();
    panel.AddWidget(std::move(body));
    panel.AddWidget(Section(QStringLiteral("Stage"), 50));
    // Inserted at the top but added last, so GetContainer finds it at index 2: the index counts
    // the order of adding, not the place on the panel.
    panel.InsertWidget(Section(QStringLiteral("First"), 50), 0);
    panel.show();
    EXPECT_EQ(panel.GetContainer(-1), nullptr);
    EXPECT_EQ(panel.GetContainer(3), nullptr);
    SidePanelContainer* section = panel.GetContainer(0);   // in the order of adding
    ASSERT_NE(section, nullptr);
    // The parts are found by object name, so renaming one in the panel makes findChild return null
    // here.
    auto* title = section->findChild<QLabel*>(QStringLiteral("titleText"));
    EXPECT_EQ(title->text(), QStringLiteral("Detector"));
    hosted->setWindowTitle(QStringLiteral("Detector settings"));
    EXPECT_EQ(title->text(), QStringLiteral("Detector settings"));
    EXPECT_EQ(panel.GetContainer(2)->findChild<QLabel*>(QStringLiteral("titleText"))->text(), QStringLiteral("First"));

    auto* bar = section->findChild<QFrame*>(QStringLiteral("panelTitleBar"));
    auto* contents = section->findChild<QFrame*>(QStringLiteral("contentsFrame"));
    QTest::mousePress(bar, Qt::LeftButton);   // a press alone does not toggle
    EXPECT_FALSE(contents->isHidden());
    QTest::mouseRelease(bar, Qt::LeftButton);
    EXPECT_TRUE(contents->isHidden());
    EXPECT_TRUE(section->property("collapsed").toBool());
    // The title label lies in the bar and toggles as well. The contents and the collapsed property
    // have to change together.
    QTest::mouseRelease(title, Qt::LeftButton);
    EXPECT_FALSE(contents->isHidden());
    EXPECT_FALSE(section->property("collapsed").toBool());

    auto* status = section->findChild<QLabel*>(QStringLiteral("titleWarningIcon"));
    section->SetVisibilityWarningIcon(WarningIcon::Warning);
    EXPECT_FALSE(status->isHidden());
    // The cache key identifies a pixmap's contents, so a different key shows that the icon was
    // exchanged without comparing pictures.
    const qint64 warning = status->pixmap(Qt::ReturnByValue).cacheKey();
    section->SetVisibilityWarningIcon(WarningIcon::Success);
    EXPECT_NE(status->pixmap(Qt::ReturnByValue).cacheKey(), warning);
    section->SetVisibilityWarningIcon(WarningIcon::None);
    EXPECT_TRUE(status->isHidden());
    // A value that stands for no known icon must throw and not be ignored.
    EXPECT_THROW(section->SetVisibilityWarningIcon(static_cast<WarningIcon>(3)), std::invalid_argument);
}

TEST(SidePanelTest, TheVisibleScrollBarMirrorsTheScrollArea) {
    WindowsTest::Application();
    SidePanel panel(QStringLiteral("rightSidePanel"));
    panel.resize(400, 300);
    panel.AddWidget(Section(QStringLiteral("Short"), 100));
    panel.show();
    // Runs the event loop so that the layout is done and the scroll range has reached the visible
    // bar before it is read.
    QTest::qWait(50);
    QScrollBar* bar = panel.GetScrollBar();
    EXPECT_EQ(bar->maximum(), 0);   // content lower than the viewport

    // With the first section this makes at least 100 + 5 × 200 = 1100 pixels, more than either
    // panel height used here, so there is always something to scroll.
    for (int i = 0; i < 5; ++i) {
        panel.AddWidget(Section(QStringLiteral("Tall"), 200));
    }
    QTest::qWait(50);
    const int viewport = panel.GetScrollArea()->viewport()->height();
    const int content = panel.GetScrollArea()->widget()->height();
    EXPECT_EQ(bar->maximum(), content - viewport);
    EXPECT_EQ(bar->pageStep(), viewport);
    panel.resize(400, 500);
    QTest::qWait(50);
    // Sizes are read again, as viewport and content above belong to the old height. A taller
    // viewport means a larger page and a smaller maximum.
    EXPECT_EQ(bar->pageStep(), panel.GetScrollArea()->viewport()->height());
    EXPECT_EQ(bar->maximum(), panel.GetScrollArea()->widget()->height() - panel.GetScrollArea()->viewport()->height());

    // Moving the visible bar scrolls the content; a wheel turn is mirrored back.
    bar->setValue(120);
    EXPECT_EQ(panel.GetScrollArea()->verticalScrollBar()->value(), 120);
    QScrollBar* own = panel.GetScrollArea()->verticalScrollBar();
    // An angle of −120 is one wheel notch downwards. It goes to the scroll area's own bar, to test
    // the direction from there to the visible one.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(own, &wheel);
    QTest::qWait(20);
    // The distance of a notch depends on the system settings, so just the direction is checked.
    EXPECT_GT(own->value(), 120);
    EXPECT_EQ(bar->value(), own->value());

    // Page keys: Up and Page Up one page up, Down and Page Down one page down; others swallowed.
    bar->setValue(0);
    QTest::keyClick(panel.GetScrollArea(), Qt::Key_Down);
    EXPECT_EQ(bar->value(), std::min(bar->pageStep(), bar->maximum()));
    QTest::keyClick(panel.GetScrollArea(), Qt::Key_PageDown);
    // Steps are cut off at the ends of the range. With a page of 500 and a maximum of 700, for
    // example, the bar goes from 0 to 500 and 700, then up to 200 and 0.
    const int twoPages = std::min(2 * bar->pageStep(), bar->maximum());
    EXPECT_EQ(bar->value(), twoPages);
    QTest::keyClick(panel.GetScrollArea(), Qt::Key_Up);
    EXPECT_EQ(bar->value(), std::max(twoPages - bar->pageStep(), 0));
    QTest::keyClick(panel.GetScrollArea(), Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // Either sign that the key was consumed is enough: the handler's return value or the accepted
    // flag.
    EXPECT_TRUE(QCoreApplication::sendEvent(panel.GetScrollArea(), &other) || other.isAccepted());
}

} // namespace SidePanelTests

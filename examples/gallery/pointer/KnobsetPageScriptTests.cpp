// A scripted run of the gallery's Knobset page on the X display, with the real pointer under Dusk:
// hover an expander's header, check a second card of the exclusive group, open the group pop-up in
// its tool bar and pick a tool, press a status button.
#include "GalleryPage.h"
#include "KnobsetPointerSupport.h"
#include "KnobsetTestSupport.h"

#include "Knobset/ButtonStatus.h"
#include "Knobset/ButtonGroupWidget.h"
#include "Knobset/CardWidget.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/ExpanderWidget.h"
#include "Knobset/CascadingListView.h"
#include "Knobset/MinimizedScrollBar.h"
#include "Knobset/RangeSlider.h"
#include "Knobset/ToolButtonGroupPopUp.h"
#include "Knobset/UserConnector.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

namespace GalleryKnobsetScriptTests {

using namespace Ynk::Components;

namespace {

QWidget* makePage(const QString& name)
{
    for (const auto& page : QyrGallery::Pages())
        if (page.name == name)
            return page.make();
    return nullptr;
}

void scrollTo(QScrollArea& area, QWidget* widget)
{
    area.ensureWidgetVisible(widget, 50, 50);
    QCoreApplication::processEvents();
}

// The Knobset page under Dusk in a scroll area on the display; null when it could not be shown.
QWidget* showKnobsetPage(QScrollArea& area)
{
    KnobsetPointer::applyTheme(QStringLiteral(QYR_THEMES_DIR), "Dusk");
    QWidget* page = makePage("Knobset");
    if (page == nullptr)
        return nullptr;
    area.setWidget(page);
    return KnobsetPointer::showAt(&area, QRect(0, 0, 1200, 900)) ? page : nullptr;
}

} // namespace

TEST(GalleryKnobsetScript, HoverCheckOpenAndPressWithTheRealPointer)
{
    KNOBSET_REQUIRE_DISPLAY();
    QScrollArea area;
    QWidget* page = showKnobsetPage(area);
    ASSERT_NE(page, nullptr);
    const auto bringIntoView = [&](QWidget* widget) { scrollTo(area, widget); };

    // Hover an expander's header: the style answers the highlighted chevron.
    auto* expander = page->findChild<ExpanderWidget*>();
    ASSERT_NE(expander, nullptr);
    auto* header = expander->findChild<CardWidgetBaseHeader*>();
    bringIntoView(header);
    ASSERT_TRUE(KnobsetPointer::hover(header, header->rect().center()));
    EXPECT_FALSE(header->findChild<QLabel*>("expandIndicator")->property("highlightedIcon").toString().isEmpty());

    // Check the second card of the exclusive group: the first is unchecked.
    auto* first = page->findChild<CardWidget*>("galleryKnobsetCheckable1");
    auto* second = page->findChild<CardWidget*>("galleryKnobsetCheckable2");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(first->isChecked());
    bringIntoView(second);
    const QPoint cardPoint(second->width() / 2, second->height() - 8);
    ASSERT_TRUE(KnobsetPointer::hover(second, cardPoint));
    ASSERT_TRUE(UiTesting::click(second->mapToGlobal(cardPoint)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());

    // Open the group pop-up in its tool bar and pick the second tool.
    auto* popup = page->findChild<ToolButtonGroupPopUp*>("galleryKnobsetGroupPopUp");
    ASSERT_NE(popup, nullptr);
    bringIntoView(popup);
    ASSERT_TRUE(KnobsetPointer::hover(popup, popup->rect().center()));
    bool menuShown = false;
    QTimer::singleShot(200, [&]() {
        QMenu* menu = popup->menu();
        menuShown = menu->isVisible();
        auto* group = menu->findChild<ButtonGroupWidget*>();
        if (group != nullptr && group->getButton(1) != nullptr)
            QTest::mouseClick(group->getButton(1), Qt::LeftButton);
        if (menu->isVisible())
            menu->close();
    });
    // The press opens the menu at once, which takes the pointer; the timer above picks the tool.
    UiTesting::pressButton();
    UiTesting::releaseButton();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !popup->menu()->isVisible(); }, 3000));
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(popup->text(), "Ruler") << "the exclusive group's toggled tool shows on the button";

    // Press a status button.
    auto* warning = page->findChild<ButtonWarning*>();
    ASSERT_NE(warning, nullptr);
    bringIntoView(warning);
    QSignalSpy clicked(warning, &QAbstractButton::clicked);
    ASSERT_TRUE(KnobsetPointer::hover(warning, warning->rect().center()));
    ASSERT_TRUE(UiTesting::pressButton());
    EXPECT_TRUE(QTest::qWaitFor([&]() { return warning->isDown(); }, 3000));
    ASSERT_TRUE(UiTesting::releaseButton());
    EXPECT_TRUE(QTest::qWaitFor([&]() { return clicked.count() == 1; }, 3000));
}

// Browse the catalogue down to a leaf, hover a transient minimized bar until it is full, type a
// range into the slider's pop-up and log the page's fake user in and out.
TEST(GalleryKnobsetScript, BrowseHoverTypeAndLogInWithTheRealPointer)
{
    KNOBSET_REQUIRE_DISPLAY();
    QScrollArea area;
    QWidget* page = showKnobsetPage(area);
    ASSERT_NE(page, nullptr);
    const auto bringIntoView = [&](QWidget* widget) { scrollTo(area, widget); };

    // The cascading view: click the first holder, then walk right to a leaf; the preview names it.
    auto* view = page->findChild<CascadingListView*>("galleryKnobsetCascadingView");
    ASSERT_NE(view, nullptr);
    auto* preview = page->findChild<QLabel*>("galleryKnobsetPreview");
    ASSERT_NE(preview, nullptr);
    CascadingListViewPanel* first = nullptr;
    for (CascadingListViewPanel* p : view->findChildren<CascadingListViewPanel*>())
        if (p->getParentPanel() == nullptr)
            first = p;
    ASSERT_NE(first, nullptr);
    bringIntoView(first);
    const QRect holder = first->visualRect(first->model()->index(0, 0));
    ASSERT_TRUE(KnobsetPointer::hover(first->viewport(), holder.center()));
    ASSERT_TRUE(UiTesting::click(first->viewport()->mapToGlobal(holder.center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->currentIndex().isValid(); }, 3000));
    QTest::keyClick(first, Qt::Key_Right);
    CascadingListViewPanel* second = first->getChildPanel();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->currentIndex().data().toString(), "Grid A");
    QTest::keyClick(second, Qt::Key_Right);
    EXPECT_EQ(second->getChildPanel()->currentIndex().data().toString(), "Square 1");
    EXPECT_EQ(preview->text(), "Cryo holder / Grid A / Square 1");

    // The transient bar shows once the pointer rests over its list, and grows full on hover.
    auto* list = page->findChild<QListWidget*>("galleryKnobsetMinimizedList2");
    auto* bar = page->findChild<MinimizedScrollBar*>("galleryKnobsetMinimizedBar2");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(bar, nullptr);
    bringIntoView(list);
    ASSERT_TRUE(KnobsetPointer::hover(list, list->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->width() > 0; }, 3000));
    ASSERT_TRUE(bar->isMinimized());
    ASSERT_TRUE(KnobsetPointer::hover(bar, QPoint(bar->width() / 2, bar->height() / 2)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isMinimized(); }, 3000)) << "full after resting 100 ms";

    // The range slider: hover the minimum handle, type into its pop-up.
    auto* slider = page->findChild<RangeSlider*>("galleryKnobsetRangeSlider");
    ASSERT_NE(slider, nullptr);
    bringIntoView(slider);
    const QPoint handle = KnobsetTest::sliderHandleRect(*slider, slider->getMinHandleValue()).center();
    ASSERT_TRUE(KnobsetPointer::hover(slider, handle));
    QSpinBox* spin = slider->findChildren<QSpinBox*>().value(0);
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spin->parentWidget()->isVisible(); }, 3000));
    spin->selectAll();
    QTest::keyClicks(spin, "100");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(slider->getMinHandleValue(), 100);

    // The user connector: a click logs the fake user in; its menu's "Log Out" logs out.
    auto* connector = page->findChild<UserConnector*>("galleryKnobsetUserConnector");
    ASSERT_NE(connector, nullptr);
    bringIntoView(connector);
    ASSERT_TRUE(KnobsetPointer::hover(connector, connector->rect().center()));
    ASSERT_TRUE(UiTesting::pressButton());
    ASSERT_TRUE(UiTesting::releaseButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connector->text() == "Ada Lovelace"; }, 3000));
    QSignalSpy loggedOut(connector, &UserConnector::logOutRequested);
    bool menuShown = false;
    QTimer::singleShot(200, [&]() {
        QMenu* menu = connector->menu();
        if (menu == nullptr)
            return;
        menuShown = menu->isVisible();
        for (QAction* action : menu->actions())
            if (action->text() == "Log Out")
                action->trigger();
        if (menu->isVisible())
            menu->close();
    });
    UiTesting::pressButton();
    UiTesting::releaseButton();
    EXPECT_TRUE(QTest::qWaitFor([&] { return connector->text() == "Log In"; }, 3000));
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(loggedOut.count(), 1);
}

} // namespace GalleryKnobsetScriptTests

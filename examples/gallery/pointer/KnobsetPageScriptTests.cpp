// A scripted run of the gallery's Knobset page on the X display, with the real pointer under Dusk:
// hover an expander's header, check a second card of the exclusive group, open the group pop-up in
// its tool bar and pick a tool, press a status button.
#include "GalleryPage.h"
#include "KnobsetPointerSupport.h"

#include "Knobset/ButtonStatus.h"
#include "Knobset/ButtonGroupWidget.h"
#include "Knobset/CardWidget.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/ExpanderWidget.h"
#include "Knobset/ToolButtonGroupPopUp.h"

#include <QLabel>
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

} // namespace

TEST(GalleryKnobsetScript, HoverCheckOpenAndPressWithTheRealPointer)
{
    KNOBSET_REQUIRE_DISPLAY();
    KnobsetPointer::applyTheme(QStringLiteral(QYR_THEMES_DIR), "Dusk");
    QScrollArea area;
    QWidget* page = makePage("Knobset");
    ASSERT_NE(page, nullptr);
    area.setWidget(page);
    ASSERT_TRUE(KnobsetPointer::showAt(&area, QRect(0, 0, 1200, 900)));
    const auto bringIntoView = [&](QWidget* widget) {
        area.ensureWidgetVisible(widget, 50, 50);
        QCoreApplication::processEvents();
    };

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

} // namespace GalleryKnobsetScriptTests

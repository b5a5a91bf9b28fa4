// The base style's rules keyed to the browsing widgets, under Probe: what its polish writes into a
// range slider (in order), the thin extent and thumb brush of a minimized scroll bar, the round
// corners the panel cards give up, and the item insets inside a cascading list view's panel.
#include "KnobsetTestSupport.h"

#include "Knobset/CascadingListView.h"
#include "Knobset/MinimizedScrollBar.h"
#include "Knobset/RangeSlider.h"

#include "Paletra/BaseStyle.h"

#include <QListWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace KnobsetScrollRangeStyleRuleTests {

using namespace Ynk::Components;

TEST(KnobsetBrowsingStyleRules, PolishWritesTheRangeSlidersBrushesInOrder)
{
    KnobsetTest::application();
    KnobsetTest::applyProbeTheme();
    const auto table = KnobsetTest::probeTable();
    RangeSlider slider;
    // Runs the style's polish without showing the widget.
    slider.ensurePolished();
    QStringList names;
    // Qt lists dynamic properties in the order in which they were first set, so this list records
    // the order of the writes. "rangeSlider" leads because the widget has it before the polish
    // runs.
    for (const QByteArray& name : slider.dynamicPropertyNames())
        names << QString::fromLatin1(name);
    const QStringList expected = {"rangeSlider",        "SunkenBrush",     "SunkenBrushDisabled",
                                  "HoverBrush",         "HoverBrushDisabled", "DefaultBrush",
                                  "DefaultBrushDisabled", "BackgroundBrush", "BackgroundBrushDisabled",
                                  "BorderBrush",        "BorderBrushDisabled", "RangeBrush",
                                  "RangeBrushDisabled", "CornerRadius"};
    QStringList written;
    // Drops properties that the test does not know, so others may be added freely. The expected
    // names must still all be there and in this order.
    for (const QString& name : names)
        if (expected.contains(name))
            written << name;
    EXPECT_EQ(written, expected);
    const std::pair<const char*, const char*> colours[] = {{"SunkenBrush", "ButtonUncheckedBackgroundBrush"},
                                                           {"HoverBrush", "ButtonUncheckedHoverBackgroundBrush"},
                                                           {"DefaultBrush", "InputForegroundBrush"},
                                                           {"BorderBrush", "InputBorderBrush"},
                                                           {"RangeBrush", "MainBrush"}};
    for (const auto& [property, theme] : colours) {
        // Stops at a missing theme entry; value() would otherwise return an invalid colour and
        // make the comparison below misleading.
        ASSERT_TRUE(table.contains(theme)) << theme;
        // rgb() leaves the alpha out, so only the colour channels are compared.
        EXPECT_EQ(slider.property(property).value<QBrush>().color().rgb(), table.value(theme).rgb()) << property;
    }
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
}

TEST(KnobsetBrowsingStyleRules, AMinimizedBarIsFivePixelsThickWithAMutedThumb)
{
    KnobsetTest::application();
    KnobsetTest::applyProbeTheme();
    const auto table = KnobsetTest::probeTable();
    QListWidget list;
    // Two hundred rows cannot fit into 200 pixels of height, so the vertical bar is certain to be
    // needed.
    for (int i = 0; i < 200; ++i)
        list.addItem(QString::number(i));
    auto* bar = new MinimizedScrollBarVertical;
    // The list takes ownership of the bar, which is why it is created with new and never deleted
    // here.
    list.setVerticalScrollBar(bar);
    list.resize(150, 200);
    list.show();
    QApplication::processEvents();
    EXPECT_EQ(bar->sizeHint().width(), 5);
    EXPECT_EQ(bar->width(), 5) << "the area lays the thin bar out";
    const QImage image = KnobsetTest::grabImage(bar);
    const QColor thumb = table.value("ForegroundDisabledBrush");
    ASSERT_TRUE(thumb.isValid());
    bool found = false;
    // Runs down the middle column of the five-pixel bar until the thumb's colour turns up, so the
    // test does not depend on where the thumb starts or how long it is.
    for (int y = 0; y < image.height() && !found; ++y)
        found = KnobsetTest::nearColour(image.pixel(2, y), thumb, 3);
    EXPECT_TRUE(found) << "the thin thumb in the muted foreground";
}

TEST(KnobsetBrowsingStyleRules, PanelsInsetTheirItemsAndTheirCardsHaveSquareCorners)
{
    KnobsetTest::application();
    KnobsetTest::applyProbeTheme();
    QStandardItemModel model;
    model.appendRow(new QStandardItem("item"));
    // The model is declared before the views that use it and so outlives them.
    CascadingListView view(&model);
    auto* panel = view.findChild<CascadingListViewPanel*>();
    ASSERT_NE(panel, nullptr);
    QListView plain;
    plain.setModel(&model);
    // The base style itself (the theme's style sheets may lay list items out on their own).
    Ynk::BaseStyle style;
    // Both lists are asked with the same rectangle, text and features, and the list itself is
    // passed as the widget. A difference between the two results therefore comes from which list
    // is asking.
    auto textRect = [&](QListView* list) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = QRect(0, 0, 200, 26);
        // Without HasDisplay the item would count as having no text to lay out.
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = "item";
        return style.subElementRect(QStyle::SE_ItemViewItemText, &option, list);
    };
    const QRect inPanel = textRect(panel);
    const QRect inList = textRect(&plain);
    EXPECT_GT(inPanel.left(), inList.left()) << "the text is inset on the left";
    EXPECT_LT(inPanel.right(), inList.right()) << "and on the right";
    // The inset is the same on both sides: if the left edge moves from 3 to 11, the right edge
    // must move from 196 to 188.
    EXPECT_EQ(inPanel.left() - inList.left(), inList.right() - inPanel.right());

    auto* container = view.findChild<CascadingListViewPanelContainer*>();
    ASSERT_NE(container, nullptr);
    // The square corners are requested through a property on the container, so the test reads that
    // flag and not any pixels.
    EXPECT_TRUE(container->property("CardWidget_NoCornerRadius").toBool());
}

} // namespace KnobsetScrollRangeStyleRuleTests

// The combo-box delegate draws separator rows as a thin separator line.
#include "PaletraTestSupport.h"

#include "Paletra/ComboBoxDefaultItemDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionViewItem>

namespace ComboBoxDelegateTests {

namespace {

using namespace PaletraTest;

// Records where the tool-bar separator is drawn.
class SeparatorRecordingStyle : public QProxyStyle
{
public:
    // Mutable because drawPrimitive is const in the base class. It holds the rectangle of the
    // latest separator drawn and stays null until one is.
    mutable QRect separator;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorToolBarSeparator)
            separator = option->rect;
        // Forwarding keeps normal drawing intact, so the recorder only observes.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

TEST(ComboBoxDefaultItemDelegate, SeparatorsAreSquareAndSpanTheViewport)
{
    application();
    QComboBox combo;
    SeparatorRecordingStyle style;
    combo.setStyle(&style);
    combo.addItems({"a", "b"});
    // Inserting at index 1 puts the separator between the two items: row 0 is "a", row 1 the
    // separator, row 2 "b".
    combo.insertSeparator(1);
    Ynk::ComboBoxDefaultItemDelegate delegate(nullptr, &combo);
    QStyleOptionViewItem option;
    // The option is deliberately narrower (40) than the view (180), so a separator drawn to the
    // option's width would fail the width check below.
    option.rect = QRect(0, 0, 40, 10);
    option.widget = combo.view();
    combo.view()->resize(180, 100);

    const QModelIndex separator = combo.model()->index(1, 0);
    const QModelIndex item = combo.model()->index(0, 0);
    const int extent = style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &combo);
    // A separator row is as wide and as high as the style's frame width; an ordinary item must not
    // get that size.
    EXPECT_EQ(delegate.sizeHint(option, separator), QSize(extent, extent));
    EXPECT_NE(delegate.sizeHint(option, item), QSize(extent, extent));

    QImage image(200, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    delegate.paint(&painter, option, separator);
    painter.end();
    // The width comes from the viewport, while the height stays that of the option's rectangle.
    EXPECT_EQ(style.separator.width(), combo.view()->viewport()->width());
    EXPECT_EQ(style.separator.height(), 10);
}

} // namespace

} // namespace ComboBoxDelegateTests

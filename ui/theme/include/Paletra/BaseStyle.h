#pragma once
// The application-wide widget style of the theme library: a proxy over the "fusion" style that
// paints in the colours of the current theme, looked up by name.

#include "Paletra/PaletraExport.h"

#include <QBrush>
#include <QList>
#include <QPalette>
#include <QProxyStyle>
#include <QAccessible>

class QStyleOptionTitleBar;
class QStyleOptionToolButton;

namespace Ynk {

// The brushes of a button-like control in its current state. A member holding Qt::NoBrush means
// the palette's own colour stays.
struct ButtonBrushes
{
    QBrush background;
    QBrush border;
    QBrush foreground;
};

class PALETRA_EXPORT BaseStyle : public QProxyStyle
{
    Q_OBJECT
    Q_PROPERTY(QPalette palette READ getPalette WRITE setPalette NOTIFY paletteChanged)
public:
    enum YNK_PixelMetric : unsigned int {
        YNK_PM_ListViewPadding = 0xF0000001u, // QStyle::PM_CustomBase + 1
    };
    Q_ENUM(YNK_PixelMetric)

    BaseStyle();
    ~BaseStyle() override;

    QPalette getPalette() const { return palette; }

    // Overrides in the order of their slots. The drawing overrides live in one source file each.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void polish(QPalette& palette) override;
    void polish(QApplication* application) override;
    void polish(QWidget* widget) override;
    void unpolish(QApplication* application) override;
    void unpolish(QWidget* widget) override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const override;
    QPalette standardPalette() const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap id, const QStyleOption* option = nullptr,
                           const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap id, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    QPixmap generatedIconPixmap(QIcon::Mode iconMode, const QPixmap& pixmap, const QStyleOption* option) const override;

    // Painting routines shared by the drawing parts of the style.
    QBrush getThemeBrush(const QString& name, bool enabled) const;
    QColor getThemeColor(const QString& name, bool enabled) const;
    const QBrush& getSubLevel2Brush(bool enabled) const;
    ButtonBrushes getButtonBrushes(const QStyleOption* option, const QWidget* widget) const;
    void drawButtonGroupButtonShape(QRectF rect, QPainter* painter, const QStyleOption* option, int radius,
                                    ButtonBrushes brushes, const QWidget* widget) const;
    void drawCheckMark(QPainter* painter, QRect rect, QBrush brush) const;
    void drawHandleDots(QPainter* painter, Qt::Orientation orientation, int from, int to, int position, int step,
                        int size) const;
    void drawIndicatorDot(QPainter* painter, QRect rect, QBrush brush) const;
    void drawTitleBarButton(QPainter* painter, const QStyleOptionTitleBar* option, SubControl subControl,
                            StandardPixmap standardPixmap, const QWidget* widget) const;
    void drawToolButtonArrow(const QStyle* style, QStyleOptionToolButton* option, const QRect& rect,
                             QPainter* painter, const QWidget* widget) const;
    bool isAccessibleInstanceOf(QObject* object, QAccessible::Role role) const;

public slots:
    void setPalette(QPalette palette);

signals:
    void paletteChanged(QPalette palette);

private:
    // Frames, panels, tool tips and the card surfaces; false for an element it does not paint.
    bool drawFramePrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const;
    // Tabs, tool boxes, progress bars, scroll bars, splitters, frames, tool bars, dock titles and
    // rubber bands; false for an element it does not paint.
    bool drawBarControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const;

    QPalette palette;
    QBrush expanderHeaderBrush;
    QBrush backgroundBrush;
    bool altDown = false;
    QList<const QWidget*> altSeenList;
};

} // namespace Ynk

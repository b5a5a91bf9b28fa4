/*
 * Draws a push button filled with its current colour and opens a colour dialog to change it. The
 * mode selects the kind of dialog: one kept inside the button's menu that applies changes live, a
 * tool window, or a dialog that blocks until it closes. Whatever the source, a new colour passes
 * through setColor, which repaints the button and emits colorChanged. Painting goes from the
 * button panel to the swatch and then to the focus frame.
 */
#include "Knobset/ColorButton.h"

#include <QVariant>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidgetAction>

namespace Ynk::Components {

ColorButton::ColorButton(const QColor& color, QWidget* parent) : QPushButton(parent), m_color(color)
{
    setProperty("ColorButtonWidget_Container", true);
    // The button takes focus from the Tab key, not from a mouse click.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &ColorButton::onClicked);
}

ColorButton::ColorButton(QWidget* parent) : ColorButton(QColor(Qt::transparent), parent) {}

void ColorButton::setColor(QColor color)
{
    // This check also ends the round trip with the popup dialog: setting the dialog to m_color
    // makes it report that colour back here, where nothing is left to do.
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged(m_color);
}

void ColorButton::setDrawAlphaChannelChessboard(bool drawn)
{
    if (drawn == m_chessboardDrawn)
        return;
    m_chessboardDrawn = drawn;
    update();
}

void ColorButton::setAlphaChannelEnabled(bool enabled)
{
    if (enabled == m_alphaChannelEnabled)
        return;
    m_alphaChannelEnabled = enabled;
    // Only the popup dialog outlives a single use and has to be updated in place. The other modes
    // create a dialog per click, which reads the flag in onClicked.
    if (m_mode != Popup || menu() == nullptr || menu()->actions().isEmpty())
        return;
    // Follows the structure built by setColorDialogMode: the menu's first action holds the dialog
    // as its default widget.
    if (auto* action = qobject_cast<QWidgetAction*>(menu()->actions().first()))
        if (auto* dialog = qobject_cast<QColorDialog*>(action->defaultWidget()))
            dialog->setOption(QColorDialog::ShowAlphaChannel, enabled);
}

void ColorButton::setColorDialogMode(ColorDialogMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    // Without a menu, a press leads to the clicked signal again, which the other modes depend on.
    setMenu(nullptr);
    if (mode != Popup)
        return;
    auto* popup = new QMenu(this);
    setMenu(popup);
    auto* dialog = new QColorDialog(this);
    dialog->setWindowFlag(Qt::Popup);
    // There is no OK button to confirm a choice, so each change of the current colour is applied
    // at once through the connection below.
    dialog->setOption(QColorDialog::NoButtons);
    dialog->setOption(QColorDialog::ShowAlphaChannel, m_alphaChannelEnabled);
    dialog->setCurrentColor(m_color);
    connect(dialog, &QColorDialog::currentColorChanged, this, &ColorButton::setColor);
    auto* action = new QWidgetAction(popup);
    action->setDefaultWidget(dialog);
    popup->addAction(action);
    // The same dialog serves each opening of the menu, so it has to catch up with colours set
    // through setColor in the meantime.
    connect(popup, &QMenu::aboutToShow, dialog, [this, dialog]() {
        QColor current = m_color;
        current.setAlpha(m_color.alpha());
        dialog->setCurrentColor(current);
    });
}

void ColorButton::onClicked()
{
    // The button opens its menu by itself in this mode.
    if (m_mode == Popup)
        return;
    auto* dialog = new QColorDialog(this);
    dialog->setOption(QColorDialog::ShowAlphaChannel, m_alphaChannelEnabled);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // colorSelected is emitted only when the dialog is accepted, so cancelling leaves the colour
    // as it was.
    connect(dialog, &QColorDialog::colorSelected, this, &ColorButton::setColor);
    QColor current = m_color;
    current.setAlpha(m_color.alpha());
    dialog->setCurrentColor(current);
    if (m_mode == Tool) {
        // The window type is set before show, since changing it on a visible window would hide the
        // window. The call returns at once, and the dialog frees itself when closed.
        dialog->setWindowFlag(Qt::Tool);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog->exec();
}

void ColorButton::initStyleOption(QStyleOptionButton* option) const
{
    option->initFrom(this);
    option->state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    option->state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    // Features, text and icon are left empty so that the style draws a bare panel, without a menu
    // arrow even when a menu is attached.
    option->features = QStyleOptionButton::None;
    option->text.clear();
    option->icon = QIcon();
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool hovered = isEnabled() && option.state.testFlag(QStyle::State_MouseOver);
    if (!isFlat())
        painter.drawPrimitive(QStyle::PE_PanelButtonCommand, option);

    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (!isFlat()) {
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) / 2;
        contents.adjust(margin, margin, -margin, -margin);
    }
    // The swatch moves by the style's offset for pressed buttons, so that it follows the panel
    // beneath it.
    if (isChecked() || isDown()) {
        contents.moveLeft(contents.left() + style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this));
        contents.moveTop(contents.top() + style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    const QRect swatch(contents.left() + 1, contents.top() + 1, contents.width() - 2, contents.height() - 2);
    // An unset property converts to 0, which gives square corners.
    const int radius = property("CornerRadius").toInt();

    if (m_color.isValid()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor colour = m_color;
        // The squares go underneath, and the colour is painted over them with its own alpha. With
        // the chessboard off, the branch below makes the colour opaque, so the default transparent
        // colour, black with alpha 0, appears as solid black.
        if (colour.alpha() < 255 && m_chessboardDrawn) {
            QColor dark(Qt::black);
            QColor light(Qt::white);
            if (!isEnabled()) {
                dark = dark.lighter(150);
                light = light.darker(200);
            }
            QPixmap tile(16, 16);
            QPainter tilePainter(&tile);
            // A new pixmap has undefined content, so the four squares of 8 by 8 have to cover the
            // whole tile.
            tilePainter.fillRect(0, 0, 8, 8, dark);
            tilePainter.fillRect(8, 8, 8, 8, dark);
            tilePainter.fillRect(8, 0, 8, 8, light);
            tilePainter.fillRect(0, 8, 8, 8, light);
            tilePainter.end();
            QBrush chessboard(tile);
            // Puts the point where the four squares meet at the middle of the swatch. A centre of
            // (40, 12) gives the origin (32, 4), and the tile's inner corner falls at (32 + 8, 4 +
            // 8).
            const QPoint origin = swatch.center() - QPoint(8, 8);
            chessboard.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
            painter.setBrush(chessboard);
            painter.drawRoundedRect(swatch, radius, radius, Qt::AbsoluteSize);
        } else if (colour.alpha() < 255) {
            colour.setAlpha(255);
        }
        // A factor of 200 halves the brightness and 110 raises it by a tenth. Both keep the alpha,
        // so the squares still show through.
        if (!isEnabled())
            colour = colour.darker(200);
        else if (hovered)
            colour = colour.lighter(110);
        painter.setBrush(colour);
        painter.drawRoundedRect(swatch, radius, radius, Qt::AbsoluteSize);
        painter.restore();
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        focus.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QSize ColorButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = rect();
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).size();
}

QSize ColorButton::minimumSizeHint() const
{
    return sizeHint();
}

} // namespace Ynk::Components

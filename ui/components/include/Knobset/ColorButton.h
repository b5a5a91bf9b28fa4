/*
 * Keeps one QColor in a QPushButton and announces changes to it through colorChanged. The colour,
 * the two alpha flags and the dialog mode are Qt properties, so they can be set by name as well as
 * from C++. The getters read the members directly, and changes go through the setters. Clicks are
 * handled in the private onClicked slot, with m_mode holding which kind of dialog is wanted.
 */
#pragma once
// A push button that shows a colour swatch and lets the user choose the colour in a QColorDialog:
// modal (Dialog), embedded as the button's menu (Popup) or in a tool window (Tool).

#include "Knobset/KnobsetExport.h"

#include <QColor>
#include <QPushButton>

class QStyleOptionButton;

namespace Ynk::Components {

class KNOBSET_EXPORT ColorButton : public QPushButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ColorButton</b> is a button that selects a colour with a <b>QColorDialog</b>.</p>"
                "<ul><li>The alpha channel is optional (<i>alphaChannelEnabled</i>).</li>"
                "<li>Translucent colours are drawn over a chessboard (<i>alphaChannelChessboardDrawn</i>).</li>"
                "<li>The dialog opens in one of three modes (<i>colorDialogMode</i>): Dialog, a modal dialog; "
                "Popup, the dialog as the button's menu, changing the colour live; Tool, a dialog in a tool "
                "window.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ColorButton.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::ColorButton(QColor(255,&nbsp;0,&nbsp;0,&nbsp;128),&nbsp;parent);<br>"
                "button-&gt;setFixedSize(48,&nbsp;24);<br>"
                "button-&gt;setColorDialogMode(Ynk::Components::ColorButton::Popup);<br>"
                "connect(button,&nbsp;&amp;Ynk::Components::ColorButton::colorChanged,&nbsp;view,&nbsp;&amp;View::setColor);<br>")
    Q_PROPERTY(QColor color READ getColor WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool alphaChannelEnabled READ isAlphaChannelEnabled WRITE setAlphaChannelEnabled)
    Q_PROPERTY(bool alphaChannelChessboardDrawn READ isAlphaChannelChessboardDrawn WRITE setDrawAlphaChannelChessboard)
    Q_PROPERTY(ColorDialogMode colorDialogMode READ getColorDialogMode WRITE setColorDialogMode)
public:
    // The values are fixed and Q_ENUM registers their names, so a mode can be written as a number
    // or by name through the property system. Renumbering them would change the meaning of a mode
    // stored as an integer.
    enum ColorDialogMode { Dialog = 0, Popup = 1, Tool = 2 };
    Q_ENUM(ColorDialogMode)

    explicit ColorButton(const QColor& color, QWidget* parent = nullptr);
    explicit ColorButton(QWidget* parent = nullptr);

    // Returns a reference to the member, so a caller that holds on to it sees later changes of the
    // colour. Copy it to keep an old value for comparison.
    const QColor& getColor() const { return m_color; }
    bool isAlphaChannelEnabled() const { return m_alphaChannelEnabled; }
    // The alpha and mode properties have no NOTIFY signal, so observers must read them again after
    // a change.
    void setAlphaChannelEnabled(bool enabled);
    bool isAlphaChannelChessboardDrawn() const { return m_chessboardDrawn; }
    void setDrawAlphaChannelChessboard(bool drawn);
    ColorDialogMode getColorDialogMode() const { return m_mode; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // The argument is a copy, so passing the result of getColor() back in cannot alias m_color
    // while it is being assigned.
    void setColor(QColor color);
    void setColorDialogMode(ColorDialogMode mode);

signals:
    void colorChanged(QColor newColor);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Where QPushButton::initStyleOption is not virtual, this hides it instead of overriding it:
    // the base class's own code keeps calling its own version, and only calls made through
    // ColorButton arrive here.
    void initStyleOption(QStyleOptionButton* option) const;

private slots:
    void onClicked();

private:
    QColor m_color;
    bool m_alphaChannelEnabled = true;
    bool m_chessboardDrawn = true;
    ColorDialogMode m_mode = Dialog;
};

} // namespace Ynk::Components

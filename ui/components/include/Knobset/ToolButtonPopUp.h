/*
 * Makes the pop-up button of the base class usable with a widget of the caller's choice, by
 * opening one of its protected methods to the public.
 */
#pragma once
// A tool button whose instant pop-up menu shows any widget.

#include "Knobset/ToolButtonPopUpBase.h"

namespace Ynk::Components {

class KNOBSET_EXPORT ToolButtonPopUp : public ToolButtonPopUpBase
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ToolButtonPopUp</b> is a <b>QToolButton</b> with an instant pop-up menu and no menu "
                "arrow.<br><i>setMenuWidget</i> sets a widget directly as the menu.</p>")
    Q_CLASSINFO("example_slider",
                "#include&nbsp;&lt;Knobset/ToolButtonPopUp.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::ToolButtonPopUp(toolBar);<br>"
                "auto*&nbsp;slider&nbsp;=&nbsp;new&nbsp;QSlider(Qt::Vertical);<br>"
                "button-&gt;setMenuWidget(slider);<br>"
                "toolBar-&gt;addWidget(button);<br>")
public:
    explicit ToolButtonPopUp(QWidget* parent = nullptr);

    // Protected in ToolButtonPopUpBase and public here, so the call needs a pointer to this class
    // and not just to the base.
    void setMenuWidget(QWidget* widget) override;
};

} // namespace Ynk::Components

/*
 * Provides a push button and a tool button whose constructors preset the circular look. Neither
 * class adds members or overrides, so painting and state stay with PushButton and ToolButton.
 */
#pragma once
// Push and tool buttons with a circular border.

#include "Knobset/PushButton.h"
#include "Knobset/ToolButton.h"

namespace Ynk::Components {

// The inherited setCircular remains public, so the look can still be changed after construction.
class KNOBSET_EXPORT PushButtonCircular : public PushButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>PushButtonCircular</b> is a <b>QPushButton</b> with a circular border.<br>"
                "Give the button a square size.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/PushButtonCircular.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::PushButtonCircular(parent);<br>"
                "button-&gt;setFixedSize(32,&nbsp;32);<br>")
public:
    // The look flags of PushButton's constructors are not offered here; use the inherited setters
    // to combine circular with another look.
    PushButtonCircular(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit PushButtonCircular(const QString& text, QWidget* parent = nullptr);
    explicit PushButtonCircular(QWidget* parent = nullptr);
};

// The border follows the button's shape: 32 by 32 can give a circle, whereas a wide text button
// cannot.
class KNOBSET_EXPORT ToolButtonCircular : public ToolButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ToolButtonCircular</b> is a <b>QToolButton</b> with a circular border.<br>"
                "Give the button a square size.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ToolButtonCircular.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::ToolButtonCircular(parent);<br>"
                "button-&gt;setFixedSize(32,&nbsp;32);<br>")
public:
    explicit ToolButtonCircular(QWidget* parent = nullptr);
};

} // namespace Ynk::Components

/*
 * Provides a push button and a tool button whose constructors preset the highlighted look. The
 * classes hold no state of their own: the look flag belongs to the base classes, and whether it
 * shows depends on the checked state that QAbstractButton keeps.
 */
#pragma once
// Push and tool buttons that look highlighted when checked.

#include "Knobset/PushButton.h"
#include "Knobset/ToolButton.h"

namespace Ynk::Components {

class KNOBSET_EXPORT PushButtonHighlighted : public PushButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>PushButtonHighlighted</b> is a <b>QPushButton</b> that looks highlighted when it is "
                "checked.<br>It is meant for checkable buttons that switch a mode on.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/PushButtonHighlighted.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::PushButtonHighlighted(\"Live\",&nbsp;parent);<br>"
                "button-&gt;setCheckable(true);<br>")
public:
    // Buttons are not checkable by default, and setChecked(true) has no effect on such a button,
    // so the highlight cannot appear before setCheckable(true).
    PushButtonHighlighted(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit PushButtonHighlighted(const QString& text, QWidget* parent = nullptr);
    explicit PushButtonHighlighted(QWidget* parent = nullptr);
};

class KNOBSET_EXPORT ToolButtonHighlighted : public ToolButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ToolButtonHighlighted</b> is a <b>QToolButton</b> that looks highlighted when it is "
                "checked.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ToolButtonHighlighted.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::ToolButtonHighlighted(parent);<br>"
                "button-&gt;setCheckable(true);<br>"
                "button-&gt;setIcon(QIcon::fromTheme(\"action.play\"));<br>")
public:
    // If the button gets its behaviour from setDefaultAction, QToolButton takes the checkable and
    // checked states from the action, so make the action checkable.
    explicit ToolButtonHighlighted(QWidget* parent = nullptr);
};

} // namespace Ynk::Components

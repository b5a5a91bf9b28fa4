/*
 * Gives a tool button the interface of a button group, beside a pointer to the ButtonGroupWidget
 * that its menu holds. The menu is supplied by overriding a virtual method of the base class.
 */
#pragma once
// A tool button whose instant pop-up menu holds a ButtonGroupWidget; in an exclusive group the tool
// button takes the icon, text and tool tip of the toggled button.

#include "Knobset/ToolButtonPopUpBase.h"

#include <QList>

// A forward declaration is enough, since this header only handles pointers to the class, also
// inside the QList.
class QAbstractButton;

namespace Ynk::Components {

class ButtonGroupWidget;

class KNOBSET_EXPORT ToolButtonGroupPopUp : public ToolButtonPopUpBase
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ToolButtonGroupPopUp</b> is a <b>QToolButton</b> with an instant pop-up menu and no "
                "menu arrow, whose menu holds a <b>ButtonGroupWidget</b>.<br>When the group is <i>exclusive</i> "
                "the tool button takes the icon, text and tool tip of the toggled button.</p>")
    Q_CLASSINFO("example_experiment_button_group",
                "#include&nbsp;&lt;Knobset/ToolButtonGroupPopUp.h&gt;<br><br>"
                "auto*&nbsp;tools&nbsp;=&nbsp;new&nbsp;Ynk::Components::ToolButtonGroupPopUp(toolBar);<br>"
                "tools-&gt;setExclusive(true);<br>"
                "tools-&gt;addButton(new&nbsp;QToolButton);<br>"
                "tools-&gt;addButton(new&nbsp;QToolButton);<br>"
                "toolBar-&gt;addWidget(tools);<br>")
public:
    explicit ToolButtonGroupPopUp(QWidget* parent = nullptr);

    void addButton(QAbstractButton* button);
    void removeButton(QAbstractButton* button);
    void setButtons(const QList<QAbstractButton*>& buttons);
    QAbstractButton* getButton(int index) const;
    QList<QAbstractButton*> getButtons() const;
    QAbstractButton* getCheckedButton() const;
    bool isExclusive() const;
    void setExclusive(bool exclusive);

private:
    // Overrides the virtual hook of ToolButtonPopUpBase. Being private here does not stop a call
    // made through the base class from reaching it.
    QMenu* createMenuInstance() override;

    // Has no default value, so the constructor has to set it before anything reads it.
    ButtonGroupWidget* m_group;
};

} // namespace Ynk::Components

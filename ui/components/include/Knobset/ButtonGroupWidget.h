/*
 * A framed strip of buttons is built from two cooperating objects: m_group, a QButtonGroup,
 * handles the choice, and m_layout, a QBoxLayout, handles the placing. A button therefore has to
 * enter and leave both together, or it would be clickable without belonging to the choice, or the
 * reverse. Callers fill the widget with setButtons() or addButton(), then follow the four button
 * signals, which pass the button itself and not an id. Orientation and workflow are kept as fields
 * and start as horizontal and off.
 */
#pragma once
// A row or column of buttons in one rounded frame with separators between neighbours, grouped in a
// QButtonGroup so that they can act as one exclusive choice; in workflow mode short link lines
// replace the separators.

#include "Knobset/KnobsetExport.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QBoxLayout;

namespace Ynk::Components {

// None of the three properties has a NOTIFY signal, so code that depends on one has to be told of
// a change by whoever makes it.
class KNOBSET_EXPORT ButtonGroupWidget : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonGroupWidget</b> groups buttons in one frame.</p>"
                "<ul><li>Buttons are grouped horizontally by default (<i>orientation</i>).</li>"
                "<li>An <i>exclusive</i> group makes all buttons checkable and switches off all checkable "
                "buttons but the clicked one.</li>"
                "<li>A <i>workflow</i> group only changes the rendering towards a workflow representation.</li>"
                "<li>A group is not exclusive by default.</li></ul>")
    Q_CLASSINFO("example_cut_copy_paste",
                "#include&nbsp;&lt;Knobset/ButtonGroupWidget.h&gt;<br><br>"
                "auto*&nbsp;group&nbsp;=&nbsp;new&nbsp;Ynk::Components::ButtonGroupWidget(parent);<br>"
                "group-&gt;setButtons({new&nbsp;QToolButton,&nbsp;new&nbsp;QToolButton,&nbsp;new&nbsp;QToolButton});<br>"
                "group-&gt;getButton(0)-&gt;setIcon(QIcon::fromTheme(\"action.cut\"));<br>")
    Q_CLASSINFO("example_priority",
                "#include&nbsp;&lt;Knobset/ButtonGroupWidget.h&gt;<br>"
                "#include&nbsp;&lt;Knobset/ButtonPrimary.h&gt;<br><br>"
                "auto*&nbsp;group&nbsp;=&nbsp;new&nbsp;Ynk::Components::ButtonGroupWidget(parent);<br>"
                "group-&gt;addButton(new&nbsp;Ynk::Components::ButtonPrimary);<br>"
                "group-&gt;addButton(new&nbsp;Ynk::Components::ButtonSecondary);<br>")
    Q_CLASSINFO("example_workflow",
                "#include&nbsp;&lt;Knobset/ButtonGroupWidget.h&gt;<br><br>"
                "auto*&nbsp;steps&nbsp;=&nbsp;new&nbsp;Ynk::Components::ButtonGroupWidget(parent);<br>"
                "steps-&gt;setExclusive(true);<br>"
                "steps-&gt;setWorkflow(true);<br>"
                "steps-&gt;setButtons({new&nbsp;QPushButton(\"Load\"),&nbsp;new&nbsp;QPushButton(\"Align\")});<br>")
    Q_PROPERTY(Qt::Orientation orientation READ getOrientation WRITE setOrientation)
    Q_PROPERTY(bool exclusive READ isExclusive WRITE setExclusive)
    Q_PROPERTY(bool workflow READ isWorkflow WRITE setWorkflow)
public:
    explicit ButtonGroupWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The reference points at the member itself: it follows later setOrientation() calls and must
    // not outlive the widget. Copy the value to compare before and after.
    const Qt::Orientation& getOrientation() const { return m_orientation; }
    void setOrientation(const Qt::Orientation& orientation);
    // Orientation and workflow are read from a field, but exclusivity has none here, so do not
    // look for a cached flag to update.
    bool isExclusive() const;
    void setExclusive(bool exclusive);
    bool isWorkflow() const { return m_workflow; }
    void setWorkflow(bool workflow);

    void addButton(QAbstractButton* button);
    void removeButton(QAbstractButton* button);
    void setButtons(const QList<QAbstractButton*>& buttons);
    QAbstractButton* getButton(int index) const;
    QList<QAbstractButton*> getButtons() const;
    // One pointer describes the whole choice only in an exclusive group. Otherwise several buttons
    // may be checked at once, and getButtons() has to be walked to find them.
    QAbstractButton* getCheckedButton() const;

    // Qt calls this only for objects on which the filter was installed. Returning true would keep
    // the event from the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void buttonClicked(QAbstractButton* button);
    void buttonPressed(QAbstractButton* button);
    void buttonReleased(QAbstractButton* button);
    void buttonToggled(QAbstractButton* button, bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    // Takes no argument, so it has to work out the visible buttons from the widget's own state.
    void updateButtonVisibleIndex();

private:
    int baseSpacing() const;
    void makeLayout();

    // Has no default value, unlike m_layout, so the constructor must set it before anything uses
    // the group.
    QButtonGroup* m_group;
    Qt::Orientation m_orientation = Qt::Horizontal;
    bool m_workflow = false;
    // QBoxLayout is the common base of the horizontal and vertical layouts, so one pointer serves
    // both orientations.
    QBoxLayout* m_layout = nullptr;
};

} // namespace Ynk::Components

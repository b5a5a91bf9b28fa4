/*
 * Declares a QCheckBox subclass that adds one setting of its own, the label alignment, exposed as
 * a Qt property with a getter, a slot and a change signal.
 */
#pragma once
// A check box drawn as an on/off switch ("switch" = true).

#include "Knobset/KnobsetExport.h"

#include <QCheckBox>

namespace Ynk::Components {

class KNOBSET_EXPORT SwitchCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>SwitchCheckBox</b> is a <b>QCheckBox</b> drawn as an on/off switch.</p>"
                "<ul><li>With the layout direction right-to-left its indicator comes after its label.</li>"
                "<li>The label's alignment is <i>textAlignment</i>: <i>Qt::AlignLeft</i> (default), "
                "<i>Qt::AlignRight</i> or <i>Qt::AlignHCenter</i>.</li>"
                "<li>Do not make it partially checked.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/SwitchCheckBox.h&gt;<br><br>"
                "auto*&nbsp;toggle&nbsp;=&nbsp;new&nbsp;Ynk::Components::SwitchCheckBox(\"Auto&nbsp;focus\",&nbsp;parent);<br>"
                "toggle-&gt;setTextAlignment(Qt::AlignRight);<br>")
    Q_PROPERTY(int textAlignment READ getTextAlignment WRITE setTextAlignment NOTIFY textAlignmentChanged)
public:
    explicit SwitchCheckBox(const QString& text, QWidget* parent = nullptr);
    explicit SwitchCheckBox(QWidget* parent = nullptr);

    // The cast turns the stored int back into the enum and checks nothing, so the result names a
    // real flag only if the stored value does.
    Qt::AlignmentFlag getTextAlignment() const { return static_cast<Qt::AlignmentFlag>(m_textAlignment); }

public slots:
    // Takes an int because that is the type of the textAlignment property, while the getter and
    // the change signal use Qt::AlignmentFlag.
    void setTextAlignment(int alignment);

signals:
    void textAlignmentChanged(Qt::AlignmentFlag textAlignment);

protected:
    void commonInit();

private:
    int m_textAlignment = Qt::AlignLeft;
};

} // namespace Ynk::Components

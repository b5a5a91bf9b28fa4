/*
 * Gives QLineEdit an error flag and a message that callers set through slots or properties and
 * observe through two signals. The class does not judge the text itself: it declares no validator
 * and no rule, so whoever checks the input must raise the flag and lower it again.
 */
#pragma once
// A line edit with an error state; without a frame it draws its own error flag.

#include "Knobset/KnobsetExport.h"

#include <QLineEdit>

namespace Ynk::Components {

class KNOBSET_EXPORT ErrorLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>An <b>ErrorLineEdit</b> is a <b>QLineEdit</b> with an error state (<i>errorState</i>).<br>"
                "In the error state it is outlined in red and shows a small indicator; the <i>errorMessage</i> "
                "appears as a tool tip over the indicator.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ErrorLineEdit.h&gt;<br><br>"
                "auto*&nbsp;input&nbsp;=&nbsp;new&nbsp;Ynk::Components::ErrorLineEdit(parent);<br>"
                "input-&gt;setErrorMessage(\"Not a number\");<br>"
                "input-&gt;setErrorState(true);<br>")
    Q_PROPERTY(bool errorState READ getErrorState WRITE setErrorState NOTIFY errorStateChanged)
    Q_PROPERTY(QString errorMessage READ getErrorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
public:
    explicit ErrorLineEdit(const QString& contents, QWidget* parent = nullptr);
    explicit ErrorLineEdit(QWidget* parent = nullptr);

    bool getErrorState() const { return m_errorState; }
    // The reference is to the member and follows later changes; copy it if the old message is
    // needed.
    const QString& getErrorMessage() const { return m_errorMessage; }

public slots:
    void setErrorState(bool state);
    void setErrorMessage(const QString& message);

signals:
    void errorStateChanged(bool state);
    void errorMessageChanged(const QString& message);

protected:
    // QLineEdit does work of its own in event(), such as claiming editing keys from shortcuts, so
    // events that are not consumed here need to reach the base class.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_errorState = false;
    QString m_errorMessage;
};

} // namespace Ynk::Components

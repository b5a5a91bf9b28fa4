/*
 * Adds an error flag and a message to QCheckBox, each with a getter, a slot and a change signal,
 * so validation code can drive them by connection or by property. The two are stored apart, and
 * the class example sets the message first and then raises the flag. The event and paintEvent
 * overrides are where this state meets Qt's tool tip requests and drawing.
 */
#pragma once
// A check box with an error state and its message as a tool tip over the indicator.

#include "Knobset/KnobsetExport.h"

#include <QCheckBox>

namespace Ynk::Components {

class KNOBSET_EXPORT ErrorCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>An <b>ErrorCheckBox</b> is a <b>QCheckBox</b> with an error state (<i>errorState</i>).<br>"
                "In the error state it is outlined in red and shows a small indicator; the <i>errorMessage</i> "
                "appears as a tool tip over the indicator.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ErrorCheckBox.h&gt;<br><br>"
                "auto*&nbsp;input&nbsp;=&nbsp;new&nbsp;Ynk::Components::ErrorCheckBox(parent);<br>"
                "input-&gt;setErrorMessage(\"Accept the terms first\");<br>"
                "input-&gt;setErrorState(true);<br>")
    Q_PROPERTY(bool errorState READ getErrorState WRITE setErrorState NOTIFY errorStateChanged)
    Q_PROPERTY(QString errorMessage READ getErrorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
public:
    explicit ErrorCheckBox(const QString& text, QWidget* parent = nullptr);
    explicit ErrorCheckBox(QWidget* parent = nullptr);

    bool getErrorState() const { return m_errorState; }
    const QString& getErrorMessage() const { return m_errorMessage; }

public slots:
    void setErrorState(bool state);
    void setErrorMessage(const QString& message);

signals:
    void errorStateChanged(bool state);
    void errorMessageChanged(const QString& message);

protected:
    // QWidget has no separate handler for tool tips; their requests arrive here as general events.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_errorState = false;
    QString m_errorMessage;
    // Starts as a null rectangle, which contains no point, so a hit test made before it is first
    // assigned finds nothing.
    QRect m_zone;
};

} // namespace Ynk::Components

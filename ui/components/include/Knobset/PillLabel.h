/*
 * Paints a text on a coloured pill from two stored values, the text and the pill colour, each with
 * a change signal. The text colour has neither a member nor a property, so it cannot be set by
 * callers and has to follow from the pill colour.
 */
#pragma once
// A short text in a coloured pill, with a text colour that stays readable on the pill.

#include "Knobset/KnobsetExport.h"

#include <QColor>
#include <QWidget>

namespace Ynk::Components {

class KNOBSET_EXPORT PillLabel : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>PillLabel</b> shows a short <i>text</i> in a pill of the colour <i>pillColor</i>, such "
                "as a &quot;new&quot; badge.<br>The text is dark on light pills and light on dark ones.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/PillLabel.h&gt;<br><br>"
                "auto*&nbsp;pill&nbsp;=&nbsp;new&nbsp;Ynk::Components::PillLabel(parent);<br>"
                "pill-&gt;setText(\"NEW\");<br>"
                "pill-&gt;setPillColor(QColor(\"#2E7D32\"));<br>")
    Q_PROPERTY(QString text READ getText WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor pillColor READ getPillColor WRITE setPillColor NOTIFY pillColorChanged)
public:
    explicit PillLabel(QWidget* parent = nullptr);

    QString getText() const { return m_text; }
    void setText(const QString& text);
    QColor getPillColor() const { return m_pillColor; }
    void setPillColor(const QColor& colour);

    // Layouts cache size hints, so a longer text gets more room only after updateGeometry() has
    // told the parent layout to ask again.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void pillColorChanged(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    // A default QColor is invalid, so this holds no usable colour until one is assigned.
    QColor m_pillColor;
};

} // namespace Ynk::Components

/*
 * Adds a blinking mode to a push button and a tool button. The classes share no widget base below
 * QAbstractButton, so each declares the same flag, counter, timer pointer and slots.
 * KnobsetBlinkSteps is a friend of both, which lets one set of steps work on the private members
 * of either class. Callers use setBlinking and blinkingChanged; blink and stopBlink are protected.
 */
#pragma once
// Push and tool buttons with an intermediate state in which they blink between their checked and
// unchecked looks every 500 ms (dynamic properties "blink_checked" and "blink_unchecked").

#include "Knobset/PushButton.h"
#include "Knobset/ToolButton.h"

namespace Ynk::Components {

namespace Detail {
class KnobsetTimer;
}
// Declared in this namespace before the classes, so that both friend declarations name this one
// type. Its definition is not needed to use the buttons.
struct KnobsetBlinkSteps;

class KNOBSET_EXPORT PushButtonBlink : public PushButton
{
    Q_OBJECT
    Q_CLASSINFO("description",
                "<p>A <b>PushButtonBlink</b> is a <b>QPushButton</b> with an intermediate state in which it "
                "blinks between its checked and unchecked looks.<br>It blinks from construction until "
                "<i>blinking</i> is set to false.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/PushButtonBlink.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::PushButtonBlink(\"Acquire\",&nbsp;parent);<br>"
                "connect(camera,&nbsp;&amp;Camera::ready,&nbsp;button,&nbsp;[button]&nbsp;{&nbsp;button-&gt;setBlinking(false);&nbsp;});<br>")
    Q_PROPERTY(bool blinking READ isBlinking WRITE setBlinking NOTIFY blinkingChanged)
public:
    PushButtonBlink(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit PushButtonBlink(const QString& text, QWidget* parent = nullptr);
    explicit PushButtonBlink(QWidget* parent = nullptr);

    bool isBlinking() const { return m_blinking; }

public slots:
    void setBlinking(bool blinking);

signals:
    void blinkingChanged(bool blinking);

protected slots:
    // Takes no arguments, which lets a timer's timeout signal connect to it directly.
    void blink();
    void stopBlink();
    // Still an ordinary virtual override, although it stands among the slots; that section only
    // makes it callable through the meta-object as well.
    void changeEvent(QEvent* event) override;

protected:
    // Gives the three constructors one place for common setup. ToolButtonBlink has a single
    // constructor and declares no such function.
    void init();

private:
    friend struct KnobsetBlinkSteps;
    // Starts false even though the button blinks from construction, so the first switch to true is
    // a real change of state.
    bool m_blinking = false;
    int m_phase = 1;
    Detail::KnobsetTimer* m_timer = nullptr;
};

class KNOBSET_EXPORT ToolButtonBlink : public ToolButton
{
    Q_OBJECT
    Q_CLASSINFO("description",
                "<p>A <b>ToolButtonBlink</b> is a <b>QToolButton</b> with an intermediate state in which it "
                "blinks between its checked and unchecked looks.<br>It blinks from construction until "
                "<i>blinking</i> is set to false.</p>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ToolButtonBlink.h&gt;<br><br>"
                "auto*&nbsp;button&nbsp;=&nbsp;new&nbsp;Ynk::Components::ToolButtonBlink(parent);<br>"
                "button-&gt;setIcon(QIcon::fromTheme(\"action.play\"));<br>")
    Q_PROPERTY(bool blinking READ isBlinking WRITE setBlinking NOTIFY blinkingChanged)
public:
    // As in QToolButton, there is no constructor for text or icon; set them afterwards.
    explicit ToolButtonBlink(QWidget* parent = nullptr);

    bool isBlinking() const { return m_blinking; }

public slots:
    void setBlinking(bool blinking);

signals:
    void blinkingChanged(bool blinking);

protected slots:
    void blink();
    void stopBlink();
    void changeEvent(QEvent* event) override;

private:
    friend struct KnobsetBlinkSteps;
    // Must stay in step with the same three members in PushButtonBlink, since the shared friend
    // refers to them by name.
    bool m_blinking = false;
    int m_phase = 1;
    Detail::KnobsetTimer* m_timer = nullptr;
};

} // namespace Ynk::Components

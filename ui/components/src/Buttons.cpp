// The flag buttons, the highlighted, circular and Lumivo buttons and the blink buttons.
#include "Knobset/ButtonBase.h"
#include "Knobset/PushButton.h"
#include "Knobset/PushButtonBlink.h"
#include "Knobset/PushButtonCircular.h"
#include "Knobset/PushButtonHighlighted.h"
#include "Knobset/PushButtonLumivo.h"
#include "Knobset/ToolButton.h"

#include "KnobsetTimer.h"

#include <QEvent>
#include <QStyle>
#include <QVariant>

namespace Ynk::Components {

namespace {
// Time between two changes of look, so a full cycle of both looks takes 1000 ms.
constexpr int kBlinkIntervalMs = 500;

// Lets the style and any style sheet see changed dynamic properties.
void repolishKnobsetWidget(QWidget* widget)
{
    // Rules that match on properties are evaluated when a widget is polished, so a changed
    // property shows only after this pair of calls.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
} // namespace

// Only stores the four flags. It is no QObject, so the signals and the repaint on a change come
// from the button classes that inherit it.
ButtonBase::ButtonBase(bool outline, bool highlighted, bool circular, bool frameless)
    : m_outline(outline), m_highlighted(highlighted), m_circular(circular), m_frameless(frameless)
{
}

// --- PushButton / ToolButton ------------------------------------------------------------------

PushButton::PushButton(const QIcon& icon, const QString& text, QWidget* parent, bool outline, bool highlighted,
                       bool circular, bool frameless)
    : QPushButton(icon, text, parent), ButtonBase(outline, highlighted, circular, frameless)
{
}

PushButton::PushButton(const QString& text, QWidget* parent, bool outline, bool highlighted, bool circular,
                       bool frameless)
    : QPushButton(text, parent), ButtonBase(outline, highlighted, circular, frameless)
{
}

PushButton::PushButton(QWidget* parent, bool outline, bool highlighted, bool circular, bool frameless)
    : QPushButton(parent), ButtonBase(outline, highlighted, circular, frameless)
{
}

// One flag setter for both button kinds: store, repaint and notify only on a change.
template <typename Button, typename Signal>
static void setKnobsetButtonFlag(Button* button, bool& flag, bool value, Signal signal)
{
    // Stopping on an equal value also ends the loop when two buttons are connected to each other's
    // change signals.
    if (flag == value)
        return;
    // Stored before the signal goes out, so a slot that reads the flag sees the new value.
    flag = value;
    button->update();
    emit(button->*signal)(value);
}

// Passes the inherited flag by reference together with its own signal, which lets one template
// serve every setter of both button classes.
void PushButton::setOutline(bool outline)
{
    setKnobsetButtonFlag(this, m_outline, outline, &PushButton::outlineChanged);
}

void PushButton::setHighlighted(bool highlighted)
{
    setKnobsetButtonFlag(this, m_highlighted, highlighted, &PushButton::highlightedChanged);
}

void PushButton::setCircular(bool circular)
{
    setKnobsetButtonFlag(this, m_circular, circular, &PushButton::circularChanged);
}

void PushButton::setFrameless(bool frameless)
{
    setKnobsetButtonFlag(this, m_frameless, frameless, &PushButton::framelessChanged);
}

// Takes the flags in the same order as PushButton: outline, highlighted, circular, frameless. All
// are bools, so a swapped pair would still compile.
ToolButton::ToolButton(QWidget* parent, bool outline, bool highlighted, bool circular, bool frameless)
    : QToolButton(parent), ButtonBase(outline, highlighted, circular, frameless)
{
}

void ToolButton::setOutline(bool outline)
{
    setKnobsetButtonFlag(this, m_outline, outline, &ToolButton::outlineChanged);
}

void ToolButton::setHighlighted(bool highlighted)
{
    setKnobsetButtonFlag(this, m_highlighted, highlighted, &ToolButton::highlightedChanged);
}

void ToolButton::setCircular(bool circular)
{
    setKnobsetButtonFlag(this, m_circular, circular, &ToolButton::circularChanged);
}

void ToolButton::setFrameless(bool frameless)
{
    setKnobsetButtonFlag(this, m_frameless, frameless, &ToolButton::framelessChanged);
}

// --- Highlighted and circular -----------------------------------------------------------------

PushButtonHighlighted::PushButtonHighlighted(const QIcon& icon, const QString& text, QWidget* parent)
    : PushButton(icon, text, parent, false, true, false, false)
{
}

// The second of the four flags is the one switched on; it is a starting value, and setHighlighted
// can still change it.
PushButtonHighlighted::PushButtonHighlighted(const QString& text, QWidget* parent)
    : PushButton(text, parent, false, true, false, false)
{
}

PushButtonHighlighted::PushButtonHighlighted(QWidget* parent)
    : PushButton(tr("PushButtonHighlighted"), parent, false, true, false, false)
{
}

// QToolButton has no constructor that takes a text, so the label is set in the body.
ToolButtonHighlighted::ToolButtonHighlighted(QWidget* parent) : ToolButton(parent, false, true, false, false)
{
    setText(tr("..."));
}

PushButtonCircular::PushButtonCircular(const QIcon& icon, const QString& text, QWidget* parent)
    : PushButton(icon, text, parent, false, false, true, false)
{
}

// Here the third flag, circular, is on and the other three are off.
PushButtonCircular::PushButtonCircular(const QString& text, QWidget* parent)
    : PushButton(text, parent, false, false, true, false)
{
}

PushButtonCircular::PushButtonCircular(QWidget* parent)
    : PushButton(tr("PushButtonCircular"), parent, false, false, true, false)
{
}

ToolButtonCircular::ToolButtonCircular(QWidget* parent) : ToolButton(parent, false, false, true, false)
{
    setText(tr("ToolButtonCircular"));
}

// --- Lumivo -----------------------------------------------------------------------------------

PushButtonLumivo::PushButtonLumivo(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
    setProperty("ButtonType", QStringLiteral("Lumivo"));
}

// Derives straight from QPushButton, so it has none of the ButtonBase flags or their setters; its
// look hangs on the ButtonType property alone.
PushButtonLumivo::PushButtonLumivo(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setProperty("ButtonType", QStringLiteral("Lumivo"));
}

PushButtonLumivo::PushButtonLumivo(QWidget* parent) : QPushButton(parent)
{
    setProperty("ButtonType", QStringLiteral("Lumivo"));
}

void PushButtonLumivo::commonInit()
{
    setProperty("ButtonType", QStringLiteral("Lumivo"));
}

// The tool button counterpart shares the property value, so one property selector can match both
// classes.
ToolButtonLumivo::ToolButtonLumivo(QWidget* parent) : QToolButton(parent)
{
    setProperty("ButtonType", QStringLiteral("Lumivo"));
}

void ToolButtonLumivo::commonInit()
{
    setProperty("ButtonType", QStringLiteral("Lumivo"));
}

// --- Blinking ---------------------------------------------------------------------------------
// Both blink buttons share these steps; the button keeps its own state.

struct KnobsetBlinkSteps
{
    // Must run before the other steps, as they use the timer without a null check. It takes the
    // pointer and the flag by reference, because it sets the members of the button itself.
    // Blinking is thus on from construction.
    template <typename Button>
    static void start(Button* button, Detail::KnobsetTimer*& timer, bool& blinking)
    {
        timer = new Detail::KnobsetTimer(button);
        blinking = true;
        timer->start(kBlinkIntervalMs);
        emit button->blinkingChanged(true);
        QObject::connect(timer, &Detail::KnobsetTimer::timeout, button, &Button::blink);
    }

    // The phase names the look to show next: 0 sets blink_checked and moves to 1, 1 sets
    // blink_unchecked and moves back to 0. The two properties are always written as opposites, so
    // a style never sees both true.
    static void blink(QWidget* button, int& phase)
    {
        if (phase == 0) {
            button->setProperty("blink_checked", true);
            button->setProperty("blink_unchecked", false);
            phase = 1;
        } else {
            button->setProperty("blink_checked", false);
            button->setProperty("blink_unchecked", true);
            phase = 0;
        }
        repolishKnobsetWidget(button);
    }

    // Leaves the blinking flag and the phase alone; that is how enabledChanged can tell later
    // whether to resume.
    static void stop(QWidget* button, Detail::KnobsetTimer* timer)
    {
        timer->stop();
        repolishKnobsetWidget(button);
    }

    // Nothing happens when the value is unchanged, so a running timer is not restarted. The signal
    // comes last, after the timer has been started or stopped.
    template <typename Button>
    static void setBlinking(Button* button, Detail::KnobsetTimer* timer, bool& blinking, bool value)
    {
        if (blinking == value)
            return;
        blinking = value;
        if (value)
            timer->start(kBlinkIntervalMs);
        else
            button->stopBlink();
        emit button->blinkingChanged(value);
    }

    template <typename Button>
    static void enabledChanged(Button* button, Detail::KnobsetTimer* timer, bool blinking, int& phase)
    {
        // A disabled button pauses in the unchecked look, but its blinking flag stays set.
        if (!button->isEnabled()) {
            button->stopBlink();
            button->setProperty("blink_checked", false);
            button->setProperty("blink_unchecked", true);
            // With phase 1 the first tick after enabling writes the unchecked look once more, and
            // the checked look follows on the second, after 1000 ms.
            phase = 1;
        } else if (blinking) {
            timer->start(kBlinkIntervalMs);
        }
    }
};

PushButtonBlink::PushButtonBlink(const QIcon& icon, const QString& text, QWidget* parent)
    : PushButton(icon, text, parent, false, true, false, false)
{
    // Runs after the PushButton constructor. Virtual calls made during that constructor do not
    // reach this class, so changeEvent below cannot meet a timer that is not yet created.
    init();
}

PushButtonBlink::PushButtonBlink(const QString& text, QWidget* parent)
    : PushButton(text, parent, false, true, false, false)
{
    init();
}

PushButtonBlink::PushButtonBlink(QWidget* parent) : PushButton(tr("PushButtonBlink"), parent, false, true, false, false)
{
    init();
}

void PushButtonBlink::init()
{
    KnobsetBlinkSteps::start(this, m_timer, m_blinking);
}

void PushButtonBlink::setBlinking(bool blinking)
{
    KnobsetBlinkSteps::setBlinking(this, m_timer, m_blinking, blinking);
}

// Runs on each timeout of the timer. The phase is passed by reference and so is kept from one tick
// to the next.
void PushButtonBlink::blink()
{
    KnobsetBlinkSteps::blink(this, m_phase);
}

// Called by the shared steps when blinking is switched off and when the button is disabled.
void PushButtonBlink::stopBlink()
{
    KnobsetBlinkSteps::stop(this, m_timer);
}

void PushButtonBlink::changeEvent(QEvent* event)
{
    // The widget already reports its new enabled state when this event arrives, so the shared step
    // can ask isEnabled. Every event then goes on to the base class.
    if (event->type() == QEvent::EnabledChange)
        KnobsetBlinkSteps::enabledChanged(this, m_timer, m_blinking, m_phase);
    PushButton::changeEvent(event);
}

// With a single constructor there is no need for a separate init; the timer is created right here.
ToolButtonBlink::ToolButtonBlink(QWidget* parent) : ToolButton(parent, false, true, false, false)
{
    KnobsetBlinkSteps::start(this, m_timer, m_blinking);
}

void ToolButtonBlink::setBlinking(bool blinking)
{
    KnobsetBlinkSteps::setBlinking(this, m_timer, m_blinking, blinking);
}

void ToolButtonBlink::blink()
{
    KnobsetBlinkSteps::blink(this, m_phase);
}

void ToolButtonBlink::stopBlink()
{
    KnobsetBlinkSteps::stop(this, m_timer);
}

// Mirrors PushButtonBlink, so a change to the pause and resume rules belongs in KnobsetBlinkSteps,
// where it reaches both classes.
void ToolButtonBlink::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        KnobsetBlinkSteps::enabledChanged(this, m_timer, m_blinking, m_phase);
    ToolButton::changeEvent(event);
}

} // namespace Ynk::Components

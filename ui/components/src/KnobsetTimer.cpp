/*
 * Runs timeouts either on a real QTimer or on a clock that is advanced by hand. start() makes the
 * choice each time: with a manual clock installed, the timer stores a due time and joins that
 * clock's list, otherwise it creates a QTimer on first use and forwards its signal. advance() then
 * picks the earliest entry, moves the time to it and fires it, until nothing more is due. The
 * clock holds plain pointers, so a timer takes itself off the list when it is stopped or
 * destroyed.
 */
#include "KnobsetTimer.h"

#include <QVariant>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace Ynk::Components::Detail {

namespace {
ManualClock* g_knobsetManualClock = nullptr;
} // namespace

struct ManualClock::State
{
    std::int64_t now = 0;
    std::uint64_t sequence = 0;
    std::vector<KnobsetTimer*> timers;
};

KnobsetTimer::KnobsetTimer(QObject* parent) : QObject(parent) {}

KnobsetTimer::~KnobsetTimer()
{
    if (ManualClock* clock = ManualClock::installed())
        clock->remove(this);
}

void KnobsetTimer::setInterval(int milliseconds)
{
    m_interval = std::max(0, milliseconds);
    if (m_timer != nullptr)
        m_timer->setInterval(m_interval);
}

int KnobsetTimer::interval() const
{
    return m_interval;
}

void KnobsetTimer::setSingleShot(bool singleShot)
{
    m_singleShot = singleShot;
    if (m_timer != nullptr)
        m_timer->setSingleShot(singleShot);
}

bool KnobsetTimer::isSingleShot() const
{
    return m_singleShot;
}

bool KnobsetTimer::isActive() const
{
    return m_timer != nullptr ? m_timer->isActive() : m_active;
}

void KnobsetTimer::start(int milliseconds)
{
    setInterval(milliseconds);
    start();
}

void KnobsetTimer::start()
{
    if (ManualClock* clock = ManualClock::installed()) {
        if (m_timer != nullptr)
            m_timer->stop();
        m_active = true;
        // The due time is absolute: at now 500 with an interval of 200 the timer is due at 700.
        m_due = clock->now() + m_interval;
        clock->add(this);
        return;
    }
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &KnobsetTimer::timeout);
    }
    m_timer->setSingleShot(m_singleShot);
    m_timer->start(m_interval);
}

void KnobsetTimer::stop()
{
    m_active = false;
    if (m_timer != nullptr)
        m_timer->stop();
    if (ManualClock* clock = ManualClock::installed())
        clock->remove(this);
}

void KnobsetTimer::fire()
{
    emit timeout();
}

void KnobsetTimer::singleShot(int milliseconds, QObject* context, std::function<void()> slot)
{
    auto* timer = new KnobsetTimer(context);
    timer->setSingleShot(true);
    connect(timer, &KnobsetTimer::timeout, timer, [timer, slot = std::move(slot)]() {
        // Deletion waits for the event loop, so the lambda and the slot it holds outlive the call
        // below.
        timer->deleteLater();
        slot();
    });
    timer->start(milliseconds);
}

ManualClock::ManualClock() : m_state(std::make_unique<State>())
{
    g_knobsetManualClock = this;
}

ManualClock::~ManualClock()
{
    // Timers may outlive the clock, so they must not go on reporting themselves as active.
    for (KnobsetTimer* timer : m_state->timers)
        timer->m_active = false;
    // Destroying an older clock must not uninstall a newer one.
    if (g_knobsetManualClock == this)
        g_knobsetManualClock = nullptr;
}

ManualClock* ManualClock::installed()
{
    return g_knobsetManualClock;
}

std::int64_t ManualClock::now() const
{
    return m_state->now;
}

void ManualClock::add(KnobsetTimer* timer)
{
    // A restart replaces the old entry, so a timer is listed once and queues behind others due at
    // the same moment.
    remove(timer);
    timer->m_sequence = ++m_state->sequence;
    m_state->timers.push_back(timer);
}

void ManualClock::remove(KnobsetTimer* timer)
{
    auto& timers = m_state->timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

void ManualClock::advance(int milliseconds)
{
    const std::int64_t target = m_state->now + std::max(0, milliseconds);
    for (;;) {
        auto& timers = m_state->timers;
        auto next = std::min_element(timers.begin(), timers.end(), [](KnobsetTimer* a, KnobsetTimer* b) {
            return a->m_due != b->m_due ? a->m_due < b->m_due : a->m_sequence < b->m_sequence;
        });
        if (next == timers.end() || (*next)->m_due > target)
            break;
        KnobsetTimer* timer = *next;
        // The slot sees its own due time as now. A 50 ms timer it starts at 300 is due at 350 and
        // still fires within this advance if the target is 350 or later.
        m_state->now = timer->m_due;
        if (timer->m_singleShot) {
            timer->m_active = false;
            timers.erase(next);
        } else {
            // A zero interval would fire forever within one advance: let it fire once per step.
            timer->m_due += std::max(1, timer->m_interval);
            timer->m_sequence = ++m_state->sequence;
        }
        // Firing comes last because the slot may start, stop or delete timers, which invalidates
        // iterators; the loop searches afresh afterwards.
        timer->fire();
    }
    m_state->now = target;
}

} // namespace Ynk::Components::Detail

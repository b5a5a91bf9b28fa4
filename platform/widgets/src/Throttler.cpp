/*
 * Limits how often a signal goes out. A request is passed on at once if the minimum interval since
 * the last output has elapsed; otherwise it stays pending and a timer polls the clock until it
 * has. Subclasses supply Emit, and several requests within one interval merge into a single output
 * with the latest value.
 */
#include "Widgets/Throttler.h"

#include "QyrClock/Clock.h"

#include <algorithm>

namespace Qyr::Oskel::Widgets {

namespace ThrottlerDetail {
// How often a pending output looks at the clock (real time).
constexpr int PollMilliseconds = 5;
} // namespace ThrottlerDetail

Throttler::Throttler(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(ThrottlerDetail::PollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &Throttler::CheckPending);
}

Throttler::~Throttler()
{
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
}

void Throttler::SetMinTimeInterval(int milliseconds)
{
    // Negative intervals become 0, which lets each request through immediately.
    m_interval = std::chrono::milliseconds(std::max(milliseconds, 0));
}

int Throttler::MinTimeInterval() const
{
    return static_cast<int>(m_interval.count());
}

void Throttler::AddConnection(const QMetaObject::Connection& connection)
{
    m_connections.push_back(connection);
}

void Throttler::DisconnectSignals()
{
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    // A pending output is dropped, not delivered, once the signals are disconnected.
    m_pending = false;
    m_poll.stop();
}

void Throttler::Request()
{
    m_pending = true;
    CheckPending();
    // Still pending after the check means that it came too early, so the timer takes over.
    if (m_pending && !m_poll.isActive())
        m_poll.start();
}

void Throttler::CheckPending()
{
    if (!m_pending)
    {
        m_poll.stop();
        return;
    }
    const auto now = Clock::SteadyNow();
    // With an interval of 100 ms and an output at 0, requests at 30 and 60 both wait and give one
    // output at the first poll from 100 on. The very first request has no earlier output and never
    // waits.
    if (m_lastOutput && now - *m_lastOutput < m_interval)
        return;
    m_lastOutput = now;
    // The state is settled before Emit, so a slot that makes a new request gets it recorded as
    // pending instead of having it cleared afterwards.
    m_pending = false;
    m_poll.stop();
    Emit();
}

VariantSignalThrottler::VariantSignalThrottler(QObject* parent) : Throttler(parent) {}
VariantSignalThrottler::~VariantSignalThrottler() = default;

void VariantSignalThrottler::SetValue(const QVariant& value)
{
    m_value = value;
    Request();
}

void VariantSignalThrottler::Emit()
{
    emit ValueChanged(m_value);
}

UpdateSignalThrottler::UpdateSignalThrottler(QObject* parent) : Throttler(parent) {}
UpdateSignalThrottler::~UpdateSignalThrottler() = default;

void UpdateSignalThrottler::Update()
{
    Request();
}

void UpdateSignalThrottler::Emit()
{
    emit Updated();
}

} // namespace Qyr::Oskel::Widgets

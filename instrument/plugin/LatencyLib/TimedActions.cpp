// The timed-action list.
#include "LatencyLib/TimedActions.h"

#include <algorithm>

namespace Qyr::Tem::Kelvo::LatencyLib {

// Holds the actions an acquisition may have to wait for and derives the wait from their latest end
// time. Each action copies its stamp and state, so the source record need not outlive the call.
// Actions without a duration do not affect the wait; they are handed out as copies for the caller
// to add again with one. There is no locking here, so callers must serialise access.
TimedAction::TimedAction(const ILatencyRecord& record, bool hasDuration, double duration, double lifetime)
    : m_timeStamp(record.GetTimeStamp()), m_hasDuration(hasDuration), m_duration(duration), m_lifetime(lifetime), m_state(record.GetState())
{
}

bool TimedAction::Equals(const ILatencyRecord& other) const
{
    const auto* same = dynamic_cast<const TimedAction*>(&other);
    // The lifetime is left out: actions that differ in nothing else are equal.
    return same && same->m_hasDuration == m_hasDuration && same->m_duration == m_duration && same->m_timeStamp == m_timeStamp &&
           same->m_state == m_state;
}

void TimedActionsList::AddWithDuration(const ILatencyRecord& record, double duration, double lifetime)
{
    m_actions.emplace_back(record, true, duration, lifetime);
}

void TimedActionsList::AddWithDuration(const ILatencyRecord& record, double duration) { AddWithDuration(record, duration, duration); }

// The 0.0 is a placeholder that ComputeWait does not read; the lifetime is a fixed 20.0, there
// being no duration to take it from.
void TimedActionsList::AddWithoutDuration(const ILatencyRecord& record) { m_actions.emplace_back(record, false, 0.0, 20.0); }

void TimedActionsList::Clear() { m_actions.clear(); }

void TimedActionsList::RemoveExpired(double now)
{
    // Sorting puts the earliest expiry in front, so the loop can stop at the first action still
    // alive. An action expiring exactly at now is kept.
    std::stable_sort(m_actions.begin(), m_actions.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.GetExpiryTime() < b.GetExpiryTime(); });
    while (!m_actions.empty() && now > m_actions.front().GetExpiryTime())
        m_actions.pop_front();
}

std::vector<std::unique_ptr<TimedAction>> TimedActionsList::GetActionsWithoutDuration() const
{
    std::vector<std::unique_ptr<TimedAction>> copies;
    for (const auto& action : m_actions)
        if (!action.HasDuration())
            copies.push_back(std::make_unique<TimedAction>(action));
    return copies;
}

double TimedActionsList::ComputeWait(double now, double offset, bool removeExpired)
{
    // Starting from now keeps the wait from going negative. With now 10.0, offset 0.2 and end
    // times 10.3 and 10.7, latest becomes 10.9 and the wait 0.9; a single end time of 9.5 gives 0.
    double latest = now;
    for (const auto& action : m_actions)
        if (action.HasDuration()) {
            const double candidate = offset + action.GetEndTime();
            if (!(latest > candidate))
                latest = candidate;
        }
    // Removal follows the loop, so an action past its expiry is still counted in this call.
    if (removeExpired)
        RemoveExpired(now);
    return latest - now;
}

double TimedActionsList::ComputeWait(double now, double offset) { return ComputeWait(now, offset, true); }

double TimedActionsList::ComputeWait(double now) { return ComputeWait(now, 0.0, true); }

} // namespace Qyr::Tem::Kelvo::LatencyLib

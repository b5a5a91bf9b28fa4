/*
 * Records come in through the three add methods and are kept as timed actions, each able to tell
 * when it ends and when it expires. The current time is an argument of RemoveExpired and
 * ComputeWait, so it must be on the same scale and in the same unit as the records' time stamps.
 * Callers can work through the interface, while the final list class adds a size query and owns
 * the storage.
 */
#pragma once
// The manager's list of timed actions: when each recorded operation happened, how long it takes
// to settle and until when it matters.

#include "LatencyLib/Records.h"

#include <deque>
#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::LatencyLib {

// Holds a time stamp and a state of its own and no pointer to the record it was made from, so it
// does not depend on that record's lifetime. Being a record itself, it can be compared with other
// records through the same interface.
class TimedAction final : public ILatencyRecord {
public:
    // `duration` and `lifetime` are both added to the time stamp, so they must be in its unit.
    // With `hasDuration` false the duration plays no part in the end time.
    TimedAction(const ILatencyRecord& record, bool hasDuration, double duration, double lifetime);
    double GetTimeStamp() const override { return m_timeStamp; }
    State GetState() const override { return m_state; }
    bool Equals(const ILatencyRecord& other) const override;
    // Defined as the negation of Equals, so the two answers cannot drift apart when the comparison
    // changes.
    bool NotEquals(const ILatencyRecord& other) const override { return !Equals(other); }
    // Tells "no duration" from a duration of zero, which GetEndTime alone cannot: both end at the
    // time stamp.
    bool HasDuration() const { return m_hasDuration; }
    // With time stamp 10 and duration 2.5 the end is 12.5; without a duration it is 10, whatever
    // m_duration holds.
    double GetEndTime() const { return m_hasDuration ? m_timeStamp + m_duration : m_timeStamp; }
    // Counted from the time stamp, not from the end. With time stamp 10, duration 6 and lifetime 4
    // the action expires at 14, before its end at 16.
    double GetExpiryTime() const { return m_timeStamp + m_lifetime; }

private:
    double m_timeStamp;
    bool m_hasDuration;
    double m_duration;
    double m_lifetime;
    State m_state;
};

class ITimedActionsList {
public:
    virtual ~ITimedActionsList() = default;
    virtual void AddWithDuration(const ILatencyRecord& record, double duration, double lifetime) = 0;
    virtual void AddWithDuration(const ILatencyRecord& record, double duration) = 0;
    virtual void AddWithoutDuration(const ILatencyRecord& record) = 0;
    virtual void Clear() = 0;
    virtual void RemoveExpired(double now) = 0;
    // The caller owns the returned objects; they are separate from the list's own entries, which
    // are stored by value.
    virtual std::vector<std::unique_ptr<TimedAction>> GetActionsWithoutDuration() const = 0;
    // Not const, because `removeExpired` lets a wait query change the list as well. The shorter
    // overloads leave out trailing arguments.
    virtual double ComputeWait(double now, double offset, bool removeExpired) = 0;
    virtual double ComputeWait(double now, double offset) = 0;
    virtual double ComputeWait(double now) = 0;
};

class TimedActionsList final : public ITimedActionsList {
public:
    void AddWithDuration(const ILatencyRecord& record, double duration, double lifetime) override;
    void AddWithDuration(const ILatencyRecord& record, double duration) override;
    void AddWithoutDuration(const ILatencyRecord& record) override;
    void Clear() override;
    void RemoveExpired(double now) override;
    std::vector<std::unique_ptr<TimedAction>> GetActionsWithoutDuration() const override;
    double ComputeWait(double now, double offset, bool removeExpired) override;
    double ComputeWait(double now, double offset) override;
    double ComputeWait(double now) override;
    // Takes no time, so an entry past its expiry still counts until it is removed.
    std::size_t Size() const { return m_actions.size(); }

private:
    std::deque<TimedAction> m_actions;
};

} // namespace Qyr::Tem::Kelvo::LatencyLib

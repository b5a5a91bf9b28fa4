#pragma once
// Knobset's one timing seam. Every delay of the widget library runs through `KnobsetTimer`: by
// default a real QTimer, and while a `ManualClock` is installed (tests) an entry of that clock,
// which fires the due timers in order as the test advances it. Internal: not part of the widget
// API, exported only so that the tests can reach it.

#include "Knobset/KnobsetExport.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace Ynk::Components::Detail {

class KNOBSET_EXPORT KnobsetTimer : public QObject
{
    Q_OBJECT
public:
    explicit KnobsetTimer(QObject* parent = nullptr);
    ~KnobsetTimer() override;

    void setInterval(int milliseconds);
    int interval() const;
    void setSingleShot(bool singleShot);
    bool isSingleShot() const;
    bool isActive() const;

    void start(int milliseconds);
    void start();
    void stop();

    // Runs `slot` once after `milliseconds`, on the seam (a timer parented to `context`).
    static void singleShot(int milliseconds, QObject* context, std::function<void()> slot);

signals:
    void timeout();

private:
    friend class ManualClock;
    void fire();

    int m_interval = 0;
    bool m_singleShot = false;
    bool m_active = false;
    std::int64_t m_due = 0;      // manual clock only: when it fires next
    std::uint64_t m_sequence = 0; // manual clock only: start order, for timers due together
    QTimer* m_timer = nullptr;   // real timer, made when a manual clock was not installed at start
};

// A clock that tests advance by hand. While one is installed, timers started on the seam are
// entries of this clock instead of real timers. Install it before creating the widgets.
class KNOBSET_EXPORT ManualClock
{
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves the clock forward, firing every timer that falls due on the way in time order
    // (timers due at the same moment in the order they were started).
    void advance(int milliseconds);
    std::int64_t now() const;

    static ManualClock* installed();

private:
    friend class KnobsetTimer;
    void add(KnobsetTimer* timer);
    void remove(KnobsetTimer* timer);

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Ynk::Components::Detail

#pragma once
// Throttles: values or updates given to a throttle come out at most once per minimum interval,
// the latest one winning. The first after a quiet interval passes at once; later ones wait for the
// interval to end. Time is read through the injectable clock, so tests run throttles on simulated
// time (a pending value is checked every few milliseconds of real time while one waits).

#include "Widgets/WidgetsExport.h"

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <optional>
#include <vector>

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT Throttler : public QObject {
    Q_OBJECT
public:
    explicit Throttler(QObject* parent = nullptr);
    ~Throttler() override;

    // The minimum time between two outputs, in milliseconds (negative counts as 0).
    void SetMinTimeInterval(int milliseconds);
    int MinTimeInterval() const;
    // Keeps a connection that DisconnectSignals will cut (the connections feeding and reading it).
    void AddConnection(const QMetaObject::Connection& connection);
    // Cuts the kept connections and drops a pending output.
    void DisconnectSignals();

protected:
    // Called with each input: emits now, or keeps it pending until the interval has passed.
    void Request();
    // Emits the output; the derived class knows what.
    virtual void Emit() = 0;

private:
    void CheckPending();

    std::chrono::milliseconds m_interval{0};
    std::optional<std::chrono::steady_clock::time_point> m_lastOutput;
    bool m_pending = false;
    QTimer m_poll;
    std::vector<QMetaObject::Connection> m_connections;
};

// Passes the latest value.
class WIDGETS_EXPORT VariantSignalThrottler : public Throttler {
    Q_OBJECT
public:
    explicit VariantSignalThrottler(QObject* parent = nullptr);
    ~VariantSignalThrottler() override;

public slots:
    void SetValue(const QVariant& value);

signals:
    void ValueChanged(const QVariant& value);

protected:
    void Emit() override;

private:
    QVariant m_value;
};

// Passes updates (without value).
class WIDGETS_EXPORT UpdateSignalThrottler : public Throttler {
    Q_OBJECT
public:
    explicit UpdateSignalThrottler(QObject* parent = nullptr);
    ~UpdateSignalThrottler() override;

public slots:
    void Update();

signals:
    void Updated();

protected:
    void Emit() override;
};

} // namespace Qyr::Oskel::Widgets

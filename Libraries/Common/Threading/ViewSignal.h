#pragma once
// ViewSignal: the road from a presenter's model side (on a worker thread) to its view objects
// (Qt objects on the GUI thread). `Call` carries a function to run on each connected view object,
// `Trait` a named value; both are delivered through queued (or, when constructed blocking,
// blocking queued) Qt connections into the view object's thread.

#include "CommonExport.h"

#include <QObject>

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

namespace Qyr::Oskel::Traits {
using id = std::string_view;
}

namespace Qyr::Oskel::Threading {

// The re-entry flag of a view source; used on the GUI thread only.
class COMMON_EXPORT Entrance
{
public:
    bool entered = false;
};

namespace Internal {
struct ViewSignalLiveness;
}

class COMMON_EXPORT ViewSignal : public QObject, public Entrance
{
    Q_OBJECT

public:
    // Receives an exception that escaped a delivery on the view's thread (Qt must never see it).
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    explicit ViewSignal(bool blocking);
    ~ViewSignal() override;

    // Connects Call and Trait to the view object (twice connected, twice delivered).
    void Connect(QObject& view);
    // Removes every connection from this object to the view object.
    void Disconnect(QObject& view);

    // Replaces the process-wide handler of delivery failures; an empty handler restores the
    // default, which writes the failure to the debug output.
    static void SetErrorHandler(ErrorHandler handler);
    // Hands a failure to the current handler; never throws.
    static void ReportFailure(std::exception_ptr failure) noexcept;

signals:
    void Call(const std::function<void(QObject&)>& fn);
    void Trait(const Traits::id& trait, const std::any& value);

protected:
    Qt::ConnectionType ConnectionType() const;

    // Applies one delivered trait value to one connected view object (on the view's thread).
    virtual void ApplyTrait(QObject& view, const Traits::id& trait, const std::any& value) = 0;

    // Ends delivery: a delivery that is already queued finds the object gone and does nothing.
    // Waits while a delivery of this object runs on another thread, unless that delivery waits
    // for the calling thread (a view calling into the worker that retires the source): then it
    // returns at once instead of deadlocking. Derived destructors call it first, so no delivery
    // starts on a half-destroyed object. Deliveries run the view's code without holding a lock.
    void Retire() noexcept;

private:
    bool m_blocking;
    std::shared_ptr<Internal::ViewSignalLiveness> m_liveness;
};

} // namespace Qyr::Oskel::Threading

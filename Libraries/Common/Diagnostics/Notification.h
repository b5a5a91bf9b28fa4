#pragma once
// How a caught exception reaches the user, and how the user's decision travels back: the crash
// handler wraps the exception into a Notification, hands it to a notify function (or
// NotifyException) and, for a fatal error, waits on the notification's future for MinidumpActions.

#include "CommonExport.h"
#include "Diagnostics/Handler.h"
#include "Diagnostics/LoggerFwd.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace Qyr::Oskel::Exception {

class Warning;

struct COMMON_EXPORT Notification {
    explicit Notification(std::exception_ptr exception);
    // When somebody took the future and nobody answered, answers "no reports" so that a waiting
    // handler is released: an unanswered question (No, or the dialog closed) writes no dumps.
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    std::exception_ptr exception;
    std::promise<MinidumpActions> promise;
    std::shared_future<MinidumpActions> future;
};

using WarningHandler = std::function<void(const Warning&)>;

// Shows the notification's exception by its type: a Warning in the warning box, another
// std::exception in the error paths, anything else as "Unknown exception".
COMMON_EXPORT void NotifyException(const std::shared_ptr<Notification>& notification);

// The standard warning handler: logs the warning at warning level through logger (which must
// outlive the handler), then shows it.
COMMON_EXPORT WarningHandler CreateDefaultWarningHandler(Logger::LoggerType& logger);

} // namespace Qyr::Oskel::Exception

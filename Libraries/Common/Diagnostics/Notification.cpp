/*
 * Routes a stored exception to a dialog chosen by its type, and settles a still open
 * MinidumpActions question when the notification is destroyed.
 */
#include "Diagnostics/Notification.h"

#include "Diagnostics/ErrorDialog.h"
#include "Diagnostics/Exception.h"
#include "Diagnostics/Logger.h"

#include <boost/log/core.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <chrono>

namespace Qyr::Oskel::Exception {

Notification::Notification(std::exception_ptr exceptionPointer) : exception(std::move(exceptionPointer)) {}

Notification::~Notification()
{
    // The one-nanosecond wait is a mere poll for an existing answer; with an empty future the step
    // is skipped.
    if (future.valid() && future.wait_for(std::chrono::nanoseconds(1)) != std::future_status::ready) {
        try {
            // Nobody answered: the user said No or closed the question. Nothing is written.
            promise.set_value(MinidumpActions{false, false, {}});
        } catch (const std::future_error&) {
            // answered meanwhile
        }
    }
    future = {};
    promise = {};
    exception = nullptr;
}

void NotifyException(const std::shared_ptr<Notification>& notification)
{
    // Rethrowing recovers the type behind the stored pointer, which must not be null. Handlers are
    // tried in order, so the Warning clause has to stay above the general ones.
    try {
        std::rethrow_exception(notification->exception);
    } catch (const Warning& warning) {
        ErrorDialog::ShowWarningDialog(warning);
    } catch (const std::exception& exception) {
        ErrorDialog::ShowErrorDialog(notification, exception);
    } catch (...) {
        ErrorDialog::ShowErrorDialog(notification, "Unknown exception", true);
    }
}

WarningHandler CreateDefaultWarningHandler(Logger::LoggerType& logger)
{
    return [&logger](const Warning& warning) {
        if (boost::log::core::get()->get_logging_enabled()) {
            // A record refused by the filters tests false; nothing is logged then, but the dialog
            // below still appears.
            if (auto record = logger.open_record(boost::log::keywords::severity = Logger::warning)) {
                boost::log::record_ostream stream(record);
                stream << warning.what();
                // The stream buffers its text, so it is flushed before the record is moved away.
                stream.flush();
                logger.push_record(std::move(record));
            }
        }
        ErrorDialog::ShowWarningDialog(warning);
    };
}

} // namespace Qyr::Oskel::Exception

#include "Widgets/CursorReporting.h"

#include <mutex>
#include <utility>

namespace Qyr::Oskel::Widgets {

namespace CursorReportingDetail {

std::mutex& ReporterLock()
{
    static std::mutex lock;
    return lock;
}

CursorReporter& Installed()
{
    static CursorReporter reporter;
    return reporter;
}

// A copy of the installed reporter, so that a report never runs under the lock (a reporter may
// install another one).
CursorReporter Current()
{
    const std::lock_guard<std::mutex> guard(ReporterLock());
    return Installed();
}

} // namespace CursorReportingDetail

CursorReporter SetCursorReporter(CursorReporter reporter)
{
    const std::lock_guard<std::mutex> guard(CursorReportingDetail::ReporterLock());
    return std::exchange(CursorReportingDetail::Installed(), std::move(reporter));
}

namespace CursorReports {

void Image(const UiMessages::ImageMouseCursorInfoMessage& message)
{
    if (const auto report = CursorReportingDetail::Current().image)
        report(message);
}

void Plot(const UiMessages::PlotMouseCursorInfoMessage& message)
{
    if (const auto report = CursorReportingDetail::Current().plot)
        report(message);
}

void Exit()
{
    if (const auto report = CursorReportingDetail::Current().exit)
        report(UiMessages::MouseCursorExitMessage{});
}

} // namespace CursorReports

} // namespace Qyr::Oskel::Widgets

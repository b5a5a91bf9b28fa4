#include "Diagnostics/TimeText.h"

#include <QCalendar>
#include <QDateTime>
#include <QString>

#include <iomanip>
#include <limits>
#include <sstream>

namespace Qyr::Oskel::Time {

namespace {

// Whole seconds since the epoch, truncated toward zero.
std::int64_t Seconds(const TimePoint& time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t Milliseconds(const TimePoint& time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Qt makes its calendars on first use and publishes each one before it is whole: a thread that
// meets one being made on another thread gets an empty text, an invalid date or a call of a pure
// virtual function. Every text here first makes all of them, once, on one thread (the others wait).
void MakeQtCalendars()
{
    static const bool made = [] {
        (void)QCalendar::availableCalendars();
        return true;
    }();
    (void)made;
}

} // namespace

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::optional<std::tm> ToLocaltime(const TimePoint& time)
{
    const std::int64_t seconds = Seconds(time);
    if (seconds <= 0)
        return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm record{};
    if (!localtime_r(&t, &record))
        return std::nullopt;
    return record;
}

std::optional<std::tm> ToGmtime(const TimePoint& time)
{
    const std::int64_t seconds = Seconds(time);
    if (seconds <= 0)
        return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm record{};
    if (!gmtime_r(&t, &record))
        return std::nullopt;
    return record;
}

std::wstring ToLocalTimeString(const std::optional<TimePoint>& time, TimeFormat format)
{
    if (!time)
        return L"-";
    const std::optional<std::tm> record = ToLocaltime(*time);
    if (!record)
        return L"-";
    std::wostringstream text;
    text << std::put_time(&*record, format == IsoDateTimeOffset ? L"%FT%T%z" : L"%F %T");
    return text.str();
}

std::string ToLocalTimeISOString(const TimePoint& time)
{
    MakeQtCalendars();
    return QDateTime::fromMSecsSinceEpoch(Milliseconds(time), Qt::LocalTime).toString(Qt::ISODateWithMs).toStdString();
}

std::string ToUtcTimeISOString(const TimePoint& time)
{
    MakeQtCalendars();
    return QDateTime::fromMSecsSinceEpoch(Milliseconds(time), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

TimePoint FromLocalTimeISOString(const std::string& text)
{
    MakeQtCalendars();
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    // An invalid date-time has no fixed instant (Qt gives a time that depends on the local zone):
    // it reads as the epoch.
    if (!parsed.isValid())
        return TimePoint{};
    // Qt reads years far beyond what the time point can hold (about 292 years either side of the
    // epoch in nanoseconds); such a text has no instant here either and reads as the epoch too.
    using Limits = std::numeric_limits<TimePoint::rep>;
    constexpr qint64 kTicksPerMillisecond = std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(1)).count();
    const qint64 milliseconds = parsed.toMSecsSinceEpoch();
    if (milliseconds > Limits::max() / kTicksPerMillisecond || milliseconds < Limits::min() / kTicksPerMillisecond)
        return TimePoint{};
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(milliseconds)));
}

} // namespace Qyr::Oskel::Time

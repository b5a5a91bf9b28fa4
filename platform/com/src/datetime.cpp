// OLE DATE: days since 1899-12-30 00:00 as a double; the fraction is the time of day, counted
// forward from the day's midnight also for negative values (-1.25 is 1899-12-29 06:00).
// Unlike Windows, milliseconds are kept both ways instead of being dropped.
#include "internal.h"
#include "datetime.h"

#include <cmath>

namespace {

// Added to a DATE day number to get days since 1970, and subtracted for the way back: 1900-01-01
// is day -25567 since 1970, which gives DATE day 2.
constexpr long long kEpochShift = -25569;   // days from 1970-01-01 to 1899-12-30
constexpr double kMinDate = -657434.0;      // 0100-01-01
constexpr double kMaxDate = 2958466.0;      // 10000-01-01 (exclusive)

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of its year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; yoe then
    // stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year. For 30 December, (153 * 9 + 2) / 5 is 275, and adding 29 gives
    // 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same 400-year blocks of 146097 days and March-based years.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of a block: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool DaysInMonthOk(unsigned y, unsigned m, unsigned d)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it is used as an index into the table.
    if (m < 1 || m > 12 || d < 1)
        return false;
    // Century years are leap only when divisible by 400: February has 28 days in 1900 and 29 in
    // 2000.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1u : 0u);
}

} // namespace

namespace ComInternal {

bool DateFromParts(const DateParts& p, DATE& out)
{
    if (p.year < 100 || p.year > 9999 || !DaysInMonthOk(p.year, p.month, p.day) || p.hour > 23 ||
        p.minute > 59 || p.second > 59 || p.millisecond > 999)
        return false;
    const long long days = DaysFromCivil(p.year, p.month, p.day) - kEpochShift;
    const double fraction =
        ((p.hour * 3600.0 + p.minute * 60.0 + p.second) * 1000.0 + p.millisecond) / 86400000.0;
    // The time is subtracted for negative days, so that it still counts forward within the day:
    // 1899-12-28 18:00 is day -2 with fraction 0.75, stored as -2.75.
    out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

bool PartsFromDate(DATE value, DateParts& p)
{
    // The lower limit is one day below kMinDate because times on the first day are stored further
    // down: noon on 0100-01-01 is -657434.5. Checking the range first also keeps the cast to long
    // long within bounds.
    if (!(value > kMinDate - 1.0 && value < kMaxDate) || std::isnan(value))
        return false;
    long long day = static_cast<long long>(std::trunc(value));
    double fraction = std::fabs(value - static_cast<double>(day));
    long long ms = std::llround(fraction * 86400000.0);
    // Rounding can reach a full day, which becomes midnight of the next one. This holds for
    // negative values too: just above -2.0, day -1 turns into day 0.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(day + kEpochShift, y, m, d);
    // Checked again after rounding, since a value just below kMaxDate can roll over into year
    // 10000.
    if (y < 100 || y > 9999)
        return false;
    p.year = static_cast<unsigned>(y);
    p.month = m;
    p.day = d;
    p.hour = static_cast<unsigned>(ms / 3600000);
    p.minute = static_cast<unsigned>(ms / 60000 % 60);
    p.second = static_cast<unsigned>(ms / 1000 % 60);
    p.millisecond = static_cast<unsigned>(ms % 1000);
    // 1899-12-30 was a Saturday (6).
    p.dayOfWeek = static_cast<unsigned>(((day % 7) + 7 + 6) % 7);
    return true;
}

} // namespace ComInternal

INT SystemTimeToVariantTime(SYSTEMTIME* lpSystemTime, DOUBLE* pvtime)
{
    if (!lpSystemTime || !pvtime)
        return FALSE;
    ComInternal::DateParts p;
    p.year = lpSystemTime->wYear;
    p.month = lpSystemTime->wMonth;
    p.day = lpSystemTime->wDay;
    p.hour = lpSystemTime->wHour;
    p.minute = lpSystemTime->wMinute;
    p.second = lpSystemTime->wSecond;
    p.millisecond = lpSystemTime->wMilliseconds;
    // wDayOfWeek is not consulted, and *pvtime is written only when the parts form a valid date.
    return ComInternal::DateFromParts(p, *pvtime) ? TRUE : FALSE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime)
{
    if (!lpSystemTime)
        return FALSE;
    ComInternal::DateParts p;
    // On failure the caller's structure is left untouched, because the parts go into a local
    // first.
    if (!ComInternal::PartsFromDate(vtime, p))
        return FALSE;
    lpSystemTime->wYear = static_cast<WORD>(p.year);
    lpSystemTime->wMonth = static_cast<WORD>(p.month);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(p.dayOfWeek);
    lpSystemTime->wDay = static_cast<WORD>(p.day);
    lpSystemTime->wHour = static_cast<WORD>(p.hour);
    lpSystemTime->wMinute = static_cast<WORD>(p.minute);
    lpSystemTime->wSecond = static_cast<WORD>(p.second);
    lpSystemTime->wMilliseconds = static_cast<WORD>(p.millisecond);
    return TRUE;
}

// Date texts and serial day numbers of time points.
#include "Keelson/RegistryHelper.h"
#include "Keelson/Exceptions.h"
#include "Keelson/ScopedLog.h"

#include <crttime.h>

#include <iomanip>
#include <locale>
#include <sstream>

namespace Qyr::Tem::Kelvo::Utilities {

namespace RegistryTimes {

// Whole seconds since 1970, the fraction dropped towards zero (explicit casts: the clock's own
// tick is not the 100 ns of the stored values).
std::int64_t WholeSeconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// "%c" of the classic locale in the form the stored texts have: month/day/two-digit year and the
// 24-hour time; glibc's "%c" of the "C" locale is a different form.
std::string ClassicDateTime(const std::tm& local)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::put_time(&local, "%m/%d/%y %H:%M:%S %p");
    return stream.str();
}

} // namespace RegistryTimes

std::string RegistryHelper::ConvertToDateAndTimeString(std::chrono::system_clock::time_point time) const
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::RegistryHelper::ConvertToDateAndTimeString");
        const __time64_t seconds = RegistryTimes::WholeSeconds(time);
        const std::tm* local = _localtime64(&seconds);
        if (!local)
            throw std::runtime_error("The time point cannot be converted to local time.");
        std::ostringstream stream;
        if (stream.getloc() == std::locale::classic())
            return RegistryTimes::ClassicDateTime(*local);
        stream << std::put_time(local, "%c %p");
        return stream.str();
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::RegistryHelper::ConvertToDateAndTimeString", true);
        throw;
    }
}

std::string RegistryHelper::ConvertToExcelTime(std::chrono::system_clock::time_point time) const
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::RegistryHelper::ConvertToExcelTime");
        const double days = static_cast<double>(RegistryTimes::WholeSeconds(time)) / 86400.0 + 25569.0;
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream << std::fixed << std::setprecision(10) << days;
        return stream.str();
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::RegistryHelper::ConvertToExcelTime", true);
        throw;
    }
}

} // namespace Qyr::Tem::Kelvo::Utilities

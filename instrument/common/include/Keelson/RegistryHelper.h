#pragma once
// The two texts stored beside calibration data: local date and time, and the spreadsheet serial
// day number (days since 1899-12-30, in UTC).

#include "Keelson/KeelsonExport.h"

#include <chrono>
#include <string>

namespace Qyr::Tem::Kelvo::Utilities {

class KEELSON_EXPORT RegistryHelper {
public:
    RegistryHelper() = default;
    RegistryHelper& operator=(const RegistryHelper&) = default;
    RegistryHelper& operator=(RegistryHelper&&) = default;

    // "%c %p" of the local time; in the classic locale "03/15/24 13:00:00 PM".
    std::string ConvertToDateAndTimeString(std::chrono::system_clock::time_point time) const;
    // Whole seconds / 86400 + 25569, fixed with ten decimals.
    std::string ConvertToExcelTime(std::chrono::system_clock::time_point time) const;
};

} // namespace Qyr::Tem::Kelvo::Utilities

#pragma once
// Shared by the units tests: number texts must not depend on the process locale, so the tests
// run in the C locale; NaN and infinity for the tables of cases.

#include <clocale>
#include <limits>

namespace UnitsTests {

inline const bool cLocaleSet = [] {
    std::setlocale(LC_ALL, "C");
    return true;
}();

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

} // namespace UnitsTests

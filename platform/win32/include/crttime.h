#pragma once
// The C runtime's 64-bit time conversions: __time64_t is seconds since 1970-01-01 UTC.
// _localtime64 converts to local calendar time with the TZ rules of the process (tzset first);
// the result lives in a buffer of the calling thread. Null for a null argument or a time the
// conversion cannot represent (negative values, as on Windows).

#include <ctime>
#include <cstdint>

using __time64_t = std::int64_t;

std::tm* _localtime64(const __time64_t* time);

// Calendar time and FILETIME: the two conversions are inverse, and bad calendar fields are refused.
#include "setupapi.h"
#include "errhandlingapi.h"
#include "winerror.h"

#include <gtest/gtest.h>

namespace FileTimeTests {

ULONGLONG Ticks(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(SystemTimeToFileTime, KnownDatesAndRoundTrip)
{
    struct Case {
        WORD year, month, day, hour, minute, second, ms;
        ULONGLONG ticks;
    };
    const Case cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 0ULL},
        {1970, 1, 1, 0, 0, 0, 0, 116444736000000000ULL},
        {2000, 2, 29, 12, 30, 15, 250, 125963010152500000ULL},
        {2024, 12, 31, 23, 59, 59, 999, 133801631999990000ULL},
    };
    for (const auto& c : cases) {
        SYSTEMTIME in{};
        in.wYear = c.year;
        in.wMonth = c.month;
        in.wDay = c.day;
        in.wHour = c.hour;
        in.wMinute = c.minute;
        in.wSecond = c.second;
        in.wMilliseconds = c.ms;
        FILETIME file{};
        ASSERT_TRUE(SystemTimeToFileTime(&in, &file)) << c.year;
        EXPECT_EQ(Ticks(file), c.ticks) << c.year;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
        EXPECT_EQ(back.wYear, c.year);
        EXPECT_EQ(back.wMonth, c.month);
        EXPECT_EQ(back.wDay, c.day);
        EXPECT_EQ(back.wHour, c.hour);
        EXPECT_EQ(back.wMinute, c.minute);
        EXPECT_EQ(back.wSecond, c.second);
        EXPECT_EQ(back.wMilliseconds, c.ms);
    }
}

TEST(SystemTimeToFileTime, RefusesFieldsOutOfRange)
{
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& time : bad) {
        FILETIME file{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&time, &file)) << time.wYear << "-" << time.wMonth << "-" << time.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, nullptr));
}

} // namespace FileTimeTests

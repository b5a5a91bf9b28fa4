/*
 * Checks time texts, startup stopwatches, profile reports, the debug stream and the time logger
 * against exact expected values where the clock allows it. Tests that depend on local time run in
 * a fixture that sets the process time zone and puts the earlier one back. The debug stream and
 * logger tests read what was sent through a shared record of debug output, so they clear that
 * record before they write. Durations that come from real sleeps are checked with bounds instead
 * of exact numbers.
 */
#include "Diagnostics/DebugStream.h"
#include "Diagnostics/StartupTiming.h"
#include "Diagnostics/TimeText.h"
#include "Diagnostics/Timing.h"

#include <debugapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace TimeAndTimingTests {

using namespace Qyr::Oskel;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

// Local time in a fixed zone (UTC+1, no daylight saving) so that texts are exact.
class FixedZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        saved = tz ? std::optional<std::string>(tz) : std::nullopt;
        // In a POSIX zone text the sign counts hours west of UTC, so CET-1 is one hour ahead; with
        // no second zone name there is no daylight saving.
        setenv("TZ", "CET-1", 1);
        // Makes the C library read TZ again; changing the variable alone need not change the zone
        // that local conversions use.
        tzset();
    }
    void TearDown() override
    {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was not set, which TearDown must tell apart from a set value: it then removes
    // the variable instead of writing one.
    std::optional<std::string> saved;
};

// 2024-03-05 13:07:09.123 UTC.
const Clock::time_point kSample = Clock::time_point(std::chrono::seconds(1709644029)) + 123ms + 456us;

} // namespace

TEST_F(FixedZone, LocalTimeStrings)
{
    EXPECT_EQ(Time::ToLocalTimeString(std::nullopt, Time::DateTime), L"-");
    EXPECT_EQ(Time::ToLocalTimeString(Clock::time_point{}, Time::DateTime), L"-") << "the epoch itself";
    // Times before the epoch give the same dash as the epoch itself and as no time at all.
    EXPECT_EQ(Time::ToLocalTimeString(Clock::time_point(-10s), Time::DateTime), L"-");
    EXPECT_EQ(Time::ToLocalTimeString(kSample, Time::DateTime), L"2024-03-05 14:07:09");
    EXPECT_EQ(Time::ToLocalTimeString(kSample, Time::IsoDateTimeOffset), L"2024-03-05T14:07:09+0100");
}

TEST_F(FixedZone, CalendarRecords)
{
    const auto local = Time::ToLocaltime(kSample);
    const auto utc = Time::ToGmtime(kSample);
    // Stops the test here if either record is empty, because the lines below dereference both.
    ASSERT_TRUE(local && utc);
    EXPECT_EQ(local->tm_hour, 14);
    EXPECT_EQ(utc->tm_hour, 13);
    // tm_year counts from 1900, so 2024 reads as 124.
    EXPECT_EQ(utc->tm_year, 124);
    EXPECT_FALSE(Time::ToGmtime(Clock::time_point{}));
    EXPECT_TRUE(Time::ToGmtime(Clock::time_point(1s)));
}

TEST_F(FixedZone, IsoTextsRoundTripAtMilliseconds)
{
    EXPECT_EQ(Time::ToLocalTimeISOString(kSample), "2024-03-05T14:07:09.123");
    EXPECT_EQ(Time::ToUtcTimeISOString(kSample), "2024-03-05T13:07:09.123Z");
    // The texts carry three decimals, so the 456 microseconds of the sample are lost on the way;
    // the value read back can only equal the sample cut to whole milliseconds.
    const auto truncated = std::chrono::time_point_cast<std::chrono::milliseconds>(kSample);
    // The trailing Z decides how the text is read: 13:07:09.123Z is taken as UTC, while
    // 14:07:09.123 without it is taken as local time, and both give the same instant.
    EXPECT_EQ(Time::FromLocalTimeISOString(Time::ToUtcTimeISOString(kSample)), truncated);
    EXPECT_EQ(Time::FromLocalTimeISOString(Time::ToLocalTimeISOString(kSample)), truncated);
}

TEST_F(FixedZone, IsoTextsBeyondTheTimePointsRangeReadAsTheEpoch)
{
    for (const char* text : {"9999-12-31T23:59:59.999Z", "1000-01-01T00:00:00Z", "not a time"})
        EXPECT_EQ(Time::FromLocalTimeISOString(text), Time::TimePoint{}) << text;
    // A 64-bit count of nanoseconds reaches from about 1677 to 2262, so the year 2200 still fits
    // while the years 1000 and 9999 above do not.
    EXPECT_NE(Time::FromLocalTimeISOString("2200-01-01T00:00:00Z"), Time::TimePoint{});
}

// The first ISO texts of a process, made and read on many threads at once, are whole (no thread
// meets a calendar of the date library still being made). The calendars are made once per
// process: each round runs in a fresh one.
TEST(IsoTexts, TheFirstOnesOfAProcessOnManyThreadsAtOnce)
{
    // The death test style is a setting of the whole test program, so it is kept here and put back
    // at the end for the tests that follow.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // the child is a fresh process
    const auto run = [] {
        constexpr int threads = 16;
        std::atomic<int> ready{0};
        std::atomic<int> good{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const auto time = kSample + std::chrono::milliseconds(t);   // 13:07:09.123 UTC and on
                char expected[48];
                // t runs from 0 to 15, so the milliseconds run from 123 to 138 and the seconds
                // stay at 09.
                std::snprintf(expected, sizeof expected, "2024-03-05T13:07:09.%03dZ", 123 + t);
                ++ready;
                // Holds each thread until all 16 have counted themselves in, so that their first
                // conversions start as nearly together as possible.
                while (ready.load() < threads) {
                }
                const std::string text = Time::ToUtcTimeISOString(time);
                // Adds 1 when both the text and the value read back are right; the counter is
                // atomic because all the workers add to it.
                good += text == expected &&
                        Time::FromLocalTimeISOString(text) == std::chrono::time_point_cast<std::chrono::milliseconds>(time);
            });
        for (auto& worker : workers)
            worker.join();
        // The exit code is the way the result gets from the child to the parent: 0 means that all
        // 16 threads were right.
        std::exit(good.load() == threads ? 0 : 1);
    };
    for (int round = 0; round < 4; ++round)
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << "round " << round;
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(StartupTiming, StopwatchesAndEntries)
{
    Timing::StartupTiming timing;
    {
        // The stopwatch writes its entry when it is destroyed at the end of the block, after the
        // 30 ms sleep.
        Timing::Stopwatch first("Module", timing.GetLoadingComponentMeasurement());
        std::this_thread::sleep_for(30ms);
    }
    { Timing::Stopwatch second("Module", timing.GetLoadingComponentMeasurement()); }
    const Timing::StartupTimingEntry entry = timing.GetStartupTimingEntry("Module");
    // The first stopwatch ran for at least 0.03 s, so a value below 0.02 can only come from the
    // second.
    EXPECT_LT(entry.loadingDuration, 0.02) << "the one destroyed last is kept";
    EXPECT_NEAR(static_cast<double>(entry.loadingStart),
                static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count()), 2.0);
    EXPECT_EQ(entry.initializingStart, 0) << "loaded but not initialised";
    EXPECT_EQ(entry.initializingDuration, 0.0);

    // Fills the map directly with a start and a duration, without a stopwatch, so that the cut
    // from 1.5 s to whole seconds can be checked exactly.
    timing.GetInitializingComponentMeasurement()["Half"] = {Clock::time_point(1500ms), 0.25};
    EXPECT_EQ(timing.GetStartupTimingEntry("Half").initializingStart, 1) << "1.5 s after the epoch";
    const auto none = timing.GetStartupTimingEntry("Never");
    EXPECT_EQ(none.loadingStart, 0);
    EXPECT_EQ(none.loadingDuration, 0.0);
}

namespace {
class ProfileUnderTest : public Profiling::GhettoProfile {
public:
    void Disable() { m_Disabled = true; }
};
} // namespace

TEST(GhettoProfile, ReportLines)
{
    // A line reads calls/total seconds = mean [minimum - maximum]. For the first row 0.09 + 0.1 +
    // 0.11 = 0.3 s over 3 calls, which is 100 ms per call.
    struct Row { const char* name; std::vector<double> samples; const wchar_t* line; };
    const Row rows[] = {
        {"three samples", {0.09, 0.1, 0.11}, L"Filter 3/0.3 s = 100 ms/call [ 90 - 110 ] ms\n"},
        {"one sample", {0.25}, L"Filter 1/0.25 s = 250 ms/call [ 250 - 250 ] ms\n"},
        {"minimum and maximum", {0.2, 0.05}, L"Filter 2/0.25 s = 125 ms/call [ 50 - 200 ] ms\n"},
    };
    for (const Row& row : rows) {
        ProfileUnderTest profile;
        for (double s : row.samples)
            profile.Record(L"Filter", s);
        EXPECT_EQ(profile.Report(), row.line) << row.name;
        EXPECT_EQ(profile.Report(), L"") << "a report clears the statistics";
    }
}

TEST(GhettoProfile, OrderAndDisabled)
{
    ProfileUnderTest profile;
    profile.Record(L"b", 1);
    // In UTF-16 it starts with the unit D83D, which is below FFFD; comparing 32-bit characters by
    // value would put it after.
    profile.Record(L"\U0001F600", 1);   // a surrogate pair in UTF-16: sorts before U+FFFD there
    profile.Record(L"\uFFFD", 1);
    profile.Record(L"a", 1);
    profile.Record(L"ab", 1);
    const std::wstring report = profile.Report();
    const auto pos = [&](const std::wstring& s) { return report.find(s + L" 1/"); };
    EXPECT_LT(pos(L"a"), pos(L"ab"));
    EXPECT_LT(pos(L"ab"), pos(L"b"));
    EXPECT_LT(pos(L"\U0001F600"), pos(L"\uFFFD"));

    profile.Disable();
    profile.Record(L"x", 1);
    // The report before has already cleared the earlier samples, so any text here would come from
    // the sample recorded while disabled.
    EXPECT_EQ(profile.Report(), L"");
}

TEST(DebugStream, LinesLongLinesAndFlush)
{
    Qyr::wdbgstream stream;
    Win32Test::ClearDebugOutput();
    stream << L"one line" << L'\n';
    stream << std::wstring(300, L'x');
    // A line that grows too long is sent in pieces: of the 300 letters 255 go out at once and the
    // other 45 wait for the flush.
    EXPECT_EQ(Win32Test::DebugOutput(), (std::vector<std::string>{"one line\n", std::string(255, 'x')}));
    stream.flush();
    auto out = Win32Test::DebugOutput();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], std::string(45, 'x'));
    stream.flush();
    EXPECT_EQ(Win32Test::DebugOutput().size(), 4u) << "a flush sends even an empty line";

    // Threads have lines of their own.
    Win32Test::ClearDebugOutput();
    stream << L"main ";
    // The join makes the other thread finish its line before this one goes on, so the order of the
    // two lines is fixed.
    std::thread([&] { stream << L"other\n"; }).join();
    stream << L"done\n";
    EXPECT_EQ(Win32Test::DebugOutput(), (std::vector<std::string>{"other\n", "main done\n"}));
}

TEST(TimeLogger, LogTimeGrows)
{
    Profiling::TimeLoggerBase logger(L"Load");
    Win32Test::ClearDebugOutput();
    logger.LogTime();
    std::this_thread::sleep_for(5ms);
    // The copy keeps the start time of the original, so its figure includes the time before the
    // copy was made and exceeds the first by at least the 5 ms slept.
    Profiling::TimeLoggerBase copy(logger);
    copy.LogTime();
    std::vector<std::string> out;   // std::endl also flushes, which sends an empty line
    for (const std::string& line : Win32Test::DebugOutput())
        if (!line.empty())
            out.push_back(line);
    ASSERT_EQ(out.size(), 2u);
    // The prefix is 15 characters long, which is where substr below starts to read the number.
    ASSERT_EQ(out[0].rfind("Load,Time(ms): ", 0), 0u) << out[0];
    const double first = std::stod(out[0].substr(15));
    const double second = std::stod(out[1].substr(15));
    EXPECT_GT(second, first);
    EXPECT_GE(second - first, 5.0);
    EXPECT_NE(out[0].find('.'), std::string::npos);
    EXPECT_EQ(out[0].size() - out[0].find('.') - 1, 7u) << "six decimals and the line feed";
}

} // namespace TimeAndTimingTests

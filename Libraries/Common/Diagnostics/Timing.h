#pragma once
// Development timing of code paths, reported to the debugger output (not to the log files):
// Timer (a stopwatch on the performance counter), GhettoProfile (named duration statistics) and
// TimeLoggerBase (a labelled stopwatch).

#include "CommonExport.h"

#include <cstdint>
#include <map>
#include <string>

namespace Qyr::Oskel::Profiling {

class COMMON_EXPORT Timer {
public:
    Timer();
    // Seconds since construction.
    double Seconds() const;

private:
    std::int64_t m_Start;
};

struct ProfileEntry {
    double total = 0.0;
    double minimum;   // +infinity until the first sample
    double maximum = 0.0;
    std::uint32_t count = 0;
    ProfileEntry();
};

// Orders names as UTF-16 code units compare (the report's order on every platform).
struct Utf16Less {
    COMMON_EXPORT bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class COMMON_EXPORT GhettoProfile {
public:
    GhettoProfile();
    GhettoProfile(const GhettoProfile& other);
    GhettoProfile& operator=(const GhettoProfile& other);
    // Writes the report to the debugger output.
    ~GhettoProfile();

    void Record(const std::wstring& name, double seconds);
    // One line per name: "Filter 3/0.3 s = 100 ms/call [ 90 - 110 ] ms"; clears the statistics.
    std::wstring Report();

    // The process-wide instance, reported when the library unloads.
    static GhettoProfile profile;

protected:
    bool m_Disabled = false;   // while set, Record ignores its arguments

private:
    std::map<std::wstring, ProfileEntry, Utf16Less> m_Entries;
};

class COMMON_EXPORT TimeLoggerBase {
public:
    explicit TimeLoggerBase(const std::wstring& label);
    TimeLoggerBase(const TimeLoggerBase& other);
    TimeLoggerBase& operator=(const TimeLoggerBase& other);
    ~TimeLoggerBase();

    // Writes "<label>,Time(ms): <milliseconds since construction>" to the debugger output.
    void LogTime() const;

private:
    Timer m_Timer;
    std::wstring m_Label;
};

} // namespace Qyr::Oskel::Profiling

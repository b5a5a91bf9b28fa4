#include "Diagnostics/Timing.h"

#include "Diagnostics/DebugStream.h"

#include <debugapi.h>
#include <profileapi.h>

#include <cwchar>
#include <limits>
#include <sstream>
#include <vector>

namespace Qyr {

namespace Internal {

void SendToDebugger(const wchar_t* text)
{
    OutputDebugStringW(text);
}

void SendToDebugger(const char* text)
{
    OutputDebugStringA(text);
}

} // namespace Internal

// Defined before the profile below, in this one file, so that it is constructed before it and
// destroyed after it: the profile's final report goes here at unload.
namespace {
wdbgstream s_debugOutput;
}

wdbgstream& DebugOutput()
{
    return s_debugOutput;
}

} // namespace Qyr

namespace Qyr::Oskel::Profiling {

namespace {

std::int64_t Counter()
{
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

double Frequency()
{
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
}

// Code points above the basic plane are two surrogates in UTF-16 (0xD800...), so they sort
// before 0xE000-0xFFFF there, unlike in UTF-32.
std::uint32_t Utf16Weight(wchar_t c)
{
    const auto u = static_cast<std::uint32_t>(c);
    return u >= 0xE000 && u <= 0xFFFF ? u + 0x200000 : u;
}

} // namespace

Timer::Timer() : m_Start(Counter()) {}

double Timer::Seconds() const
{
    return static_cast<double>(Counter() - m_Start) / Frequency();
}

ProfileEntry::ProfileEntry() : minimum(std::numeric_limits<double>::infinity()) {}

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t wa = Utf16Weight(a[i]), wb = Utf16Weight(b[i]);
        if (wa != wb)
            return wa < wb;
    }
    return a.size() < b.size();
}

GhettoProfile GhettoProfile::profile;

GhettoProfile::GhettoProfile() = default;
GhettoProfile::GhettoProfile(const GhettoProfile& other) = default;
GhettoProfile& GhettoProfile::operator=(const GhettoProfile& other) = default;

GhettoProfile::~GhettoProfile()
{
    try {
        Qyr::DebugOutput() << Report();
        Qyr::DebugOutput().flush();
    } catch (...) {
        // Nothing to report to at this point.
    }
}

void GhettoProfile::Record(const std::wstring& name, double seconds)
{
    if (m_Disabled)
        return;
    ProfileEntry& entry = m_Entries[name];
    entry.count += 1;
    entry.total += seconds;
    if (seconds < entry.minimum)
        entry.minimum = seconds;
    if (seconds > entry.maximum)
        entry.maximum = seconds;
}

std::wstring GhettoProfile::Report()
{
    std::wostringstream text;
    for (const auto& [name, entry] : m_Entries) {
        text << name << L' ' << entry.count;
        if (entry.count != 0) {
            text << L"/" << entry.total << L" s = " << entry.total * 1000 / entry.count << L" ms/call"
                 << L" [ " << entry.minimum * 1000 << L" - " << entry.maximum * 1000 << L" ] ms";
        }
        text << L'\n';
    }
    m_Entries.clear();
    return text.str();
}

TimeLoggerBase::TimeLoggerBase(const std::wstring& label) : m_Label(label) {}
TimeLoggerBase::TimeLoggerBase(const TimeLoggerBase& other) = default;
TimeLoggerBase& TimeLoggerBase::operator=(const TimeLoggerBase& other) = default;
TimeLoggerBase::~TimeLoggerBase() = default;

void TimeLoggerBase::LogTime() const
{
    const double milliseconds = m_Timer.Seconds() * 1000.0;
    // swprintf cannot measure its output; grow the buffer until the number fits.
    std::vector<wchar_t> number(64);
    while (std::swprintf(number.data(), number.size(), L"%f", milliseconds) < 0 && number.size() < 4096)
        number.resize(number.size() * 2);
    Qyr::DebugOutput() << m_Label << L",Time(ms): " << number.data() << std::endl;
}

} // namespace Qyr::Oskel::Profiling

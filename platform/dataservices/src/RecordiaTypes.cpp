// Identifiers and time stamps.
#include "Recordia/RecordiaTypes.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>

#include <sys/random.h>

namespace Qyr::Recordia::Types {

const SessionHandle SessionHandle::Empty{};

namespace TypesText {

bool IsGuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Ticks (100 ns) from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;
constexpr std::int64_t kTicksPerDay = 86400LL * kTicksPerSecond;

} // namespace TypesText

using namespace TypesText;

Rdid::Rdid(const std::string& guid)
{
    std::string text = guid;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (!TypesText::IsGuidText(text))
        throw RecordiaException("Not a GUID text: \"" + guid + "\"");
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    guid_ = text;
}

Rdid Rdid::NewGuid()
{
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);   // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);   // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return Rdid(text);
}

DateTimeOffset DateTimeOffset::Now()
{
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(sinceEpoch).count();
    return DateTimeOffset(TypesText::kUnixEpochTicks + ticks, 0);
}

std::string DateTimeOffset::ToString() const
{
    using namespace std::chrono;
    std::int64_t local = ticks_ + std::int64_t(offsetMinutes_) * 60 * kTicksPerSecond;
    std::int64_t dayNumber = local / kTicksPerDay;
    std::int64_t inDay = local % kTicksPerDay;
    if (inDay < 0) {
        inDay += kTicksPerDay;
        --dayNumber;
    }
    year_month_day date{sys_days{days{dayNumber - kUnixEpochTicks / kTicksPerDay}}};
    std::int64_t seconds = inDay / kTicksPerSecond;
    std::int32_t offset = offsetMinutes_ < 0 ? -offsetMinutes_ : offsetMinutes_;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%07lld%c%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  static_cast<long long>(inDay % kTicksPerSecond), offsetMinutes_ < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return text;
}

DateTimeOffset DateTimeOffset::Parse(const std::string& text)
{
    using namespace std::chrono;
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, offH = 0, offM = 0;
    long long fraction = 0;
    char sign = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u.%7lld%c%2u:%2u%n", &year, &month, &day, &hour, &minute,
                    &second, &fraction, &sign, &offH, &offM, &used) != 10 ||
        used != static_cast<int>(text.size()) || (sign != '+' && sign != '-'))
        throw RecordiaException("Not a time stamp: \"" + text + "\"");
    year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        throw RecordiaException("Not a time stamp: \"" + text + "\"");
    std::int32_t offset = std::int32_t(offH * 60 + offM) * (sign == '-' ? -1 : 1);
    std::int64_t dayNumber = sys_days{date}.time_since_epoch().count() + kUnixEpochTicks / kTicksPerDay;
    std::int64_t local = dayNumber * kTicksPerDay + (std::int64_t(hour) * 3600 + minute * 60 + second) * kTicksPerSecond + fraction;
    return DateTimeOffset(local - std::int64_t(offset) * 60 * kTicksPerSecond, offset);
}

} // namespace Qyr::Recordia::Types

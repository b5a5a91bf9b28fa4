// Call tracing and parameter lines.
#include "Keelson/ScopedLog.h"
#include "Keelson/Logging.h"
#include "WideText.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>

namespace Qyr::Tem::Kelvo {

namespace TraceLines {
// Writes entry, exit and parameter lines for traced calls, and formats the values shown in them. A
// ScopedLog writes its entry line when constructed and its exit line when destroyed, so the exit
// is logged on an early return or an exception as well. For parameters, the ToLogString overloads
// first turn values into text, and LogFuncParams then pairs these texts with a list of names. The
// lines go to the logging facade under one common source, with separate categories for calls and
// parameters.
constexpr Logging::Category kInvocation = 0x4;
constexpr Logging::Category kParameter = 0x2;
const wchar_t* const kSource = L"Tem_Kelvo";
} // namespace TraceLines

// Unlike in the destructor, an exception raised while writing this line reaches the traced
// function.
ScopedLog::ScopedLog(const wchar_t* function) : m_function(function)
{
    Logging::Write(Logging::Info, TraceLines::kInvocation, TraceLines::kSource, std::wstring(L">> ") + m_function);
}

ScopedLog::~ScopedLog()
{
    try {
        // Non-zero while an exception is in flight on this thread. The scope then writes two exit
        // lines, the unwinding one first and the normal one after it.
        if (std::uncaught_exceptions() != 0)
            Logging::Write(Logging::Info, TraceLines::kInvocation, TraceLines::kSource, std::wstring(L"<< during stack unwinding: ") + m_function);
        Logging::Write(Logging::Info, TraceLines::kInvocation, TraceLines::kSource, std::wstring(L"<< ") + m_function);
    } catch (...) {
        // A trace line that cannot be written never ends the traced call.
    }
}

namespace Detail {

// The characters unchanged, except that control characters are escaped: a logged value never
// breaks the record it belongs to into lines of its own.
std::string EscapeLogText(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Plain char may be signed: byte 0xC3 would compare as negative and be escaped. As
        // unsigned it is 195 and passes, so UTF-8 text stays intact.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out.push_back(c);
            continue;
        }
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: {
            // Four characters and the terminator fit easily: byte 0x1B becomes \x1B.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
        }
    }
    return out;
}

std::string QuotedLogText(const std::string& text)
{
    return "\"" + Qyr::Tem::Kelvo::Detail::EscapeLogText(text) + "\"";
}

} // namespace Detail

} // namespace Qyr::Tem::Kelvo


void LogFuncParams(const char* function, const char* names, const std::initializer_list<std::string>& values)
{
    std::string line;
    line.reserve(300);
    line += function ? function : "";
    line += "(";
    const char* const start = names ? names : "";
    const char* cursor = start;
    // With function F, names "a, b" and values 1 and 2, the first pass copies a, and strspn then
    // skips the comma and space to b, which gives F(a=1, b=2); as the line. Names left over are
    // ignored, and a value beyond the last name is written with an empty name.
    for (const auto& value : values) {
        if (cursor != start)
            line += ", ";
        const std::size_t length = std::strcspn(cursor, " ,");
        line.append(cursor, length);
        line += "=";
        line += value;
        cursor += length;
        cursor += std::strspn(cursor, " ,");
    }
    line += ");";
    Qyr::Tem::Kelvo::Logging::Write(Qyr::Tem::Kelvo::Logging::Info, Qyr::Tem::Kelvo::TraceLines::kParameter,
                                    Qyr::Tem::Kelvo::TraceLines::kSource, Qyr::Tem::Kelvo::Detail::Widen(line));
}

// A null pointer is logged like an empty string, as a pair of quotes.
std::string ToLogString(const char* value)
{
    return Qyr::Tem::Kelvo::Detail::QuotedLogText(value ? value : "");
}

std::string ToLogString(const std::string& value)
{
    return Qyr::Tem::Kelvo::Detail::QuotedLogText(value);
}

std::string ToLogString(const std::wstring& value)
{
    return Qyr::Tem::Kelvo::Detail::QuotedLogText(Qyr::Tem::Kelvo::Detail::Narrow(value));
}

std::string ToLogString(bool value)
{
    static const std::string trueText = "true";
    static const std::string falseText = "false";
    return value ? trueText : falseText;
}

std::string ToLogString(const std::vector<double>& value)
{
    std::ostringstream stream;
    // Uses the stream's default precision of six significant digits, so 0.123456789 appears as
    // 0.123457.
    for (std::size_t i = 0; i < value.size(); ++i)
        stream << (i ? "," : "") << value[i];
    return stream.str();
}

std::string ToLogString(const std::vector<std::string>& value)
{
    std::string text;
    // Elements are escaped but not quoted, unlike a single string.
    for (std::size_t i = 0; i < value.size(); ++i)
        text += (i ? "," : "") + Qyr::Tem::Kelvo::Detail::EscapeLogText(value[i]);
    return text;
}

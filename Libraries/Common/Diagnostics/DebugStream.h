#pragma once
// A stream whose text goes to the debugger output (OutputDebugString) line by line. The buffer
// collects characters per thread, so lines of different threads never mix within one send.

#include "CommonExport.h"

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace Qyr {

namespace Internal {
COMMON_EXPORT void SendToDebugger(const wchar_t* text);
COMMON_EXPORT void SendToDebugger(const char* text);
} // namespace Internal

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_debugbuf : public std::basic_streambuf<CharT, Traits> {
public:
    using int_type = typename Traits::int_type;
    static constexpr std::size_t Capacity = 256;   // 255 characters and the terminator

    basic_debugbuf() noexcept = default;

protected:
    // Every character goes through here (no put area): appended to the thread's line; a line
    // feed or a full line sends it.
    int_type overflow(int_type c) override
    {
        if (Traits::eq_int_type(c, Traits::eof()))
            return Traits::not_eof(c);
        Line& line = ThreadLine();
        line.text[line.count++] = Traits::to_char_type(c);
        if (Traits::to_char_type(c) == CharT('\n') || line.count == Capacity - 1)
            Send(line);
        return c;
    }

    // A flush sends what has collected, even nothing.
    int sync() override
    {
        Send(ThreadLine());
        return 0;
    }

private:
    struct Line {
        CharT text[Capacity];
        std::size_t count = 0;
    };

    static Line& ThreadLine()
    {
        thread_local Line line;
        return line;
    }

    static void Send(Line& line)
    {
        line.text[line.count] = CharT();
        line.count = 0;
        Internal::SendToDebugger(line.text);
    }
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_dbgstream : public std::basic_ostream<CharT, Traits> {
public:
    basic_dbgstream() : std::basic_ostream<CharT, Traits>(nullptr) { this->init(&m_buffer); }

private:
    basic_debugbuf<CharT, Traits> m_buffer;
};

using wdebugbuf = basic_debugbuf<wchar_t>;
using wdbgstream = basic_dbgstream<wchar_t>;

// Common's wide debug-output stream, constructed when the library loads.
COMMON_EXPORT wdbgstream& DebugOutput();

} // namespace Qyr

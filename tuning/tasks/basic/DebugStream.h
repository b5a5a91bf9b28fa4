#pragma once
// Output streams for diagnostic text: basic_dbgstream sends each completed line to the debugger
// output (OutputDebugStringA/W), basic_nullstream swallows everything. The debug buffer keeps one
// line buffer per thread and character type (shared by every debug buffer of that type on the
// thread), so lines of different threads never mix within a message and need no lock. A line
// longer than 255 characters goes out in messages of 255; a flush sends what was collected.

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace Qyr {

namespace DebugStreamDetail {

void Send(const char* text);
void Send(const wchar_t* text);

template <class Char>
struct LineBuffer {
    static constexpr std::size_t Capacity = 256;
    static constexpr std::size_t Limit = 255;   // a message holds at most this many characters
    Char text[Capacity];
    std::size_t count = 0;
};

template <class Char>
LineBuffer<Char>& ThreadLineBuffer()
{
    thread_local LineBuffer<Char> buffer;
    return buffer;
}

} // namespace DebugStreamDetail

template <class Char, class Traits = std::char_traits<Char>, class Allocator = std::allocator<Char>>
class basic_debugbuf : public std::basic_streambuf<Char, Traits> {
public:
    using int_type = typename Traits::int_type;

    ~basic_debugbuf() override = default;

protected:
    int_type overflow(int_type c) override
    {
        if (Traits::eq_int_type(c, Traits::eof()))
            return 0;
        auto& line = DebugStreamDetail::ThreadLineBuffer<Char>();
        line.text[line.count++] = Traits::to_char_type(c);
        if (Traits::to_char_type(c) == Char('\n') || line.count >= DebugStreamDetail::LineBuffer<Char>::Limit)
            sync();
        return c;
    }

    int sync() override
    {
        auto& line = DebugStreamDetail::ThreadLineBuffer<Char>();
        line.text[line.count] = Char();
        line.count = 0;
        DebugStreamDetail::Send(line.text);
        return 0;
    }
};

template <class Char, class Traits = std::char_traits<Char>, class Allocator = std::allocator<Char>>
class basic_nullbuf : public std::basic_streambuf<Char, Traits> {
public:
    using int_type = typename Traits::int_type;

    ~basic_nullbuf() override = default;

protected:
    int_type overflow(int_type c) override { return c; }
};

template <class Char, class Traits = std::char_traits<Char>>
class basic_dbgstream : public std::basic_ostream<Char, Traits> {
public:
    basic_dbgstream() : std::basic_ostream<Char, Traits>(nullptr) { this->init(&m_buffer); }

private:
    basic_debugbuf<Char, Traits> m_buffer;
};

template <class Char, class Traits = std::char_traits<Char>>
class basic_nullstream : public std::basic_ostream<Char, Traits> {
public:
    basic_nullstream() : std::basic_ostream<Char, Traits>(nullptr) { this->init(&m_buffer); }

private:
    basic_nullbuf<Char, Traits> m_buffer;
};

using dbgstream = basic_dbgstream<char>;
using wdbgstream = basic_dbgstream<wchar_t>;
using nullstream = basic_nullstream<char>;
using wnullstream = basic_nullstream<wchar_t>;

// The library's four global streams, made when it is loaded.
extern dbgstream DebugOut;
extern wdbgstream WideDebugOut;
extern nullstream NullOut;
extern wnullstream WideNullOut;

} // namespace Qyr

#include "debugapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kKeep = 10000;

struct Sink {
    std::mutex mutex;
    std::deque<std::string> messages;
    bool toStderr = [] {
        const char* v = std::getenv("QYR_DEBUG_OUTPUT");
        return v && std::strcmp(v, "stderr") == 0;
    }();
};

Sink& TheSink()
{
    static Sink* sink = new Sink;   // never destroyed: output may arrive during static destruction
    return *sink;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void Emit(std::string message)
{
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    if (sink.toStderr) {
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
    }
    sink.messages.push_back(std::move(message));
    if (sink.messages.size() > kKeep)
        sink.messages.pop_front();
}

} // namespace

void OutputDebugStringW(LPCWSTR text)
{
    if (!text)
        return;
    std::string utf8;
    for (const wchar_t* p = text; *p; ++p)
        AppendUtf8(utf8, static_cast<char32_t>(*p));
    Emit(std::move(utf8));
}

void OutputDebugStringA(LPCSTR text)
{
    if (text)
        Emit(text);
}

BOOL IsDebuggerPresent()
{
    // A tracer (gdb, strace) shows in TracerPid of /proc/self/status.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

namespace Win32Test {

std::vector<std::string> DebugOutput()
{
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    return {sink.messages.begin(), sink.messages.end()};
}

void ClearDebugOutput()
{
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    sink.messages.clear();
}

} // namespace Win32Test

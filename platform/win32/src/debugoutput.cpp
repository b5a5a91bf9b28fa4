/*
 * Collects debug strings as UTF-8 in one process-wide list that tests can copy and clear. Both
 * output calls ignore null and pass through Emit, which may echo the text to standard error before
 * storing it. One mutex guards the list and keeps echoed messages whole and in order.
 */
#include "debugapi.h"
#include "win32text.h"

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
    // Read once, when the sink is first used; later changes to the variable have no effect.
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

void Emit(std::string message)
{
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    if (sink.toStderr) {
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
    }
    sink.messages.push_back(std::move(message));
    // The message just added is the 10001st at most, so dropping one from the front restores the
    // limit.
    if (sink.messages.size() > kKeep)
        sink.messages.pop_front();
}

} // namespace

void OutputDebugStringW(LPCWSTR text)
{
    if (!text)
        return;
    Emit(Win32Text::ToUtf8(text));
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
        // The prefix is 10 characters long, and atoi skips the blank after it; 0 means no tracer.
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

// Windows, window classes and messages: a process-wide table of windows, each owned by the thread
// that made it. A message for a window of another thread travels through that thread's message
// poster (installed by the toolkit layer, which runs it from the thread's event loop); a
// WM_COPYDATA message for a window of another process goes to that window's endpoint, a Unix
// socket in the per-user runtime folder, and waits a bounded time for the answer.

#include "winuser.h"

#include "errhandlingapi.h"
#include "internal/win32_internal.h"
#include "libloaderapi.h"
#include "processthreadsapi.h"
#include "winerror.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace Win32WindowsDetail {

struct WindowClass {
    std::string name;   // lower case
    WNDCLASSA description{};
};

struct Window {
    std::string className;
    std::string title;
    DWORD style = 0;
    bool visible = false;
    DWORD ownerThread = 0;
    Win32Windows::WindowProcedure procedure;
    std::uint64_t order = 0;
};

struct State {
    std::mutex mutex;
    std::map<std::string, WindowClass> classes;
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::map<DWORD, Win32Windows::MessagePoster> posters;
    std::function<Win32Windows::MessagePoster()> posterFactory;
    std::uint64_t nextWindow = 1;
    std::uint64_t nextOrder = 1;
};

State& GetState()
{
    static State* state = new State();   // outlives every static destructor that may send
    return *state;
}

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Handles of class windows carry a tag in their high bits, so that they never meet the native
// window identifiers of a toolkit (small numbers or X window ids).
constexpr std::uint64_t ClassWindowTag = 0x5157000000000000ull;

std::shared_ptr<Window> Find(HWND window)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.windows.find(window);
    return it == state.windows.end() ? nullptr : it->second;
}

// Makes sure the calling thread has a poster when a factory is there to make one.
void EnsurePoster()
{
    State& state = GetState();
    std::function<Win32Windows::MessagePoster()> factory;
    {
        std::lock_guard lock(state.mutex);
        if (state.posters.count(GetCurrentThreadId()) || !state.posterFactory)
            return;
        factory = state.posterFactory;
    }
    Win32Windows::MessagePoster poster = factory();
    if (poster) {
        std::lock_guard lock(state.mutex);
        state.posters.emplace(GetCurrentThreadId(), std::move(poster));
    }
}

LRESULT Deliver(HWND handle, const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window->ownerThread == GetCurrentThreadId())
        return window->procedure(handle, message, wParam, lParam);
    Win32Windows::MessagePoster poster;
    {
        State& state = GetState();
        std::lock_guard lock(state.mutex);
        auto it = state.posters.find(window->ownerThread);
        if (it != state.posters.end())
            poster = it->second;
    }
    if (!poster) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto answer = std::make_shared<std::promise<LRESULT>>();
    std::future<LRESULT> result = answer->get_future();
    const bool queued = poster([answer, handle, message, wParam, lParam] {
        LRESULT value = 0;
        // An exception is handed over after its catch has ended, so the sender holds the last
        // reference to it.
        std::exception_ptr failure;
        try {
            if (auto target = Find(handle))
                value = target->procedure(handle, message, wParam, lParam);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            answer->set_exception(std::move(failure));
        else
            answer->set_value(value);
    });
    if (!queued) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The thread's event loop dropped the job (its poster's object went).
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// WM_COPYDATA to a window of another process: one request, one answer on the window's endpoint.
LRESULT SendCopyDataToEndpoint(HWND window, WPARAM wParam, const COPYDATASTRUCT* data)
{
    if (!data || data->cbData > Win32Windows::MaxCopyDataBytes || (data->cbData > 0 && !data->lpData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string path = Win32Windows::CopyDataEndpointPath(window);
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Request: the mark "QYRCOPY1", the target window, wParam, dwData (each 64 bits), cbData
    // (32 bits) and the payload; all in the machine's byte order. Answer: the LRESULT (64 bits).
    char header[8 + 8 + 8 + 8 + 4];
    std::memcpy(header, "QYRCOPY1", 8);
    const std::uint64_t target = reinterpret_cast<std::uint64_t>(window);
    const std::uint64_t w = wParam;
    const std::uint64_t d = data->dwData;
    const std::uint32_t size = data->cbData;
    std::memcpy(header + 8, &target, 8);
    std::memcpy(header + 16, &w, 8);
    std::memcpy(header + 24, &d, 8);
    std::memcpy(header + 32, &size, 4);
    if (!WriteAll(fd, header, sizeof(header)) || (size > 0 && !WriteAll(fd, data->lpData, size))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::int64_t answer = 0;
    std::size_t have = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Win32Windows::CopyDataTimeoutMilliseconds());
    while (have < sizeof(answer)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
        const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&answer) + have, sizeof(answer) - have, 0);
        if (n <= 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        have += static_cast<std::size_t>(n);
    }
    return static_cast<LRESULT>(answer);
}

LRESULT Send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (auto window = Find(handle))
        return Deliver(handle, window, message, wParam, lParam);
    if (message == WM_COPYDATA && handle)
        return SendCopyDataToEndpoint(handle, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

} // namespace Win32WindowsDetail


ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    using namespace Win32WindowsDetail;
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    const std::string key = LowerAscii(windowClass->lpszClassName);
    if (state.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass entry{key, *windowClass};
    entry.description.lpszClassName = nullptr;   // the caller's text need not outlive the call
    entry.description.lpszMenuName = nullptr;
    state.classes.emplace(key, entry);
    return static_cast<ATOM>(0xC000u + state.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    using namespace Win32WindowsDetail;
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    const std::string key = LowerAscii(className);
    for (const auto& [handle, window] : state.windows) {
        if (window->className == key) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    if (state.classes.erase(key) == 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID)
{
    using namespace Win32WindowsDetail;
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& state = GetState();
    auto window = std::make_shared<Window>();
    HWND handle = nullptr;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.classes.find(LowerAscii(className));
        if (it == state.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const WNDPROC procedure = it->second.description.lpfnWndProc;
        window->className = it->first;
        window->title = windowName ? windowName : "";
        window->style = style;
        window->visible = (style & WS_VISIBLE) != 0;
        window->ownerThread = GetCurrentThreadId();
        window->procedure = [procedure](HWND h, UINT m, WPARAM w, LPARAM l) { return procedure(h, m, w, l); };
        window->order = state.nextOrder++;
        handle = reinterpret_cast<HWND>(ClassWindowTag | state.nextWindow++);
        state.windows.emplace(handle, window);
    }
    EnsurePoster();
    if (window->procedure(handle, WM_CREATE, 0, 0) == -1) {
        std::lock_guard lock(state.mutex);
        state.windows.erase(handle);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    return handle;
}

BOOL ShowWindow(HWND handle, int command)
{
    using namespace Win32WindowsDetail;
    auto window = Find(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(GetState().mutex);
    const bool wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND handle)
{
    using namespace Win32WindowsDetail;
    if (!Find(handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;   // nothing is painted: the windows are never on a screen
}

BOOL IsWindow(HWND handle)
{
    using namespace Win32WindowsDetail;
    return Find(handle) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle)
{
    using namespace Win32WindowsDetail;
    auto window = Find(handle);
    if (!window)
        return FALSE;
    std::lock_guard lock(GetState().mutex);
    return window->visible ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND handle)
{
    using namespace Win32WindowsDetail;
    auto window = Find(handle);
    if (!window || (reinterpret_cast<std::uint64_t>(handle) & ClassWindowTag) != ClassWindowTag) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->ownerThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    window->procedure(handle, WM_DESTROY, 0, 0);
    std::lock_guard lock(GetState().mutex);
    GetState().windows.erase(handle);
    return TRUE;
}

LRESULT DefWindowProcA(HWND, UINT message, WPARAM, LPARAM)
{
    using namespace Win32WindowsDetail;
    switch (message) {
    case WM_POWERBROADCAST:
        return TRUE;   // grant the request
    default:
        return 0;
    }
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace Win32WindowsDetail;
    return DefWindowProcA(window, message, wParam, lParam);
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    using namespace Win32WindowsDetail;
    if (!name)
        return GetModuleHandleW(nullptr);
    return GetModuleHandleW(Win32Internal::FromUtf8(name).c_str());
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    using namespace Win32WindowsDetail;
    // The system's icons are the only ones: their resource numbers stand for them.
    if (instance || (name != IDI_WINLOGO && name != IDI_APPLICATION)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(const_cast<char*>(name));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    using namespace Win32WindowsDetail;
    if (instance || name != IDC_ARROW) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace Win32WindowsDetail;
    return Send(window, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace Win32WindowsDetail;
    return Send(window, message, wParam, lParam);
}

namespace Win32Windows {

void SetThreadMessagePoster(MessagePoster poster)
{
    using namespace Win32WindowsDetail;
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    if (poster)
        state.posters[GetCurrentThreadId()] = std::move(poster);
    else
        state.posters.erase(GetCurrentThreadId());
}

void SetPosterFactory(std::function<MessagePoster()> factory)
{
    using namespace Win32WindowsDetail;
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.posterFactory = std::move(factory);
}

void RegisterForeignWindow(HWND handle, WindowProcedure procedure)
{
    using namespace Win32WindowsDetail;
    auto window = std::make_shared<Window>();
    window->ownerThread = GetCurrentThreadId();
    window->procedure = std::move(procedure);
    {
        State& state = GetState();
        std::lock_guard lock(state.mutex);
        window->order = state.nextOrder++;
        state.windows[handle] = window;
    }
    EnsurePoster();
}

void UnregisterForeignWindow(HWND handle)
{
    using namespace Win32WindowsDetail;
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.windows.erase(handle);
}

std::vector<HWND> Windows()
{
    using namespace Win32WindowsDetail;
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    std::vector<std::pair<std::uint64_t, HWND>> ordered;
    for (const auto& [handle, window] : state.windows)
        ordered.emplace_back(window->order, handle);
    std::sort(ordered.begin(), ordered.end());
    std::vector<HWND> out;
    for (const auto& entry : ordered)
        out.push_back(entry.second);
    return out;
}

void BroadcastPowerEvent(WPARAM event)
{
    using namespace Win32WindowsDetail;
    for (HWND window : Windows())
        SendMessageW(window, WM_POWERBROADCAST, event, 0);
}

int CopyDataTimeoutMilliseconds()
{
    using namespace Win32WindowsDetail;
    if (const char* text = std::getenv("QYR_COPYDATA_TIMEOUT_MS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0 && value <= 600000)
            return static_cast<int>(value);
    }
    return 5000;
}

std::string CopyDataEndpointPath(HWND window)
{
    using namespace Win32WindowsDetail;
    const std::string folder = Win32Internal::RuntimeFolder();
    if (folder.empty())
        return {};
    const std::string endpoints = folder + "/copydata";
    if (!Win32Internal::MakeFolders(endpoints, 0700))
        return {};
    char name[32];
    std::snprintf(name, sizeof(name), "/%llx", static_cast<unsigned long long>(reinterpret_cast<std::uint64_t>(window)));
    return endpoints + name;
}

} // namespace Win32Windows

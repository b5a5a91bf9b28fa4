// Window classes, procedures and SendMessage: on the owning thread, from another thread through
// a message poster, and WM_COPYDATA to windows that are not in this process.

#include <errhandlingapi.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WindowTests {

std::vector<std::string> g_seen;

LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back(std::to_string(message) + ":" + std::to_string(wParam));
    if (message == WM_USER)
        return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT RefusingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == WM_CREATE ? -1 : DefWindowProcA(window, message, wParam, lParam);
}

WNDCLASSA Class(const char* name, WNDPROC procedure)
{
    WNDCLASSA c{};
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = procedure;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.lpszClassName = name;
    return c;
}

HWND Make(const char* className)
{
    return CreateWindowExA(WS_EX_LEFT, className, "title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// A thread with a job queue, standing in for an event loop.
class LoopThread {
public:
    LoopThread()
        : m_thread([this] {
              Win32Windows::SetThreadMessagePoster([this](std::function<void()> job) {
                  std::lock_guard lock(m_mutex);
                  if (m_stopping)
                      return false;
                  m_jobs.push_back(std::move(job));
                  m_wake.notify_one();
                  return true;
              });
              for (;;) {
                  std::function<void()> job;
                  {
                      std::unique_lock lock(m_mutex);
                      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                      if (m_jobs.empty())
                          break;
                      job = std::move(m_jobs.front());
                      m_jobs.pop_front();
                  }
                  job();
              }
              Win32Windows::SetThreadMessagePoster({});
          })
    {
    }
    ~LoopThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_one();
        }
        m_thread.join();
    }
    void Run(std::function<void()> job)
    {
        std::mutex done;
        std::condition_variable ready;
        bool finished = false;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back([&] {
                job();
                std::lock_guard inner(done);
                finished = true;
                ready.notify_one();
            });
            m_wake.notify_one();
        }
        std::unique_lock lock(done);
        ready.wait(lock, [&] { return finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace WindowTests

namespace Window_testsLocal {

using namespace WindowTests;

TEST(Windows, ClassesAreRegisteredOnce)
{
    WNDCLASSA c = Class("WindowTestsOnce", &RecordingProcedure);
    EXPECT_NE(RegisterClassA(&c), 0);
    WNDCLASSA again = Class("WINDOWTESTSONCE", &RecordingProcedure);   // names ignore case
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    WNDCLASSA nameless = Class(nullptr, &RecordingProcedure);
    EXPECT_EQ(RegisterClassA(&nameless), 0);
    EXPECT_EQ(Make("NoSuchClass"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(LoadIconA(nullptr, "custom"), nullptr);
    EXPECT_TRUE(UnregisterClassA("WindowTestsOnce", nullptr));
}

TEST(Windows, LifeOfAWindowOnItsThread)
{
    WNDCLASSA c = Class("WindowTestsLife", &RecordingProcedure);
    RegisterClassA(&c);
    g_seen.clear();
    HWND window = Make("WindowTestsLife");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_seen, std::vector<std::string>{std::to_string(WM_CREATE) + ":0"});
    EXPECT_FALSE(IsWindowVisible(window));
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(ShowWindow(window, SW_HIDE) == FALSE);   // it was visible
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(SendMessageW(window, WM_USER, 21, 0), 42);
    EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);   // the default answer
    EXPECT_FALSE(UnregisterClassA("WindowTestsLife", nullptr));   // still has a window
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(g_seen.back(), std::to_string(WM_DESTROY) + ":0");
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SendMessageW(window, WM_USER, 1, 0), 0);
    EXPECT_FALSE(DestroyWindow(window));

    WNDCLASSA refusing = Class("WindowTestsRefusing", &RefusingProcedure);
    RegisterClassA(&refusing);
    EXPECT_EQ(Make("WindowTestsRefusing"), nullptr);   // -1 from WM_CREATE
}

TEST(Windows, MessagesFromOtherThreadsGoThroughTheOwnersLoop)
{
    WNDCLASSA c = Class("WindowTestsThreads", &RecordingProcedure);
    RegisterClassA(&c);
    LoopThread owner;
    HWND window = nullptr;
    std::thread::id ownerId;
    owner.Run([&] {
        window = Make("WindowTestsThreads");
        ownerId = std::this_thread::get_id();
    });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_USER, 5, 0), 10);   // answered on the owner's thread

    // A power broadcast reaches every window of the process, whichever thread owns it.
    g_seen.clear();
    Win32Windows::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(g_seen, std::vector<std::string>{std::to_string(WM_POWERBROADCAST) + ":7"});

    EXPECT_FALSE(DestroyWindow(window));   // only the owner may
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    owner.Run([&] { EXPECT_TRUE(DestroyWindow(window)); });
}

TEST(Windows, ForeignWindowsTakeMessagesThroughTheirProcedure)
{
    const HWND foreign = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242));
    Win32Windows::RegisterForeignWindow(foreign, [](HWND, UINT message, WPARAM w, LPARAM) -> LRESULT {
        return message == WM_COPYDATA ? static_cast<LRESULT>(w + 1) : 0;
    });
    EXPECT_EQ(SendMessageW(foreign, WM_COPYDATA, 6, 0), 7);
    Win32Windows::UnregisterForeignWindow(foreign);
    EXPECT_FALSE(IsWindow(foreign));
}

TEST(Windows, CopyDataToAnUnknownWindowOrTooLargeIsAnsweredZero)
{
    std::string payload = "data";
    COPYDATASTRUCT small{0, static_cast<DWORD>(payload.size()), payload.data()};
    const HWND nowhere = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7e5700ffffull));
    EXPECT_EQ(SendMessageW(nowhere, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&small)), 0);
    COPYDATASTRUCT large{0, Win32Windows::MaxCopyDataBytes + 1, payload.data()};
    EXPECT_EQ(SendMessageW(nowhere, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&large)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SendMessageW(nowhere, WM_COPYDATA, 0, 0), 0);
}

} // namespace Window_testsLocal

/*
 * Exercises threads started with _beginthreadex, critical sections, condition variables, local
 * time and version records through the calls a Windows program would make. The thread tests share
 * state under a critical section and start or release their workers with a flag, so their results
 * do not depend on which thread happens to run first. The time test changes the TZ variable and
 * puts it back, and the version test reads a file that the test helpers write into a scratch
 * folder.
 */
#include "process.h"
#include "crttime.h"
#include "handleapi.h"
#include "synchapi.h"
#include "winver.h"
#include "win32testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The section guards both go and entered. The test must initialise the section and the condition
// before it starts the thread, and delete them after the thread has ended.
struct CrtWaitState {
    CRITICAL_SECTION section;
    CONDITION_VARIABLE condition;
    bool go = false;
    int entered = 0;
};

unsigned CrtWaitingRoutine(void* raw)
{
    auto* state = static_cast<CrtWaitState*>(raw);
    EnterCriticalSection(&state->section);
    EnterCriticalSection(&state->section);   // recursive for its owner
    ++state->entered;
    LeaveCriticalSection(&state->section);
    // The section is held exactly once here, and the wait gives it up while sleeping. The flag is
    // tested in a loop because a condition variable may wake without a signal.
    while (!state->go)
        SleepConditionVariableCS(&state->condition, &state->section, INFINITE);
    LeaveCriticalSection(&state->section);
    // Becomes the thread's exit code.
    return 42;
}

} // namespace

TEST(CrtThreads, HandleIsSignalledWhenTheRoutineReturns)
{
    CrtWaitState state;
    InitializeCriticalSection(&state.section);
    InitializeConditionVariable(&state.condition);
    unsigned id = 0;
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CrtWaitingRoutine, &state, 0, &id));
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(id, 0u);
    // The routine cannot finish while go is false, so this wait has to time out.
    EXPECT_EQ(WaitForSingleObject(handle, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EnterCriticalSection(&state.section);
    // Set while holding the section: the worker cannot then miss the wake-up between testing the
    // flag and going to sleep.
    state.go = true;
    WakeAllConditionVariable(&state.condition);
    LeaveCriticalSection(&state.section);
    EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, 42u);
    // Needs no lock, since the thread has ended by now.
    EXPECT_EQ(state.entered, 1);
    EXPECT_TRUE(CloseHandle(handle));
    DeleteConditionVariable(&state.condition);
    DeleteCriticalSection(&state.section);
}

TEST(CrtThreads, ConditionWaitTimesOutAndAFailedStartReturnsZero)
{
    CRITICAL_SECTION section;
    CONDITION_VARIABLE condition;
    InitializeCriticalSection(&section);
    InitializeConditionVariable(&condition);
    EnterCriticalSection(&section);
    // Nobody signals this condition, so the wait ends after 20 ms and returns false.
    EXPECT_FALSE(SleepConditionVariableCS(&condition, &section, 20));
    EXPECT_TRUE(TryEnterCriticalSection(&section));   // still held after the time-out
    // Two leaves are needed, one for the entry above and one for the first entry.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteConditionVariable(&condition);
    DeleteCriticalSection(&section);

    Win32Test::FailNextThreadStart();
    // The failure requested above must show as 0, which is how _beginthreadex reports an error.
    EXPECT_EQ(_beginthreadex(nullptr, 0, [](void*) -> unsigned { return 0; }, nullptr, 0, nullptr), 0u);
}

// A section is made when first entered: threads entering a fresh section together share one.
TEST(CrtThreads, FreshCriticalSectionEnteredByManyThreadsAtOnceExcludesThem)
{
    // The first entry happens once per section, so every round makes a new one.
    for (int round = 0; round < 20; ++round) {
        CRITICAL_SECTION section;
        InitializeCriticalSection(&section);
        std::atomic<bool> go{false};
        int inside = 0, most = 0;
        long total = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                // Holds the threads back until all six exist, to bring their first entries close
                // together.
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 500; ++i) {
                    EnterCriticalSection(&section);
                    // These counters are plain integers protected by the section alone. Two
                    // threads inside together could push most to 2 or lose an increment of total,
                    // which must reach 6 * 500 = 3000.
                    most = std::max(most, ++inside);
                    ++total;
                    --inside;
                    LeaveCriticalSection(&section);
                }
            });
        go.store(true);
        for (auto& thread : threads)
            thread.join();
        DeleteCriticalSection(&section);
        ASSERT_EQ(total, 6 * 500) << "round " << round;
        ASSERT_EQ(most, 1) << "round " << round;
    }
    // One never entered is deleted as well.
    CRITICAL_SECTION unused;
    InitializeCriticalSection(&unused);
    DeleteCriticalSection(&unused);
    EXPECT_EQ(unused.impl, nullptr);
}

TEST(CrtTime, LocalTimeFollowsTheZoneRules)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Amsterdam", 1);
    const __time64_t winter = 1705320000;   // 2024-01-15 12:00 UTC
    const __time64_t summer = 1721044800;   // 2024-07-15 12:00 UTC
    // Noon UTC is 13:00 in winter at UTC+1 and 14:00 in summer at UTC+2.
    EXPECT_EQ(_localtime64(&winter)->tm_hour, 13);
    EXPECT_EQ(_localtime64(&summer)->tm_hour, 14);
    const __time64_t negative = -1;
    EXPECT_EQ(_localtime64(&negative), nullptr);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library reread the restored zone.
    tzset();
}

TEST(VersionRecordFile, WrittenRecordIsReadBack)
{
    Win32Testing::ScratchFolder folder;
    // The Exe folder does not exist yet; the writer creates it.
    const auto file = folder.Path() / "Exe" / "rask.dll";
    ASSERT_TRUE(Win32Testing::WriteVersionRecordFile(file, 7, 10, 2, 65535));
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The result points into block, so block must stay alive and unchanged while info is used.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length));
    EXPECT_EQ(info->dwFileVersionMS, (7u << 16) | 10u);
    // 65535 fills the low 16 bits completely, which shows that the revision does not spill over
    // into the build number.
    EXPECT_EQ(info->dwFileVersionLS, (2u << 16) | 65535u);
}

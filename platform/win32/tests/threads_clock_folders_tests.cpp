// Thread names, the performance counter and the shell folders of the Win32 stand-in.

#include "processthreadsapi.h"
#include "profileapi.h"
#include "errhandlingapi.h"
#include "winerror.h"
#include "shlobj.h"
#include "processenv.h"
#include <win32testing.h>
#include <win32text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <sys/resource.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

TEST(ThreadNames, SetAndReadBackCutAtFifteenBytes)
{
    struct Row { const wchar_t* set; const wchar_t* read; };
    // The limit counts UTF-8 bytes, not characters. "Größenmesser-" has 13 characters, but ö and ß
    // take two bytes each, so it fills the 15 bytes exactly.
    const Row rows[] = {
        {L"Worker", L"Worker"},
        {L"ExactlyFifteen!", L"ExactlyFifteen!"},
        {L"AMuchLongerWorkerName", L"AMuchLongerWork"},
        {L"Größenmesser-Thread", L"Größenmesser-"},   // cut at a character boundary (UTF-8)
    };
    for (const Row& row : rows) {
        std::wstring name;
        // The name is set on a thread made for the row, so the thread running the tests keeps its
        // own. The join comes before name is read outside.
        std::thread([&] {
            EXPECT_EQ(SetThreadDescription(GetCurrentThread(), row.set), 0);
            EXPECT_EQ(GetThreadDescription(GetCurrentThread(), name), 0);
        }).join();
        EXPECT_EQ(name, row.read);
    }
}

TEST(ThreadNames, NamingAnotherThreadByItsHandle)
{
    std::wstring seen;
    std::atomic<bool> named{false};
    // The thread spins until the flag is set. That keeps it alive while it is being named and
    // makes it read its name only afterwards.
    std::thread t([&] {
        while (!named)
            std::this_thread::yield();
        GetThreadDescription(GetCurrentThread(), seen);
    });
    // The pthread handle of the std::thread itself serves as the HANDLE.
    EXPECT_EQ(SetThreadDescription(reinterpret_cast<HANDLE>(t.native_handle()), L"Named"), 0);
    named = true;
    t.join();
    EXPECT_EQ(seen, L"Named");
    EXPECT_NE(GetCurrentThreadId(), 0u);
}

TEST(PerformanceCounter, MonotonicNanoseconds)
{
    LARGE_INTEGER frequency{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1000000000LL);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // At 1,000,000,000 ticks a second one tick is a nanosecond, so 10 ms are 10,000,000 ticks. A
    // sleep may last longer but not shorter, hence only a lower bound.
    EXPECT_GE(b.QuadPart - a.QuadPart, 10000000LL);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

namespace {

// A home folder of the test's own, with the XDG variables pointing into it or unset.
class ShellFolders : public ::testing::Test {
protected:
    // Old values are saved before anything is changed, or TearDown would put back the test's own
    // settings. Removing the folder first clears what an earlier run with the same process id may
    // have left.
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("shellfolders-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        Save("HOME");
        Save("XDG_CONFIG_HOME");
        Save("XDG_DATA_HOME");
        Save("XDG_STATE_HOME");
        setenv("HOME", root.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override
    {
        for (auto& [name, value] : saved) {
            // A variable that was unset is unset again, as an empty value would not be the same
            // state.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::filesystem::remove_all(root);
    }
    // Copies the value, since the pointer from getenv may no longer be good after a later setenv.
    // A missing variable is kept as nullopt, apart from an empty one.
    void Save(const char* name)
    {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // Checks the result code and hands back the path whatever the code was, so callers can compare
    // the path of a missing folder too. The buffer starts zeroed and reads as empty if the call
    // writes nothing.
    std::wstring Get(int csidl, HRESULT expected)
    {
        wchar_t path[MAX_PATH] = {};
        EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), expected) << csidl;
        return path;
    }
    std::filesystem::path root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

TEST_F(ShellFolders, DefaultsBelowHome)
{
    struct Row { int csidl; const char* below; };
    const Row rows[] = {
        {CSIDL_APPDATA, ".config"},
        {CSIDL_LOCAL_APPDATA, ".local/share"},
        {CSIDL_COMMON_APPDATA, ".local/state"},
        {CSIDL_PERSONAL, "Documents"},
        {CSIDL_DESKTOPDIRECTORY, "Desktop"},
    };
    for (const Row& row : rows) {
        const std::filesystem::path expected = root / row.below;
        // The order matters: a missing folder still yields its path, with S_FALSE, and only the
        // second call, with the create flag, makes it. For .local/share the parent .local is
        // missing too and has to be made along the way.
        EXPECT_EQ(std::filesystem::path(Get(row.csidl, S_FALSE)), expected) << "missing folder";
        EXPECT_EQ(std::filesystem::path(Get(row.csidl | CSIDL_FLAG_CREATE, S_OK)), expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected)) << row.below;
    }
    EXPECT_EQ(std::filesystem::path(Get(CSIDL_PROFILE, S_OK)), root);
}

TEST_F(ShellFolders, XdgVariablesAndUserDirsFile)
{
    setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    std::filesystem::create_directories(root / "cfg");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the lookup reads it. $HOME in it has to be expanded to the test's root.
    std::ofstream(root / "cfg" / "user-dirs.dirs") << "# generated\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(std::filesystem::path(Get(CSIDL_APPDATA, S_OK)), root / "cfg");
    EXPECT_EQ(std::filesystem::path(Get(CSIDL_PERSONAL, S_FALSE)), root / "Dokumente");
    // The XDG rules allow only absolute paths, so the relative one is passed over for the default
    // below HOME. That folder was not created here, hence S_FALSE.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(std::filesystem::path(Get(CSIDL_LOCAL_APPDATA, S_FALSE)), root / ".local/share");
}

TEST_F(ShellFolders, UnknownFolderAndNullPath)
{
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7f, nullptr, 0, path), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, nullptr), E_INVALIDARG);
    char narrow[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, 0, narrow), S_OK);
    EXPECT_EQ(std::string(narrow), root.string());
}

// Each row runs on a fresh thread, so the thread's base nice value is the process's.
TEST(ThreadPriority, BelowNormalRaisesTheCallingThreadsNiceAndOtherHandlesAreRefused)
{
    // niceAbove is added to the thread's starting nice value and is not the final value.
    struct Row { const char* name; int priority; int niceAbove; };
    const Row rows[] = {
        {"below normal", THREAD_PRIORITY_BELOW_NORMAL, 5},
        {"lowest", THREAD_PRIORITY_LOWEST, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::thread([&] {
            // On Linux the nice value belongs to the thread, and getpriority accepts a thread id
            // here.
            const auto tid = static_cast<id_t>(GetCurrentThreadId());
            const int base = getpriority(PRIO_PROCESS, tid);
            ASSERT_EQ(SetThreadPriority(GetCurrentThread(), row.priority), TRUE);
            // Nice values end at 19: from a base of 12, lowest would give 22 and is held at 19.
            EXPECT_EQ(getpriority(PRIO_PROCESS, tid), std::min(base + row.niceAbove, 19));
            EXPECT_EQ(GetThreadPriority(GetCurrentThread()), row.priority);
            // Going back to normal lowers the nice value, which only a privileged thread (or
            // one with room under RLIMIT_NICE) may do; otherwise the call says so.
            rlimit limit{};
            getrlimit(RLIMIT_NICE, &limit);
            // The limit sets the lowest nice value allowed as 20 minus itself. With a limit of 20
            // that is 0, so a base of 0 can be restored; with a limit of 0 it is 20, above any
            // base, and the call must fail.
            const bool mayLower = geteuid() == 0 || 20 - static_cast<int>(limit.rlim_cur) <= base;
            const BOOL restored = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
            if (mayLower) {
                EXPECT_EQ(restored, TRUE);
                EXPECT_EQ(getpriority(PRIO_PROCESS, tid), base);
            } else {
                EXPECT_EQ(restored, FALSE);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            }
        }).join();
    }
    // The handle stays valid until the join, even if the empty thread has already ended. So the
    // refusal is about it not being the calling thread, and the join has to come last.
    std::thread other([] {});
    EXPECT_EQ(SetThreadPriority(reinterpret_cast<HANDLE>(other.native_handle()), THREAD_PRIORITY_NORMAL), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetThreadPriority(GetCurrentThread(), 7), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    other.join();
}

TEST(CurrentDirectory, SetAndReadBack)
{
    Win32Testing::ScratchFolder scratch;
    std::filesystem::path folder = scratch.Path() / "Ordner \xc3\xa4";
    std::filesystem::create_directory(folder);
    // The system reports the current folder with symbolic links resolved, so the expected path is
    // made canonical first.
    std::wstring wide = Win32Text::FromUtf8(std::filesystem::canonical(folder).string());
    ASSERT_TRUE(SetCurrentDirectoryW(wide.c_str()));
    // The size query counts the closing null, while the successful call does not: a path of 20
    // characters asks for 21 and then returns 20. The extra character is cut off before comparing.
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    EXPECT_EQ(needed, wide.size() + 1);
    std::wstring read(needed, L'\0');
    EXPECT_EQ(GetCurrentDirectoryW(needed, read.data()), wide.size());
    read.resize(wide.size());
    EXPECT_EQ(read, wide);
    EXPECT_FALSE(SetCurrentDirectoryW((wide + L"/missing").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetCurrentDirectoryW(L""));
    // The current folder belongs to the whole process, so it is moved out of the scratch folder
    // before the test ends.
    std::filesystem::current_path("/");
}

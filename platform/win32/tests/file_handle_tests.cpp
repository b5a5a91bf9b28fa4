// File handles, byte-range locks seen across processes, SetFileAttributes and LoadLibraryEx.
#include "test_support.h"

#include <windows.h>
#include <winerror.h>
#include <share.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Win32Tests::ScratchFolder;

namespace {

// Widens byte by byte without decoding, which is correct for the ASCII paths used here.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Asks for read access and shares everything, so a refused lock in these tests comes from the lock
// and not from a share mode. Gives INVALID_HANDLE_VALUE when the file cannot be opened.
HANDLE OpenForCheck(const std::string& path)
{
    return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether a whole-4-GiB exclusive lock can be taken right now through a fresh handle; releases it.
bool CanLockAll(const std::string& path)
{
    // A file that cannot be opened also counts as not lockable.
    HANDLE file = OpenForCheck(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED at{};
    // The length is given as a low and a high half, here 0xFFFFFFFF and 0, counted from the zero
    // offset in the OVERLAPPED. Failing immediately matters: a waiting lock would hang the test
    // when the range is taken.
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &at);
    OVERLAPPED again{};
    if (locked)
        UnlockFileEx(file, 0, 0xFFFFFFFF, 0, &again);
    CloseHandle(file);
    return locked;
}

// Runs `check` in a child process; its result is the child's answer.
bool InChild(const std::function<bool()>& check)
{
    // The child has a copy of everything the test set up, but only its exit status comes back, so
    // a check has to fold its findings into one bool.
    pid_t child = fork();
    if (child == 0)
        _exit(check() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that was killed by a signal counts as a false answer.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(FileLocks, RangeLockOfOneProcessIsSeenByAnother)
{
    ScratchFolder scratch;
    const std::string path = scratch / "experiment.qyr";
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before it is opened again.
    std::ofstream(path) << "data";

    EXPECT_TRUE(InChild([&] { return CanLockAll(path); })) << "a free file";

    HANDLE holder = OpenForCheck(path);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    OVERLAPPED at{};
    at.Offset = 0x10000000;   // far past the end of the file, inside the first 4 GiB
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 16, 0, &at));

    EXPECT_TRUE(InChild([&] { return !CanLockAll(path); })) << "the held range lies inside the 4 GiB";
    EXPECT_TRUE(InChild([&] {
        HANDLE file = OpenForCheck(path);
        OVERLAPPED before{};
        // Without the exclusive flag this is a shared lock. It covers bytes 0 to 0xFFF, far below
        // the range held from 0x10000000.
        const bool locked = LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 0x1000, 0, &before);
        return locked && UnlockFileEx(file, 0, 0x1000, 0, &before) && CloseHandle(file);
    })) << "a range that does not overlap stays free";
    EXPECT_FALSE(CanLockAll(path)) << "another handle of the same process sees the lock too";

    OVERLAPPED release{};
    // The offset travels in the OVERLAPPED, so the release has to repeat both the offset and the
    // length of the lock.
    release.Offset = 0x10000000;
    ASSERT_TRUE(UnlockFileEx(holder, 0, 16, 0, &release));
    EXPECT_TRUE(InChild([&] { return CanLockAll(path); })) << "released";

    // Locked again and not unlocked, so that closing the handle is the one thing that can release
    // it.
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
    ASSERT_TRUE(CloseHandle(holder));
    EXPECT_TRUE(InChild([&] { return CanLockAll(path); })) << "closing the handle releases its locks";
}

// Follows a single handle through refusals, exact releases, overlapping shared locks and use after
// closing.
TEST(FileLocks, OneHandleKeepsTrackOfItsRanges)
{
    ScratchFolder scratch;
    const std::string path = scratch / "ranges.bin";
    std::ofstream(path) << "data";
    chmod(path.c_str(), 0444);   // the exclusive lock must work through a read-only file as well

    HANDLE file = OpenForCheck(path);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    OVERLAPPED zero{};
    // Holds bytes 0 to 99 exclusively.
    ASSERT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &zero));
    EXPECT_FALSE(CanLockAll(path));
    EXPECT_FALSE(LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 10, 0, &zero)) << "overlaps the handle's own exclusive lock";
    EXPECT_EQ(ERROR_LOCK_VIOLATION, GetLastError());

    // Bytes 0 to 49 are part of the held range, but an unlock must name a range exactly as it was
    // locked; a lock is not split.
    EXPECT_FALSE(UnlockFileEx(file, 0, 50, 0, &zero)) << "not a range that was locked";
    EXPECT_EQ(ERROR_NOT_LOCKED, GetLastError());
    EXPECT_FALSE(LockFileEx(file, 0x4, 0, 1, 0, &zero));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

    EXPECT_TRUE(UnlockFileEx(file, 0, 100, 0, &zero));
    EXPECT_FALSE(UnlockFileEx(file, 0, 100, 0, &zero)) << "already released";
    EXPECT_EQ(ERROR_NOT_LOCKED, GetLastError());
    EXPECT_TRUE(CanLockAll(path));

    // Two shared locks that overlap: releasing one keeps the other in force.
    OVERLAPPED second{};
    // The two shared locks cover 0 to 99 and 50 to 149. Releasing the first must leave 50 to 99
    // locked, although both had covered it.
    second.Offset = 50;
    ASSERT_TRUE(LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &zero));
    ASSERT_TRUE(LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &second));
    ASSERT_TRUE(UnlockFileEx(file, 0, 100, 0, &zero));
    EXPECT_FALSE(CanLockAll(path)) << "the second shared lock still holds 50..149";
    ASSERT_TRUE(UnlockFileEx(file, 0, 100, 0, &second));
    EXPECT_TRUE(CanLockAll(path));

    EXPECT_TRUE(CloseHandle(file));
    // A handle is valid until its first close; after that both closing and locking fail.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_FALSE(LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &zero));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(FileLocks, ExclusiveLockThroughADescriptorThatCannotWrite)
{
    // The running executable cannot be opened for writing by anyone (root included).
    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    HANDLE file = OpenForCheck(self);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    OVERLAPPED zero{};
    // POSIX record locks demand a descriptor open for writing before they grant an exclusive lock.
    // No such descriptor can be had for a running program, so the lock has to work without one.
    ASSERT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &zero));
    EXPECT_FALSE(CanLockAll(self));
    // Checked in a second process as well, since a lock known just inside this one would satisfy
    // the line above.
    EXPECT_TRUE(InChild([&] { return !CanLockAll(self); }));
    ASSERT_TRUE(UnlockFileEx(file, 0, 0xFFFFFFFF, 0, &zero));
    EXPECT_TRUE(CanLockAll(self));
    CloseHandle(file);
}

TEST(FileHandles, OpenFailures)
{
    ScratchFolder scratch;
    const std::string existing = scratch / "existing.txt";
    std::ofstream(existing) << "x";

    // One refused open: what is asked for and the error it must leave.
    struct Case {
        std::string path;
        DWORD access;
        DWORD share;
        DWORD disposition;
        DWORD error;
    };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Case cases[] = {
        {scratch / "missing.txt", GENERIC_READ, all, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {scratch.Path().string(), GENERIC_READ, all, OPEN_EXISTING, ERROR_ACCESS_DENIED},   // a folder
        {existing, GENERIC_READ | GENERIC_WRITE, all, CREATE_NEW, ERROR_FILE_EXISTS},
        {existing, GENERIC_READ, all, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Clears the code left by the previous case, so a stale error cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Wide(c.path).c_str(), c.access, c.share, nullptr, c.disposition, 0, nullptr))
            << c.path;
        EXPECT_EQ(c.error, GetLastError()) << c.path;
    }
    const std::string missing = scratch / "new.txt";
    EXPECT_FALSE(std::ifstream(missing).good()) << "a refused open creates nothing";

    // OPEN_ALWAYS creates the file the first time and reports ERROR_SUCCESS. The second time it
    // opens the existing file, and there ERROR_ALREADY_EXISTS accompanies a call that succeeded.
    HANDLE created = CreateFileW(Wide(missing).c_str(), GENERIC_WRITE, all, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, created);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(created);
    created = CreateFileW(Wide(missing).c_str(), GENERIC_WRITE, all, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    CloseHandle(created);
}

// Share rules have to hold in both directions between _fsopen streams and CreateFileW handles.
TEST(FileHandles, ShareModesMeetFsopenHolders)
{
    ScratchFolder scratch;
    const std::string path = scratch / "shared.log";
    // Append mode creates the file. While the stream is open others may read it, but not open it
    // for writing.
    FILE* denyWriters = _fsopen(path.c_str(), "ab", _SH_DENYWR);
    ASSERT_NE(nullptr, denyWriters);

    HANDLE reader = OpenForCheck(path);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader) << "a reader that shares everything gets in";
    CloseHandle(reader);
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Wide(path).c_str(), GENERIC_WRITE, all, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    // Ends the ban on writers, so the open below succeeds.
    fclose(denyWriters);

    HANDLE writer = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, all, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(nullptr, _fsopen(path.c_str(), "ab", _SH_DENYWR)) << "the handle is a writer";
    // The new handle asks only to read, but it does not share writing, and a writer is already
    // there.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    CloseHandle(writer);
}

TEST(FileAttributes, SetFileAttributesTable)
{
    ScratchFolder scratch;
    // One request on a freshly made file, with the result, the error and the attributes expected
    // afterwards.
    struct Case {
        const char* name;
        DWORD request;
        BOOL result;
        DWORD error;        // when refused
        DWORD attributes;   // afterwards
    };
    // Each file starts writable.
    const Case cases[] = {
        {"plain.txt", FILE_ATTRIBUTE_READONLY, TRUE, 0, FILE_ATTRIBUTE_READONLY},
        {"plain.txt", FILE_ATTRIBUTE_NORMAL, TRUE, 0, FILE_ATTRIBUTE_NORMAL},
        {"plain.txt", FILE_ATTRIBUTE_ARCHIVE, TRUE, 0, FILE_ATTRIBUTE_NORMAL},
        {"plain.txt", FILE_ATTRIBUTE_HIDDEN, FALSE, ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_NORMAL},
        {".hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, TRUE, 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
        {".hidden", FILE_ATTRIBUTE_READONLY, FALSE, ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_HIDDEN},
        {"missing.txt", FILE_ATTRIBUTE_NORMAL, FALSE, ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES},
    };
    for (const auto& c : cases) {
        const std::string path = scratch / c.name;
        // Recreates the file for each row, so a read-only result does not carry over to the next
        // one.
        std::remove(path.c_str());
        if (std::string(c.name) != "missing.txt")
            std::ofstream(path) << "x";
        SetLastError(0);
        EXPECT_EQ(c.result, SetFileAttributesW(Wide(path).c_str(), c.request)) << c.name << " " << c.request;
        if (!c.result) {
            EXPECT_EQ(c.error, GetLastError()) << c.name;
        }
        EXPECT_EQ(c.attributes, GetFileAttributesA(path.c_str())) << c.name << " " << c.request;
    }

    // Read-only takes every write permission away; clearing it gives the owner's back.
    const std::string path = scratch / "shared.txt";
    std::ofstream(path) << "x";
    chmod(path.c_str(), 0666);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    struct stat st {};
    stat(path.c_str(), &st);
    // The mode goes from 0666 to 0444 and then to 0644: clearing read-only does not restore the
    // write permission of the group and others.
    EXPECT_EQ(0444u, st.st_mode & 0777);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    stat(path.c_str(), &st);
    EXPECT_EQ(0644u, st.st_mode & 0777);

    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA((scratch / ".").c_str())) << "\".\" is not a hidden name";
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA((scratch / "..").c_str()));
}

TEST(LoadLibraryEx, SearchFlags)
{
    // This reference keeps the library loaded throughout, so each successful load in the table
    // must return this same handle.
    HMODULE math = LoadLibraryA("libm.so.6");
    ASSERT_NE(nullptr, math);
    char full[MAX_PATH] = {};
    // The full path is needed by the rows whose flags take the library's own folder into the
    // search.
    ASSERT_GT(GetModuleFileNameA(math, full, MAX_PATH), 0u);

    struct Case {
        std::string name;
        HANDLE file;
        DWORD flags;
        DWORD error;   // 0: loads
    };
    const Case cases[] = {
        {"libm.so.6", nullptr, 0, 0},
        {"libm.so.6", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32, 0},
        {"libm.so.6", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, 0},
        {"libm.so.6", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR, ERROR_MOD_NOT_FOUND},
        {full, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32, 0},
        {full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH, 0},
        {"libm.so.6", nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR, ERROR_INVALID_PARAMETER},   // not a full path
        {"libm.so.6", nullptr, 0x00000002 /* as a data file */, ERROR_INVALID_PARAMETER},
        {"libm.so.6", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_SYSTEM32, ERROR_INVALID_PARAMETER},
        {"libm.so.6", reinterpret_cast<HANDLE>(1), 0, ERROR_INVALID_PARAMETER},
        {"QyrNoSuchLibrary.dll", nullptr, 0, ERROR_MOD_NOT_FOUND},
    };
    // Each successful load is freed again, which leaves the reference taken at the start for the
    // last FreeLibrary.
    for (const auto& c : cases) {
        SetLastError(0);
        HMODULE module = LoadLibraryExW(Wide(c.name).c_str(), c.file, c.flags);
        if (c.error == 0) {
            EXPECT_EQ(math, module) << c.name << " " << c.flags;
            EXPECT_NE(nullptr, GetProcAddress(module, "cos"));
            if (module)
                FreeLibrary(module);
        } else {
            EXPECT_EQ(nullptr, module) << c.name << " " << c.flags;
            EXPECT_EQ(c.error, GetLastError()) << c.name << " " << c.flags;
        }
    }
    FreeLibrary(math);
}

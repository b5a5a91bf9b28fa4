/*
 * Exercises the Win32 registry calls on a POSIX host, where keys are folders and values are lines
 * of text files below a root folder. Each test begins with a ScopedRegistryRoot, stores data
 * through the helpers or direct calls, and then reads it back by another route: a second handle,
 * another call, another process or the value file itself. Tests that fork create their key first
 * and wait for the children before they check the result. The tests that deny access or switch off
 * the machine description restore that setting before they end, because it outlives their own root
 * object.
 */
#include "test_support.h"

#include <windows.h>
#include <winerror.h>
#include <sysinfoapi.h>
#include <winreg.h>
#include <registrytest.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

using Win32Tests::ScopedRegistryRoot;

namespace {

// Reports a failure with EXPECT because gtest's ASSERT macros need a function that returns void. A
// test therefore goes on after a failed create, with whatever the handle then holds. The caller
// closes the handle.
HKEY CreateKey(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr));
    return key;
}

// The ASSERT inside leaves only this helper, so the calling test continues after a failed write.
// The type parameter stores the same bytes as an expandable string when needed.
void SetString(HKEY key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
{
    // The length is in bytes and counts the terminator: "abcdef" is stored as 7 * sizeof(wchar_t)
    // bytes. The size tests below rely on this.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

void SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
}

} // namespace

TEST(Registry, ValuesRoundTripWithTypesAndCaseInsensitiveNames)
{
    ScopedRegistryRoot root;
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Qyr\\Test");
    SetString(key, L"OutputFile", L"C:\\Logs\\Tune.log");
    SetString(key, L"Path", L"%HOME%\\x", REG_EXPAND_SZ);
    SetDword(key, L"BufferSize", 4096);
    // Needs more than 32 bits, so a store that cut it to a DWORD would give back 0x34567890 and
    // fail the comparison.
    ULONGLONG big = 0x1234567890ull;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8));
    // Zero, newline and tab are the bytes a line-based, tab-separated value file could confuse
    // with its own structure; 0xfe cannot occur in UTF-8 text. The tab in the value's name tests
    // the same for names.
    const BYTE blob[] = {0, 1, 0xfe, '\n', '\t'};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Blob\twith tab", 0, REG_BINARY, blob, sizeof blob));
    RegCloseKey(key);

    // A second handle, opened read-only through differently cased names, sees the same values.
    HKEY read = nullptr;
    // The path also mixes in a forward slash, which has to separate keys just as the backslash
    // does.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\qyr/TEST", 0, KEY_READ, &read));
    wchar_t text[64];
    // The size goes in as the buffer's capacity in bytes and comes back as the length of the data,
    // so it is set again before each further read.
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(read, L"outputfile", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ((std::wcslen(L"C:\\Logs\\Tune.log") + 1) * sizeof(wchar_t), size);
    EXPECT_STREQ(L"C:\\Logs\\Tune.log", text);

    DWORD dword = 0;
    size = 4;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(read, L"BUFFERSIZE", nullptr, &type, reinterpret_cast<BYTE*>(&dword), &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(4096u, dword);

    ULONGLONG q = 0;
    size = 8;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(read, L"big", nullptr, &type, reinterpret_cast<BYTE*>(&q), &size));
    EXPECT_EQ(REG_QWORD, type);
    EXPECT_EQ(big, q);

    BYTE got[16];
    size = sizeof got;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(read, L"blob\tWITH tab", nullptr, &type, got, &size));
    EXPECT_EQ(REG_BINARY, type);
    // Stops the test on a wrong length, so that memcmp compares only bytes the query really filled
    // in.
    ASSERT_EQ(sizeof blob, size);
    EXPECT_EQ(0, std::memcmp(blob, got, sizeof blob));

    // The narrow calls see string data as UTF-8.
    char narrow[64];
    size = sizeof narrow;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(read, "OutputFile", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size));
    EXPECT_STREQ("C:\\Logs\\Tune.log", narrow);
    // The path is 16 ASCII characters, so its UTF-8 form takes 17 bytes with the terminator, where
    // the wide read gave 17 * sizeof(wchar_t).
    EXPECT_EQ(std::strlen(narrow) + 1, size);

    // Writing through a read-only handle is refused.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(read, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4));
    RegCloseKey(read);
}

TEST(Registry, QuerySizesMissingValuesAndKeys)
{
    ScopedRegistryRoot root;
    HKEY key = CreateKey(HKEY_CURRENT_USER, L"Software\\Sizes");
    SetString(key, L"Name", L"abcdef");

    DWORD size = 0, type = 0;
    // Without a data buffer the call succeeds and only reports the size, which is how a caller
    // learns how much to allocate.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Name", nullptr, &type, nullptr, &size));
    EXPECT_EQ(7 * sizeof(wchar_t), size);
    wchar_t small[3];
    size = sizeof small;
    // Three wide characters cannot hold seven. The call fails but still returns the full size, so
    // a caller can enlarge its buffer and try again.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(7 * sizeof(wchar_t), size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size));

    HKEY missing = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nowhere", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);

    // Deleting under another case and then failing under the original spelling shows that both
    // names mean one stored entry.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"NAME"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key, L"Name"));
    RegCloseKey(key);
    // The handle is closed before its key is deleted; the open that follows must then find
    // nothing.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Sizes"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Sizes", 0, KEY_READ, &missing));
}

TEST(Registry, GetValueAppliesTypeRestrictionsExpansionAndTerminator)
{
    ScopedRegistryRoot root;
    // Expansion replaces %QYR_REG_TEST_DIR% from the process environment, so the variable has to
    // be set before the reads.
    setenv("QYR_REG_TEST_DIR", "/srv/logs", 1);
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Get");
    SetDword(key, L"Count", 7);
    SetString(key, L"Folder", L"%QYR_REG_TEST_DIR%\\a", REG_EXPAND_SZ);
    // A string stored without its terminator.
    const wchar_t raw[] = {L'a', L'b'};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw));
    RegCloseKey(key);

    // One read and its expected outcome. The type is compared only after a success, so the failing
    // rows simply carry 0 there.
    struct Case {
        const char* name;
        const wchar_t* value;
        DWORD flags;
        LSTATUS status;
        DWORD type;
    };
    // Count is stored as a DWORD and Folder as an expandable string. Asked for as REG_SZ, Folder
    // is expanded and reported as REG_SZ; to get it as REG_EXPAND_SZ the caller must add
    // RRF_NOEXPAND, otherwise the flags themselves are rejected.
    const Case cases[] = {
        {"dword as dword", L"Count", RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD},
        {"dword as any", L"Count", RRF_RT_ANY, ERROR_SUCCESS, REG_DWORD},
        {"dword refused as string", L"Count", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0},
        {"dword refused as qword", L"Count", RRF_RT_REG_QWORD, ERROR_UNSUPPORTED_TYPE, 0},
        {"expand string expanded", L"Folder", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ},
        {"expand string kept", L"Folder", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ},
        {"expand without noexpand", L"Folder", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0},
        {"missing value", L"Nope", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for each row's data, so a short buffer cannot hide the status under test.
        BYTE data[256] = {};
        DWORD type = 0, size = sizeof data;
        EXPECT_EQ(c.status, RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Get", c.value, c.flags, &type, data, &size));
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(c.type, type);
        }
    }

    wchar_t text[64];
    DWORD size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Get", L"Folder", RRF_RT_REG_SZ, nullptr, text, &size));
    // Only the part between the percent signs changes; the backslash after it is kept and not
    // turned into a slash.
    EXPECT_STREQ(L"/srv/logs\\a", text);
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Get", L"Raw", RRF_RT_REG_SZ, nullptr, text, &size));
    EXPECT_STREQ(L"ab", text);
    // Two characters were stored without a terminator and three are reported: this call adds the
    // missing one and counts it.
    EXPECT_EQ(3 * sizeof(wchar_t), size);
}

TEST(Registry, ChangeNotificationSignalsOncePerArming)
{
    ScopedRegistryRoot root;
    HKEY writer = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Watched");
    HKEY watched = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Watched", 0, KEY_READ, &watched));
    // An auto-reset event that starts unsignalled: a successful wait clears it, so the next wait
    // can succeed only through a new signal.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

    // The first TRUE includes subkeys, the last makes the call return at once and report through
    // the event. One call covers one report.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(watched, TRUE, filter, event, TRUE));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 50)) << "no change yet";
    SetDword(writer, L"Info", 1);
    // The five seconds are only an upper limit; the wait returns as soon as the event is
    // signalled. The waits that expect silence are short because they run to their end.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    // Not re-armed: a further change is not reported.
    SetDword(writer, L"Info", 2);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 100));

    // A change in a subkey counts when the subtree is watched.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(watched, TRUE, filter, event, TRUE));
    HKEY sub = CreateKey(writer, L"Sub");
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    // The creation of the subkey used up the previous arming, so the value written inside it needs
    // a new one.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(watched, TRUE, filter, event, TRUE));
    SetDword(sub, L"Deep", 1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));

    // Closing the watched key ends its notification.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(watched, FALSE, filter, event, TRUE));
    RegCloseKey(watched);
    SetDword(writer, L"Info", 3);
    // Ended means silent here: neither the close itself nor the write after it may signal the
    // event.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 100));

    RegCloseKey(sub);
    RegCloseKey(writer);
    CloseHandle(event);
}

TEST(Registry, ChangesFromAnotherProcessAreSeenAndNotified)
{
    ScopedRegistryRoot root;
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Shared");
    SetDword(key, L"Value", 1);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Armed before the fork, so the child's write cannot happen before the watch exists.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE));

    // The child opens a handle of its own and answers through its exit code, because a gtest
    // failure recorded in the child would not reach the parent.
    pid_t child = fork();
    if (child == 0) {
        HKEY k = nullptr;
        DWORD v = 42;
        bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Shared", 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS &&
                  RegSetValueExW(k, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
        // Leaves without running destructors, so the child's copy of the root object is not torn
        // down while the parent still uses the registry.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    DWORD value = 0, size = 4;
    // Reads through the handle opened before the child wrote, so a value remembered from the
    // parent's own write would show up as 1 instead of 42.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(42u, value);
    RegCloseKey(key);
    CloseHandle(event);
}

// Four processes write 40 distinct values each into one key. If a writer replaced the key's values
// from an outdated view, some of the 160 names would be missing or wrong afterwards.
TEST(Registry, ConcurrentWritersFromSeveralProcessesLoseNothing)
{
    ScopedRegistryRoot root;
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Busy");
    // Closed before the forks, so each child works through a handle it opened itself.
    RegCloseKey(key);
    constexpr int kProcesses = 4;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        if (child == 0) {
            HKEY k = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Busy", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
                _exit(1);
            for (int i = 0; i < kValues; ++i) {
                std::wstring name = L"p" + std::to_wstring(p) + L"_" + std::to_wstring(i);
                // The number identifies its writer: process 2 stores 2007 under "p2_7". Indexes
                // stay below 1000, so no two names share a value.
                DWORD v = static_cast<DWORD>(p * 1000 + i);
                if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS)
                    _exit(2);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    // Reading starts only after the children have ended. Exit code 1 means that a child could not
    // open the key, 2 that a write failed.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kValues; ++i) {
            std::wstring name = L"p" + std::to_wstring(p) + L"_" + std::to_wstring(i);
            DWORD v = 0, size = 4;
            ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Busy", name.c_str(), RRF_RT_REG_DWORD,
                                                  nullptr, &v, &size));
            EXPECT_EQ(static_cast<DWORD>(p * 1000 + i), v);
        }
    }
}

TEST(Registry, RootFolderFollowsTheEnvironment)
{
    ScopedRegistryRoot root;
    EXPECT_EQ(root.Root(), Win32Test::RegistryRoot());
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Where");
    SetDword(key, L"X", 1);
    RegCloseKey(key);
    // Below the root key's folder the key names are in lower case, which lets differently cased
    // paths reach the same folder. The value's name keeps its spelling inside the file.
    std::ifstream values(root.Root() + "/HKEY_LOCAL_MACHINE/software/where/.values");
    std::string line;
    std::getline(values, line);
    // A line holds the name, the type number and the data, separated by tabs: REG_DWORD is 4, and
    // a number follows a # sign.
    EXPECT_EQ("X\t4\t#1", line);
}

// A value file edited by hand may hold empty strings (no characters, no terminator) and lines that
// are not values: the empty strings read as empty texts through every call, the other lines are
// skipped.
TEST(Registry, HandEditedValueFileWithEmptyStringsReads)
{
    ScopedRegistryRoot root;
    // Only the key's folder is needed, so that the value file can be written into it directly.
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, L"Software\\Edited"));
    {
        std::ofstream values(root.Root() + "/HKEY_CURRENT_USER/software/edited/.values", std::ios::trunc);
        // Types 1 and 2 are REG_SZ and REG_EXPAND_SZ, whose text follows a quotation mark; here
        // nothing follows it. Count stands after the line that is no value, so reading it proves
        // that parsing continues past such a line. The enclosing block closes the stream before
        // the key is opened.
        values << "Plain\t1\t\"\nExpand\t2\t\"\nnot a value line\nCount\t4\t#7\n";
    }
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Edited", 0, KEY_READ, &key));
    for (const wchar_t* name : {L"Plain", L"Expand"}) {
        DWORD type = 0;
        DWORD size = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name, nullptr, &type, nullptr, &size));
        // An empty string stored this way is zero bytes long; the query does not add a terminator
        // to the count.
        EXPECT_EQ(0u, size);
        char narrow[4] = {'x', 'x', 'x', 'x'};
        size = sizeof narrow;
        const std::string narrowName(name, name + std::wcslen(name));
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, narrowName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size));
        EXPECT_EQ(0u, size);
    }
    DWORD count = 0;
    DWORD size = sizeof count;
    // The number after the # sign comes back as ordinary DWORD data.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size));
    EXPECT_EQ(7u, count);
    RegCloseKey(key);
}

// The machine description is answered from the running system on every read and never stored:
// reading it through each entry point leaves the registry root without a single file.
TEST(Registry, MachineDescriptionIsServedNotStored)
{
    ScopedRegistryRoot root;
    utsname names{};
    // The expected values come from uname, so the test holds on whatever kernel it runs on.
    ASSERT_EQ(0, uname(&names));
    unsigned major = 0, minor = 0;
    // The release must begin with two numbers joined by a dot: "5.15.0-generic" gives major 5 and
    // minor 15, and CurrentVersion is then expected to be "5.15".
    ASSERT_EQ(2, std::sscanf(names.release, "%u.%u", &major, &minor));

    HKEY os = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                           KEY_READ, &os));
    wchar_t text[256];
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(os, L"currentbuildnumber", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(DWORD{REG_SZ}, type);
    // The build number is the complete release string, including what follows the version numbers.
    EXPECT_EQ(std::wstring(names.release, names.release + std::strlen(names.release)), std::wstring(text));
    EXPECT_EQ((std::wstring(text).size() + 1) * sizeof(wchar_t), size);
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(os, L"CurrentVersion", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(std::to_wstring(major) + L"." + std::to_wstring(minor), std::wstring(text));
    size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(os, L"ProductName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    // More than one wide character in size means that there is text besides the terminator; the
    // name itself depends on the system.
    EXPECT_GT(size, sizeof(wchar_t));
    // A name the description does not supply is missing in the usual way, even though its key is
    // served.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(os, L"InstallDate", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(os);

    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                          L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD, &type, &number, &size));
    EXPECT_EQ(major, number);
    size = sizeof number;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                          L"CurrentMinorVersionNumber", RRF_RT_REG_DWORD, &type, &number, &size));
    EXPECT_EQ(minor, number);
    size = sizeof text;
    // Served values obey the same type restrictions as stored ones: a DWORD requested as a string
    // is refused.
    EXPECT_EQ(ERROR_UNSUPPORTED_TYPE, RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                                   L"CurrentMajorVersionNumber", RRF_RT_REG_SZ, &type, text, &size));

    // The keys on the way to the description open; their neighbours do not.
    HKEY path = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION", 0, KEY_READ, &path));
    HKEY cpu = nullptr;
    // Opened relative to a key that is itself only a step on the path, so such a handle must lead
    // on to the keys below it.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(path, L"System\\CentralProcessor\\0", 0, KEY_READ, &cpu));
    size = sizeof text;
    const LSTATUS cpuStatus = RegQueryValueExW(cpu, L"ProcessorNameString", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Whether a processor name is available depends on the host, so its absence is accepted as
    // well.
    EXPECT_TRUE(cpuStatus == ERROR_SUCCESS || cpuStatus == ERROR_FILE_NOT_FOUND) << cpuStatus;
    RegCloseKey(cpu);
    RegCloseKey(path);
    HKEY other = nullptr;
    // Only processor 0 is described, and the next check shows that the description exists under
    // the local machine root only.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1", 0,
                                                  KEY_READ, &other));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                                  KEY_READ, &other));

    // The root folder itself must not exist, which proves that none of the opens and reads above
    // created anything.
    EXPECT_FALSE(std::filesystem::exists(root.Root()));

    // Switched off, the keys are ordinary stored keys again.
    Win32Test::ServeMachineDescription(false);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                                  KEY_READ, &other));
    // Switched on again so that tests running later in this process still find the description.
    Win32Test::ServeMachineDescription(true);
}

// Loading the stand-in writes nothing: a process started on an empty registry root leaves it empty.
TEST(Registry, LoadingTheStandInWritesNothing)
{
    ScopedRegistryRoot root;
    // Runs this same test program again. The path uses the parent's process number because
    // /proc/self would mean the shell that starts the command. The filter matches no test, so only
    // loading and start-up take place.
    const std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' --gtest_filter=NoSuchTest > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_FALSE(std::filesystem::exists(root.Root()));
}

TEST(Registry, ARefusedAccessOnARootDeniesOnlyThatAccessBelowIt)
{
    ScopedRegistryRoot root;
    // Created before the denial below, which also covers the right to create subkeys.
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Qyr\\Denied"));
    Win32Test::DenyRootAccess(HKEY_LOCAL_MACHINE, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    struct Row {
        const char* name;
        HKEY root;
        REGSAM access;
        bool create;
        LSTATUS expected;
    };
    // A request is refused when it contains a denied right. KEY_READ contains neither of the two,
    // while KEY_ALL_ACCESS and KEY_WRITE contain both. The other root has no such key yet, so its
    // row has to create it.
    const Row rows[] = {
        {"read below the root", HKEY_LOCAL_MACHINE, KEY_READ, false, ERROR_SUCCESS},
        {"full access below the root", HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS, false, ERROR_ACCESS_DENIED},
        {"create with write access", HKEY_LOCAL_MACHINE, KEY_WRITE, true, ERROR_ACCESS_DENIED},
        {"another root", HKEY_CURRENT_USER, KEY_ALL_ACCESS, true, ERROR_SUCCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HKEY key = nullptr;
        const LSTATUS status = row.create ? RegCreateKeyExW(row.root, L"Software\\Qyr\\Denied", 0, nullptr, 0, row.access, nullptr, &key, nullptr)
                                          : RegOpenKeyExW(row.root, L"Software\\Qyr\\Denied", 0, row.access, &key);
        EXPECT_EQ(status, row.expected);
        // A refused row leaves the handle null, and then there is nothing to close.
        if (key)
            RegCloseKey(key);
    }
    // An empty mask lifts the denial. The open below then succeeds with full access, so the denial
    // left the stored key intact.
    Win32Test::DenyRootAccess(HKEY_LOCAL_MACHINE, 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Qyr\\Denied", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The narrow create makes every missing key on the path (the calibration store creates its deep
// keys in one call), reports the creation, and opens an existing key the second time.
TEST(Registry, NarrowCreateMakesMissingParents)
{
    ScopedRegistryRoot root;
    const char* path = "SOFTWARE\\Wow6432Node\\Qyr\\Strongbin\\UserData\\tem\\System\\Calibrations\\300\\ZIV\\LM\\Focus-Stigmator";
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
    // The disposition tells a new key from an existing one; the same call repeated below must
    // report the other answer.
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    RegCloseKey(key);
    // One parent near the top and one near the end of the path, each opened by its own full path,
    // show that the intermediate keys are real keys.
    for (const char* parent : {"SOFTWARE\\Wow6432Node\\Qyr\\Strongbin", "SOFTWARE\\Wow6432Node\\Qyr\\Strongbin\\UserData\\tem\\System\\Calibrations\\300\\ZIV"}) {
        HKEY opened = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, KEY_READ, &opened)) << parent;
        RegCloseKey(opened);
    }
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    RegCloseKey(key);
}

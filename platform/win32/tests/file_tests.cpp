#include "test_support.h"

#include <windows.h>
#include <winerror.h>
#include <share.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using Win32Tests::ScratchFolder;

TEST(SharedOpen, DenyWriteExcludesOtherWritersAcrossProcesses)
{
    ScratchFolder scratch;
    std::string path = scratch / "shared.log";

    // A free file passes the deny-write test (and is created by it).
    FILE* probe = _fsopen(path.c_str(), "ab", _SH_DENYWR);
    ASSERT_NE(nullptr, probe);
    fclose(probe);

    FILE* writer = _fsopen(path.c_str(), "a+b", _SH_DENYNO);
    ASSERT_NE(nullptr, writer);
    FILE* second = _fsopen(path.c_str(), "a+b", _SH_DENYNO);
    EXPECT_NE(nullptr, second) << "full sharing lets two writers in";
    if (second)
        fclose(second);

    errno = 0;
    EXPECT_EQ(nullptr, _fsopen(path.c_str(), "ab", _SH_DENYWR));
    EXPECT_EQ(EACCES, errno);
    FILE* reader = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    EXPECT_NE(nullptr, reader) << "readers are not writers";
    if (reader)
        fclose(reader);

    pid_t child = fork();
    if (child == 0)
        _exit(_fsopen(path.c_str(), "ab", _SH_DENYWR) == nullptr ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process sees the writer too";

    fclose(writer);
    probe = _fsopen(path.c_str(), "ab", _SH_DENYWR);
    EXPECT_NE(nullptr, probe);
    errno = 0;
    EXPECT_EQ(nullptr, _fsopen(path.c_str(), "a+b", _SH_DENYNO)) << "the deny-write holder keeps writers out";
    fclose(probe);
}

TEST(SharedOpen, ModesAppendTruncateAndRefusedOpensChangeNothing)
{
    ScratchFolder scratch;
    std::string path = scratch / "modes.txt";
    FILE* f = _fsopen(path.c_str(), "wb", _SH_DENYNO);
    ASSERT_NE(nullptr, f);
    std::fputs("abc", f);
    fclose(f);
    f = _fsopen(path.c_str(), "a+b", _SH_DENYNO);
    std::fputs("de", f);
    std::fseek(f, 0, SEEK_SET);
    char buf[8] = {};
    EXPECT_EQ(5u, std::fread(buf, 1, sizeof buf, f)) << "a+ reads from anywhere and appends at the end";
    EXPECT_STREQ("abcde", buf);

    FILE* holder = _fsopen(path.c_str(), "rb", _SH_DENYWR);   // read-only, but denying writers
    ASSERT_EQ(nullptr, holder) << "a writer is open";
    fclose(f);
    holder = _fsopen(path.c_str(), "rb", _SH_DENYWR);
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(nullptr, _fsopen(path.c_str(), "wb", _SH_DENYNO));
    fclose(holder);
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ("abcde", content) << "the refused \"wb\" did not truncate";
}

TEST(Paths, WindowsFormsMapToLinuxPaths)
{
    ScratchFolder scratch;
    setenv("QYR_DRIVE_ROOT", (scratch / "drives").c_str(), 1);
    std::string base = scratch / "drives";

    // Backslash separators and drive letters, through CreateDirectoryA and GetFileAttributesA.
    ASSERT_TRUE(CreateDirectoryA((scratch / "drives").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((base + "/d").c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryA("D:\\Logs", nullptr));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA((base + "/d/Logs").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA("d:/Logs/"));
    EXPECT_FALSE(CreateDirectoryA("D:\\Logs", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

    FILE* f = _fsopen("D:\\Logs\\Tune.log", "wb", _SH_DENYNO);
    ASSERT_NE(nullptr, f);
    fclose(f);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA((base + "/d/Logs/Tune.log").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("D:\\Logs\\Missing.log"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    unsetenv("QYR_DRIVE_ROOT");
}

TEST(Paths, SkipRoot)
{
    struct Case {
        const char* path;
        int offset;   // -1: null
    };
    const Case cases[] = {
        {"C:\\Logs\\Tune.log", 3}, {"C:", -1}, {"C:x", -1}, {"\\\\server\\share\\a\\b", 15},
        {"\\\\server\\share", 14}, {"\\Logs", 1}, {"/var/log", 1}, {"Logs\\Tune.log", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const char* r = PathSkipRootA(c.path);
        if (c.offset < 0)
            EXPECT_EQ(nullptr, r);
        else
            EXPECT_EQ(c.path + c.offset, r);
    }
    const wchar_t* wide = L"D:\\x";
    EXPECT_EQ(wide + 3, PathSkipRootW(wide));
}

TEST(Paths, RemoveFileSpecCutsTheLastElementAndKeepsTheRoot)
{
    struct Case {
        const char* path;
        const char* result;
        BOOL removed;
    };
    const Case cases[] = {
        {"/apps/lib/libQuillon.so", "/apps/lib", TRUE}, {"C:\\Apps\\Lib\\Qwil.dll", "C:\\Apps\\Lib", TRUE},
        {"C:\\Apps\\", "C:\\Apps", TRUE}, {"C:\\x", "C:\\", TRUE}, {"C:\\", "C:\\", FALSE},
        {"/a", "/", TRUE}, {"/", "/", FALSE}, {"name.so", "", TRUE}, {"", "", FALSE},
        {"\\\\server\\share\\f", "\\\\server\\share\\", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string narrow = c.path;
        EXPECT_EQ(c.removed, PathRemoveFileSpecA(narrow.data()));
        EXPECT_STREQ(c.result, narrow.c_str());
        std::wstring wide(c.path, c.path + std::strlen(c.path));
        EXPECT_EQ(c.removed, PathRemoveFileSpecW(wide.data()));
        EXPECT_EQ(std::wstring(c.result, c.result + std::strlen(c.result)), std::wstring(wide.c_str()));
    }
    // A path longer than the old 260-character limit is cut like any other.
    std::wstring longPath = L"/" + std::wstring(300, L'd') + L"/lib.so";
    EXPECT_TRUE(PathRemoveFileSpecW(longPath.data()));
    EXPECT_EQ(301u, std::wcslen(longPath.c_str()));
}

TEST(RenameHook, RefusesChosenRenamesThenLetsThemThrough)
{
    ScratchFolder scratch;
    std::string a = scratch / "a.log", b = scratch / "b.log";
    std::ofstream(a) << "x";
    Win32Test::FailRenames("a.log", 2);
    errno = 0;
    EXPECT_EQ(-1, Win32Crt::rename(a.c_str(), b.c_str()));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ(-1, Win32Crt::rename(a.c_str(), b.c_str()));
    EXPECT_EQ(0, Win32Crt::rename(a.c_str(), b.c_str())) << "only two were to fail";
    EXPECT_EQ(2, Win32Test::RefusedRenames());
    Win32Test::ClearRenameFailures();
    EXPECT_EQ(0, Win32Crt::remove(b.c_str()));
    EXPECT_EQ(-1, Win32Crt::remove(b.c_str()));
}

TEST(Environment, ExpandsKnownNamesAndKeepsOthers)
{
    ASSERT_TRUE(SetEnvironmentVariableA("QYR_ENV_A", "alpha"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"QYR_ENV_W", L"\u00e9t\u00e9"));
    SetEnvironmentVariableA("QYR_ENV_UNSET", nullptr);
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"%QYR_ENV_A%\\Logs", "alpha\\Logs"},
        {"x%QYR_ENV_A%y%QYR_ENV_A%", "xalphayalpha"},
        {"%QYR_ENV_UNSET%\\a", "%QYR_ENV_UNSET%\\a"},
        {"50% off", "50% off"},
        {"%%", "%%"},
        {"%QYR_ENV_W%", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        char buffer[MAX_PATH];
        DWORD n = ExpandEnvironmentStringsA(c.source, buffer, MAX_PATH);
        EXPECT_EQ(std::strlen(c.expected) + 1, n);
        EXPECT_STREQ(c.expected, buffer);
    }
    char tiny[4];
    EXPECT_EQ(11u, ExpandEnvironmentStringsA("%QYR_ENV_A%\\Logs", tiny, sizeof tiny)) << "the size needed";
    wchar_t wide[32];
    EXPECT_EQ(4u, ExpandEnvironmentStringsW(L"%QYR_ENV_W%", wide, 32));
    EXPECT_STREQ(L"\u00e9t\u00e9", wide);
    EXPECT_EQ(0u, GetEnvironmentVariableA("QYR_ENV_UNSET", tiny, sizeof tiny));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());
}

TEST(Modules, LoadFindAndFree)
{
    HMODULE math = LoadLibraryW(L"libm.so.6");
    ASSERT_NE(nullptr, math);
    using Cos = double (*)(double);
    auto cosine = reinterpret_cast<Cos>(GetProcAddress(math, "cos"));
    ASSERT_NE(nullptr, cosine);
    EXPECT_DOUBLE_EQ(1.0, cosine(0.0));
    EXPECT_EQ(nullptr, GetProcAddress(math, "no_such_function"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    wchar_t path[MAX_PATH];
    EXPECT_GT(GetModuleFileNameW(math, path, MAX_PATH), 0u);
    EXPECT_NE(nullptr, std::wcsstr(path, L"libm"));
    EXPECT_TRUE(FreeLibrary(math));

    EXPECT_EQ(nullptr, LoadLibraryW(L"QyrNoSuchLibrary"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());

    // The module that holds a function of the stand-in is the stand-in's library.
    HMODULE self = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&LoadLibraryW), &self));
    ASSERT_GT(GetModuleFileNameW(self, path, MAX_PATH), 0u);
    EXPECT_NE(nullptr, std::wcsstr(path, L"platform_win32"));
}

// A test child that ends with std::exit never runs its scratch folders' destructors: they are
// removed at its exit, and a folder the parent made before the fork stays.
TEST(ScratchFolders, AChildsFoldersAreRemovedAtItsExitAndTheParentsStay)
{
    Win32Testing::ScratchFolder parent;
    const std::string note = parent / "child-folder";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Win32Testing::ScratchFolder own;
        std::ofstream(note) << own.Path().string();
        std::ofstream(own / "data") << "kept until exit";
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string made;
    std::ifstream(note) >> made;
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(std::filesystem::exists(made)) << made;
    EXPECT_TRUE(std::filesystem::exists(parent.Path()));
}

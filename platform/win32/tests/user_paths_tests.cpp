#include <windows.h>
#include <win32paths.h>
#include <win32text.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace user_paths_tests {

TEST(GetUserName, AnswersTheProcessAccountAndReportsTheSizeNeeded)
{
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(nullptr, entry);
    const std::wstring expected = Win32Text::FromUtf8(entry->pw_name);

    wchar_t buffer[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_EQ(expected, std::wstring(buffer));
    EXPECT_EQ(expected.size() + 1, size) << "the zero is counted";

    // One character short of the zero: refused, the size needed reported, the buffer untouched.
    wchar_t small[256] = L"untouched";
    DWORD smallSize = static_cast<DWORD>(expected.size());
    SetLastError(0);
    EXPECT_FALSE(GetUserNameW(small, &smallSize));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(expected.size() + 1, smallSize);
    EXPECT_EQ(std::wstring(L"untouched"), std::wstring(small));

    SetLastError(0);
    EXPECT_FALSE(GetUserNameW(buffer, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(NativePath, MapsDrivesUnderTheDriveRootAndPassesLinuxPaths)
{
    const char* saved = std::getenv("QYR_DRIVE_ROOT");
    const std::string restore = saved ? saved : "";
    setenv("QYR_DRIVE_ROOT", "/tmp/drive-root", 1);
    EXPECT_EQ("/tmp/drive-root/c/Colosk/Alg/a.alg", Win32Paths::NativePath(std::string_view("C:\\Colosk\\Alg\\a.alg")));
    EXPECT_EQ("/tmp/drive-root/c/Pyrrin/Alg/\xc3\xa9.alg", Win32Paths::NativePath(std::wstring_view(L"c:\\Pyrrin\\Alg\\\u00e9.alg")));
    EXPECT_EQ("/tmp/drive-root/unc/server/share/x", Win32Paths::NativePath(std::string_view("\\\\server\\share\\x")));
    EXPECT_EQ("/var/tmp/x", Win32Paths::NativePath(std::string_view("/var/tmp/x")));
    if (saved)
        setenv("QYR_DRIVE_ROOT", restore.c_str(), 1);
    else
        unsetenv("QYR_DRIVE_ROOT");
}

} // namespace user_paths_tests

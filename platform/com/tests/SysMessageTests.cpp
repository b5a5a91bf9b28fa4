// FormatMessage over the system message table.
#include "sysmessage.h"
#include "errhandlingapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Returns the message as a string, or an empty string when FormatMessageA reports no characters.
// With ALLOCATE_BUFFER the function stores a pointer to its own memory, so the address of buffer
// goes in through the char* parameter.
std::string SystemText(DWORD code, DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)
{
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, LANG_USER_DEFAULT,
                                   reinterpret_cast<char*>(&buffer), 0, nullptr);
    // Tests n first because buffer is still null after a failure, and a std::string must not be
    // built from null.
    std::string text = n ? std::string(buffer, n) : std::string();
    // The allocated buffer belongs to the caller. The text has been copied by now, and LocalFree
    // accepts null.
    LocalFree(buffer);
    return text;
}
} // namespace

TEST(FormatMessage, SystemTextsForWin32CodesAndHResults)
{
    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {
        {0, "The operation completed successfully.\r\n"},
        {1, "Incorrect function.\r\n"},                      // also the text of S_FALSE
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {static_cast<DWORD>(E_ACCESSDENIED), "Access is denied.\r\n"},   // FACILITY_WIN32: the Win32 text
        {static_cast<DWORD>(E_OUTOFMEMORY), "Not enough memory resources are available to complete this operation.\r\n"},
        {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered\r\n"},
        {static_cast<DWORD>(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set.\r\n"},
        {static_cast<DWORD>(CONNECT_E_NOCONNECTION), ""},   // interface-specific: no system text
        {12345, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemText(c.code), c.text) << std::hex << c.code;
}

TEST(FormatMessage, FailuresSetTheLastError)
{
    // Too short on purpose: "Access is denied." with its line break takes 19 characters plus the
    // terminator.
    wchar_t small[8];
    // Clears an earlier error, so the first check below cannot pass on a stale value.
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0, small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    // Message 5 exists, as the first call shows, so this failure is about the language id, 0x0407.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, MAKELANGID(0x07, 0x01), small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST(FormatMessage, InsertsFromAnArgumentArray)
{
    const wchar_t* name = L"disk";
    // Each insert reads one pointer-sized slot: %1 takes the string pointer, %2!d! takes 42.
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(name), 42};
    wchar_t out[64];
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   L"%1 has %2!d! files, 100%% sure%n", 0, 0, out, 64,
                                   reinterpret_cast<va_list*>(args));
    EXPECT_EQ(std::wstring(out, n), L"disk has 42 files, 100% sure\r\n");
    // Without IGNORE_INSERTS and without arguments an insert is an error.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"%1", 0, 0, out, 64, nullptr), 0u);
    // The two characters % and 1 are copied as they stand.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, L"%1", 0, 0, out, 64, nullptr), 2u);
    EXPECT_STREQ(out, L"%1");
    // The width mask drops the table's line break.
    EXPECT_EQ(SystemText(5, FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK),
              "Access is denied. ");
}

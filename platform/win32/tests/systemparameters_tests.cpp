/*
 * Checks the keyboard cues setting and the refusals of SystemParametersInfoW, with a scratch
 * registry root in place before the first call of a test.
 */
#include "test_support.h"

#include <windows.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

BOOL ReadKeyboardCues()
{
    // 2 is neither TRUE nor FALSE, so a call that succeeds without writing the value fails the
    // comparison.
    BOOL value = 2;
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &value, 0));
    return value;
}

TEST(SystemParameters, KeyboardCuesAreOffUntilSetAndKeptPerUser)
{
    Win32Tests::ScopedRegistryRoot root;
    EXPECT_EQ(ReadKeyboardCues(), FALSE);
    // The new value travels in the pointer argument itself and is not pointed to. That is why the
    // null pointer further down means FALSE and is no error.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<PVOID>(std::uintptr_t(TRUE)),
                                      SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
    EXPECT_EQ(ReadKeyboardCues(), TRUE);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, nullptr, SPIF_UPDATEINIFILE));
    EXPECT_EQ(ReadKeyboardCues(), FALSE);
}

TEST(SystemParameters, UnknownActionsAndANullTargetFail)
{
    Win32Tests::ScopedRegistryRoot root;
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    BOOL value = FALSE;
    EXPECT_FALSE(SystemParametersInfoW(0x0001, 0, &value, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace

// Exceptions of the COM error support crossing from a library that carries its own copy into code
// that has none: caught by type, texts in the form the library chose.
#include "ComErrors/HResultException.h"

#include <gtest/gtest.h>

extern "C" void ThrowHResultFromLibrary();
extern "C" void ThrowWin32FromLibrary();
extern "C" HRESULT CallIntoLibrary(void (*f)());

TEST(AcrossLibraries, CaughtByTypeWithTheLibrarysText)
{
    try {
        ThrowHResultFromLibrary();
        FAIL() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_FAIL);
        EXPECT_EQ(e.source, L"Library");
        EXPECT_STREQ(e.what(), "HRESULT 80004005: Unspecified error: Thrown inside the library\nSource: Library");
    }
    try {
        ThrowWin32FromLibrary();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Library call: Access is denied.");
        EXPECT_NE(dynamic_cast<const Qyr::win32_error*>(&e), nullptr);
    }
}

TEST(AcrossLibraries, TheLibrarysBorderTranslatesItsOwnExceptions)
{
    EXPECT_EQ(CallIntoLibrary(&ThrowWin32FromLibrary), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(CallIntoLibrary(&ThrowHResultFromLibrary), E_FAIL);
    EXPECT_EQ(CallIntoLibrary([] {}), S_OK);
}

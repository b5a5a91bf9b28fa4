// Owning a loaded library and reaching its functions through a derived class.

#include "Files/ScopedDLL.h"

#include <libloaderapi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using Qyr::Oskel::FileSystem::ScopedDLL;

namespace {

// Typed access the way the application's library wrappers give it.
class MathLibrary : public ScopedDLL {
public:
    MathLibrary()
        : ScopedDLL("libm.so.6")
    {
    }
    double Cos(double x) const { return reinterpret_cast<double (*)(double)>(reinterpret_cast<void (*)()>(GetProcAddress("cos")))(x); }
};

TEST(ScopedDLL, LoadsAndCallsThroughTheDerivedClass)
{
    const MathLibrary library;
    EXPECT_TRUE(library.HasFunction("cos"));
    EXPECT_FALSE(library.HasFunction("qyr_no_such_function"));
    EXPECT_DOUBLE_EQ(library.Cos(0.0), 1.0);
}

TEST(ScopedDLL, MissingLibraryThrows)
{
    try {
        ScopedDLL library("QyrNoSuchLibrary.dll");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Library 'QyrNoSuchLibrary.dll' could not be loaded.");
    }
}

TEST(ScopedDLL, LoadFlagsArePassedOn)
{
    // The dynamic linker's search finds the system library; the executable's folder alone does not.
    const ScopedDLL library("libm.so.6", LOAD_LIBRARY_SEARCH_SYSTEM32);
    EXPECT_TRUE(library.HasFunction("cos"));

    const std::pair<unsigned int, std::string> failures[] = {
        {LOAD_LIBRARY_SEARCH_APPLICATION_DIR, "Library 'libm.so.6' could not be loaded. Error: 126"},
        {0x00000002u, "Library 'libm.so.6' could not be loaded. Error: 87"},   // a flag the loader refuses
    };
    for (const auto& [flags, message] : failures) {
        try {
            ScopedDLL refused("libm.so.6", flags);
            ADD_FAILURE() << "no exception for flags " << flags;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

} // namespace

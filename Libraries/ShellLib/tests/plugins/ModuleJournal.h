#pragma once
// Shared by the test modules: writes what a module does into the test journal. (Only light
// headers here: a module that exports boost's inline symbols can never be unloaded.)

#include "Journal.h"

#include <string>

namespace HullmodTestModule {

inline std::string Name()
{
    return HULLMOD_TEST_MODULE_NAME;
}

// "shutdown <name> " and what the test's probe tells about the application.
inline std::string ShutdownEntry()
{
    return "shutdown " + Name() + " " + HullmodTest::ProbeAtShutdown();
}

// Notes the library's unloading.
struct UnloadNote {
    ~UnloadNote() { HullmodTest::Journal("unload " + Name()); }
};

} // namespace HullmodTestModule

#pragma once
// What the test modules did, in order ("load A", "init A", "shutdown A", "unload A", ...), kept
// in a library of its own so that it outlives the modules' unloading.

#include <string>
#include <vector>

namespace HullmodTest {
void Journal(const std::string& entry);
std::vector<std::string> JournalEntries();
void ClearJournal();
// What a module notes about the application when it is shut down ("" when none is set); set by
// the test, so that the modules need no headers that would keep them from unloading.
using ShutdownProbe = std::string (*)();
void SetShutdownProbe(ShutdownProbe probe);
std::string ProbeAtShutdown();
} // namespace HullmodTest

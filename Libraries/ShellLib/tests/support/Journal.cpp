#include "Journal.h"

#include <mutex>

namespace HullmodTest {

namespace {
std::mutex g_mutex;
ShutdownProbe g_probe = nullptr;
std::vector<std::string>& Entries()
{
    static std::vector<std::string> entries;
    return entries;
}
} // namespace

void Journal(const std::string& entry)
{
    std::lock_guard lock(g_mutex);
    Entries().push_back(entry);
}

std::vector<std::string> JournalEntries()
{
    std::lock_guard lock(g_mutex);
    return Entries();
}

void ClearJournal()
{
    std::lock_guard lock(g_mutex);
    Entries().clear();
}

void SetShutdownProbe(ShutdownProbe probe)
{
    g_probe = probe;
}

std::string ProbeAtShutdown()
{
    return g_probe ? g_probe() : std::string("instance=0 windows=0");
}

} // namespace HullmodTest

#pragma once
// What the tests of Gantry's platform client, plug-in loader and factory share: a private
// registry, the platform's log written to a scratch file and read back, folders of test plug-ins
// copied under the names a test chooses, and whether a library is still loaded.

#include "Recorder.h"

#include "Keelson/Logging.h"

#include <win32testing.h>
#include <win32text.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace GantryAccessTests {

namespace fs = std::filesystem;

inline std::wstring Wide(const std::string& text)
{
    return Win32Text::FromUtf8(text);
}

// Whether the library at `path` is loaded in this process (takes no reference).
inline bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// The entries' names in the order the file system lists the folder.
inline std::vector<std::string> ListingOrder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A private registry, the platform's log in "platform.log" of a scratch folder, and a folder
// "plugins" there for the test's plug-ins.
class AccessFixture {
public:
    AccessFixture()
    {
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
        Qyr::Tem::Kelvo::Logging::SetLogFile(Wide(logFile));
        fs::create_directories(pluginFolder);
        GantryPluginRecorder::Clear();
    }
    ~AccessFixture()
    {
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
        GantryPluginRecorder::Clear();
    }
    AccessFixture(const AccessFixture&) = delete;
    AccessFixture& operator=(const AccessFixture&) = delete;

    // Copies the test plug-in "Kelvo.<variant>.dll" into the plug-in folder as `name`; returns
    // its path.
    std::string Plug(const std::string& variant, const std::string& name) const
    {
        const fs::path target = pluginFolder / name;
        fs::copy_file(fs::path(GANTRY_TEST_PLUGIN_DIR) / ("Kelvo." + variant + ".dll"), target,
                      fs::copy_options::overwrite_existing);
        return target.string();
    }

    // The message texts of the platform's log, in order.
    std::vector<std::string> LogMessages() const
    {
        std::vector<std::string> messages;
        std::ifstream in(logFile, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // date, time, level, thread, process, category, source, message
            std::size_t at = 0;
            int tabs = 0;
            while (tabs < 7 && (at = line.find('\t', at)) != std::string::npos) {
                ++at;
                ++tabs;
            }
            if (tabs == 7)
                messages.push_back(line.substr(at));
        }
        return messages;
    }
    std::size_t CountLog(const std::string& message) const
    {
        auto messages = LogMessages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }
    bool LogContains(const std::string& part) const
    {
        for (const auto& m : LogMessages())
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The events the plug-ins recorded, for one file name.
    static std::vector<std::string> EventsOf(const std::string& fileName)
    {
        std::vector<std::string> events;
        for (const auto& e : GantryPluginRecorder::Events())
            if (e.rfind(fileName + ":", 0) == 0)
                events.push_back(e.substr(fileName.size() + 1));
        return events;
    }

    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    std::string logFile = scratch / "platform.log";
    fs::path pluginFolder = scratch.Path() / "plugins";
    fs::path serverFolder = scratch.Path() / "server";
};

} // namespace GantryAccessTests

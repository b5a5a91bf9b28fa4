#include "DemoSection.h"

#include <win32text.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace QyrHost {

std::vector<Section>& Sections()
{
    static std::vector<Section> sections;
    return sections;
}

RegisterSection::RegisterSection(int order, std::string name, std::function<int(const Options&)> run)
{
    Sections().push_back({order, std::move(name), std::move(run)});
}

namespace {
std::vector<std::pair<std::string, std::function<int()>>>& ChildParts()
{
    static std::vector<std::pair<std::string, std::function<int()>>> parts;
    return parts;
}
} // namespace

RegisterChild::RegisterChild(std::string variable, std::function<int()> run)
{
    ChildParts().emplace_back(std::move(variable), std::move(run));
}

const std::function<int()>* ChildPart()
{
    for (const auto& [variable, run] : ChildParts())
        if (std::getenv(variable.c_str()))
            return &run;
    return nullptr;
}

void Heading(const std::string& title)
{
    std::cout << "\n== " << title << " ==\n";
}

void Line(const std::string& text)
{
    std::cout << "   " << text << '\n';
}

std::string Narrow(const std::wstring& text)
{
    return Win32Text::ToUtf8(text);
}

namespace {

// What the framework knows of the run and of the running section. A child part reads its
// section's scratch folder from the environment its parent handed it.
constexpr const char* kScratchVariable = "QYR_HOST_SCRATCH";

struct RunState {
    std::filesystem::path folder;
    std::filesystem::path previousFolder;   // the current folder before the run
    int lock = -1;                          // the run folder, locked while the run lives
    std::string section;
    std::filesystem::path scratch;
    int failedChecks = 0;
};

RunState& State()
{
    static RunState state;
    return state;
}

void SetVariable(const char* name, const std::filesystem::path& value)
{
    ::setenv(name, value.c_str(), 1);
}

std::filesystem::path MakeFolder(const std::filesystem::path& folder, std::filesystem::perms perms)
{
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, perms);
    return folder;
}

} // namespace

// A run holds a lock on its folder for as long as its process lives (the system lets it go when the
// process ends, however it ends) and marks the folder as locked once it holds the lock. A folder
// that carries the mark but whose lock nobody holds is a run's that never got to remove it (killed
// at a deadline, or faulted): the next run removes it. Folders without the mark (a run that was
// told to keep its files) stay.
constexpr const char* kLockMark = ".qyr-host-run";

void RemoveAbandonedRuns(const std::filesystem::path& temporary)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qyr-host-", 0) != 0 || name.size() != 15 || !entry.is_directory(error))
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (!std::filesystem::exists(entry.path() / kLockMark, error))
            continue;
        const int folder = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            continue;
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0)
            std::filesystem::remove_all(entry.path(), error);
        ::close(folder);
    }
}

void BeginRun()
{
    auto& state = State();
    const auto temporary = std::filesystem::temp_directory_path();
    RemoveAbandonedRuns(temporary);
    std::string pattern = (temporary / "qyr-host-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "making the run's folder " + pattern);
    state.folder = pattern;
    state.lock = ::open(state.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.lock < 0 || ::flock(state.lock, LOCK_EX) != 0)
        throw std::system_error(errno, std::generic_category(), "locking the run's folder " + pattern);
    std::ofstream(state.folder / kLockMark).close();
    constexpr auto owner = std::filesystem::perms::owner_all;
    // Without XAUTHORITY, X clients read the display's key below HOME: keep the user's.
    if (const char* home = std::getenv("HOME"); home && !std::getenv("XAUTHORITY")) {
        const auto authority = std::filesystem::path(home) / ".Xauthority";
        std::error_code error;
        if (std::filesystem::exists(authority, error))
            SetVariable("XAUTHORITY", authority);
    }
    SetVariable("TMPDIR", MakeFolder(state.folder / "tmp", owner));
    SetVariable("HOME", MakeFolder(state.folder / "home", owner));
    SetVariable("XDG_CONFIG_HOME", MakeFolder(state.folder / "config", owner));
    SetVariable("XDG_DATA_HOME", MakeFolder(state.folder / "data", owner));
    SetVariable("XDG_CACHE_HOME", MakeFolder(state.folder / "cache", owner));
    SetVariable("XDG_STATE_HOME", MakeFolder(state.folder / "state", owner));
    SetVariable("XDG_RUNTIME_DIR", MakeFolder(state.folder / "runtime", owner));
    SetVariable("QYR_REGISTRY_ROOT", MakeFolder(state.folder / "registry", owner));
    SetVariable("QYR_DRIVE_ROOT", MakeFolder(state.folder / "drives", owner));
    std::error_code error;
    state.previousFolder = std::filesystem::current_path(error);
    std::filesystem::current_path(MakeFolder(state.folder / "work", owner));
}

const std::filesystem::path& RunFolder()
{
    return State().folder;
}

void KeepRunFolder()
{
    std::error_code error;
    std::filesystem::remove(State().folder / kLockMark, error);
}

void EndRun(bool keep)
{
    auto& state = State();
    if (state.folder.empty())
        return;
    std::error_code error;
    if (!state.previousFolder.empty())
        std::filesystem::current_path(state.previousFolder, error);
    if (keep) {
        KeepRunFolder();
        std::cout << "the run's files stay in " << state.folder.string() << '\n';
        return;
    }
    // A thread of a library that has not stopped yet (a log's writer) may still add a file while
    // the folder goes: try again a few times before telling.
    for (int attempt = 0; attempt < 5; ++attempt) {
        error.clear();
        std::filesystem::remove_all(state.folder, error);
        if (!error && !std::filesystem::exists(state.folder, error))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (error || std::filesystem::exists(state.folder))
        std::cout << "could not remove " << state.folder.string() << ": " << error.message() << '\n';
}

void BeginSection(const std::string& name)
{
    auto& state = State();
    state.section = name;
    state.failedChecks = 0;
    state.scratch = state.folder / "sections" / name;
    SetVariable(kScratchVariable, state.scratch);
}

int EndSection(bool keep)
{
    auto& state = State();
    std::error_code error;
    if (!keep)
        std::filesystem::remove_all(state.scratch, error);
    ::unsetenv(kScratchVariable);
    state.scratch.clear();
    state.section.clear();
    return state.failedChecks;
}

const std::filesystem::path& ScratchFolder()
{
    auto& state = State();
    if (state.scratch.empty()) {
        // A child part: the folder of the section that started it.
        const char* inherited = std::getenv(kScratchVariable);
        if (!inherited || !*inherited)
            throw std::logic_error("ScratchFolder() is asked outside a section");
        state.scratch = inherited;
    }
    MakeFolder(state.scratch, std::filesystem::perms::owner_all);
    return state.scratch;
}

bool Checks::Record(bool holds, const std::string& what, const std::string& detail)
{
    if (holds)
        return true;
    ++failed_;
    ++State().failedChecks;
    std::cout << "   CHECK FAILED: " << what << ": " << detail << std::endl;
    return false;
}

} // namespace QyrHost

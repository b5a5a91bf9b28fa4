#pragma once
// Test helpers that go with the Win32 stand-in: a scratch folder per test and a registry root
// inside it, so tests never touch the user's registry or each other's. The registry root is an
// environment variable, so child processes started by a test inherit it.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace Win32Testing {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qyr-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Points QYR_REGISTRY_ROOT at a fresh folder for the life of the object.
class ScopedRegistryRoot {
public:
    ScopedRegistryRoot()
    {
        if (const char* old = std::getenv("QYR_REGISTRY_ROOT"))
            old_ = old, hadOld_ = true;
        setenv("QYR_REGISTRY_ROOT", Root().c_str(), 1);
    }
    ~ScopedRegistryRoot()
    {
        if (hadOld_)
            setenv("QYR_REGISTRY_ROOT", old_.c_str(), 1);
        else
            unsetenv("QYR_REGISTRY_ROOT");
    }
    ScopedRegistryRoot(const ScopedRegistryRoot&) = delete;
    ScopedRegistryRoot& operator=(const ScopedRegistryRoot&) = delete;

    std::string Root() const { return folder_ / "registry"; }

private:
    ScratchFolder folder_;
    std::string old_;
    bool hadOld_ = false;
};

} // namespace Win32Testing

#pragma once
// A scratch folder per test and a registry root inside it, so tests never touch the user's
// registry or each other's.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace Win32Tests {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qyr-win32-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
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
        setenv("QYR_REGISTRY_ROOT", (folder_ / "registry").c_str(), 1);
    }
    ~ScopedRegistryRoot()
    {
        if (hadOld_)
            setenv("QYR_REGISTRY_ROOT", old_.c_str(), 1);
        else
            unsetenv("QYR_REGISTRY_ROOT");
    }
    std::string Root() const { return folder_ / "registry"; }

private:
    ScratchFolder folder_;
    std::string old_;
    bool hadOld_ = false;
};

} // namespace Win32Tests

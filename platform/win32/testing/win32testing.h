#pragma once
// Test helpers that go with the Win32 stand-in: a scratch folder per test and a registry root
// inside it, so tests never touch the user's registry or each other's. The registry root is an
// environment variable, so child processes started by a test inherit it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace Win32Testing {

// The scratch folders this process made and has not removed yet. A test child that ends with
// std::exit (a death test's child, a child started to watch a writer end the process) never runs
// its folders' destructors: they are removed at exit instead. A folder is removed only by the
// process that made it, never by a child forked while it existed.
class LiveScratchFolders {
public:
    static void Add(const std::filesystem::path& path)
    {
        auto& live = Instance();
        std::lock_guard lock(live.mutex_);
        live.folders_.push_back({path, getpid()});
    }
    static void Remove(const std::filesystem::path& path)
    {
        auto& live = Instance();
        std::lock_guard lock(live.mutex_);
        std::erase_if(live.folders_, [&](const Folder& folder) { return folder.path == path; });
    }

private:
    struct Folder {
        std::filesystem::path path;
        pid_t owner;
    };
    static LiveScratchFolders& Instance()
    {
        // Never destroyed, so that it outlives every other static object and the exit handler.
        static LiveScratchFolders* live = [] {
            auto* made = new LiveScratchFolders;
            std::atexit(RemoveLeftovers);
            return made;
        }();
        return *live;
    }
    static void RemoveLeftovers()
    {
        auto& live = Instance();
        // A child forked while another thread held the lock never gets it: it leaves the folders.
        std::unique_lock lock(live.mutex_, std::try_to_lock);
        if (!lock)
            return;
        for (const Folder& folder : live.folders_) {
            std::error_code ec;
            if (folder.owner == getpid())
                std::filesystem::remove_all(folder.path, ec);
        }
        live.folders_.clear();
    }
    std::mutex mutex_;
    std::vector<Folder> folders_;
};

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qyr-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("could not make a scratch folder in " + std::filesystem::temp_directory_path().string());
        path_ = pattern;
        LiveScratchFolders::Add(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        LiveScratchFolders::Remove(path_);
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

// Writes a minimal 64-bit ELF file that carries only a version record (the ".qyr_version"
// section that QYR_FILE_VERSION_RECORD makes), so GetFileVersionInfo reads it like a built
// library. Creates the parent folders. Returns false when the file cannot be written.
inline bool WriteVersionRecordFile(const std::filesystem::path& file, std::uint16_t major, std::uint16_t minor,
                                   std::uint16_t build, std::uint16_t revision)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    const char names[] = "\0.shstrtab\0.qyr_version\0";   // offsets 1 and 11
    const std::uint32_t record[13] = {0xFEEF04BDu, 0x00010000u,
                                      (std::uint32_t(major) << 16) | minor, (std::uint32_t(build) << 16) | revision,
                                      (std::uint32_t(major) << 16) | minor, (std::uint32_t(build) << 16) | revision,
                                      0x3Fu, 0u, 0x00040004u, 0u, 0u, 0u, 0u};
    const std::uint64_t namesOffset = 64;
    const std::uint64_t recordOffset = namesOffset + sizeof names;
    const std::uint64_t sectionsOffset = recordOffset + sizeof record;
    std::string image(static_cast<std::size_t>(sectionsOffset + 3 * 64), '\0');
    const auto put = [&image](std::uint64_t at, const void* data, std::size_t size) {
        std::memcpy(image.data() + at, data, size);
    };
    const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    put(0, ident, sizeof ident);
    const std::uint16_t type = 1, machine = 62, headerSize = 64, entrySize = 64, count = 3, namesIndex = 1;
    const std::uint32_t version = 1;
    put(0x10, &type, 2);
    put(0x12, &machine, 2);
    put(0x14, &version, 4);
    put(0x28, &sectionsOffset, 8);
    put(0x34, &headerSize, 2);
    put(0x3A, &entrySize, 2);
    put(0x3C, &count, 2);
    put(0x3E, &namesIndex, 2);
    put(namesOffset, names, sizeof names);
    put(recordOffset, record, sizeof record);
    const auto section = [&](int index, std::uint32_t name, std::uint32_t kind, std::uint64_t offset, std::uint64_t size) {
        const std::uint64_t at = sectionsOffset + std::uint64_t(index) * 64;
        put(at, &name, 4);
        put(at + 4, &kind, 4);
        put(at + 0x18, &offset, 8);
        put(at + 0x20, &size, 8);
    };
    section(1, 1, 3, namesOffset, sizeof names);          // SHT_STRTAB
    section(2, 11, 1, recordOffset, sizeof record);       // SHT_PROGBITS
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

} // namespace Win32Testing

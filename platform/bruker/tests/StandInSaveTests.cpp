// The export stand-in's save against the faults of a disk: a new file, a disk full from the first
// byte, a disk that fills at byte N, a read-only folder; and saving again under the name of an
// earlier file on a disk that cannot hold the new one, with the rename into its place refused, over
// a read-only file and with no fault. A failed save returns its status (-7) and leaves no file, or
// the earlier file as it was (bytes and mode); a save that succeeds replaces it exactly. Files are
// read back by the layout of the stand-in's README, independently of its reader.
#include "debugapi.h"
#include "filefaults.h"
#include "libloaderapi.h"
#include "share.h"
#include "win32testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace StandInSaveTests {

namespace fs = std::filesystem;

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kPathMissing = -7;

// The spectrum functions of the loaded library.
struct Library {
    using Initialize = std::int32_t (*)(const void*, const void*, const void*, std::int32_t*);
    using Add = std::int32_t (*)(std::uint32_t, std::uint32_t, std::int32_t, const std::int32_t*);
    using Save = std::int32_t (*)(std::uint32_t, const char16_t*);
    using Release = std::int32_t (*)(std::uint32_t);

    Library() : module(LoadLibraryExW(L"BrukerDataGeneration64.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
    {
        if (!module)
            return;
        initialize = reinterpret_cast<Initialize>(GetProcAddress(module, "SpectrumInitialize"));
        add = reinterpret_cast<Add>(GetProcAddress(module, "SpectrumAddChannelData"));
        save = reinterpret_cast<Save>(GetProcAddress(module, "SpectrumSaveToFile"));
        release = reinterpret_cast<Release>(GetProcAddress(module, "SpectrumRelease"));
    }
    ~Library()
    {
        if (module)
            FreeLibrary(module);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE module;
    Initialize initialize = nullptr;
    Add add = nullptr;
    Save save = nullptr;
    Release release = nullptr;
};

// 1024 channels of known counts (variant 1 is the earlier file of the overwrite rows).
std::vector<std::int32_t> Channels(int variant)
{
    std::vector<std::int32_t> channels(1024);
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i] = static_cast<std::int32_t>(i * 37 % 5000) + 11 * variant;
    return channels;
}

std::u16string Utf16(const std::string& path)
{
    return {path.begin(), path.end()};   // the scratch paths are ASCII
}

// Saves a spectrum of the variant's channels as the vendor's callers do; the save's status.
std::int32_t SaveSpectrum(Library& library, const fs::path& file, int variant)
{
    // The 124-byte header: calibration (36 bytes), detector data (16), geometry (36), then the
    // pointer block (1 and the four records' addresses); each record begins with 1.
    unsigned char header[124] = {};
    const std::int32_t one = 1;
    for (const std::size_t at : {std::size_t(0), std::size_t(36), std::size_t(52), std::size_t(88)})
        std::memcpy(header + at, &one, 4);
    static const char text[] = "<detector/>";
    const void* pointers[4] = {header, header + 36, header + 52, text};
    std::memcpy(header + 92, pointers, sizeof pointers);
    unsigned char microscope[28] = {};
    std::memcpy(microscope, &one, 4);
    std::int32_t handle = 0;
    if (library.initialize(header + 88, microscope, nullptr, &handle) != kOk)
        return -100;
    const auto channels = Channels(variant);
    std::int32_t status = library.add(static_cast<std::uint32_t>(handle), 5, static_cast<std::int32_t>(channels.size()),
                                      channels.data());
    if (status == kOk)
        status = library.save(static_cast<std::uint32_t>(handle), Utf16(file.string()).c_str());
    library.release(static_cast<std::uint32_t>(handle));
    return status;
}

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The channels of the file's one "spectrum" line, when the file is whole: it begins with the
// format's first line and ends with "end".
std::optional<std::vector<std::int32_t>> SavedChannels(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    const std::string text = Bytes(file);
    if (text.rfind("QYR BRUKER STAND-IN 1\n", 0) != 0 || text.size() < 4 || text.substr(text.size() - 4) != "end\n")
        return std::nullopt;
    const auto at = text.find("\nspectrum ");
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream line(text.substr(at + 10, text.find('\n', at + 1) - at - 10));
    std::uint32_t x = 0, y = 0, time = 0;
    std::size_t count = 0;
    line >> x >> y >> time >> count;
    std::vector<std::int32_t> channels(count);
    for (auto& value : channels)
        line >> value;
    if (!line)
        return std::nullopt;
    return channels;
}

unsigned ModeOf(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            names.insert(entry.path().filename().string());
    return names;
}

enum class Fault { None, FullDisk, FillsAtByte, ReadOnlyFolder, DiskTooSmall, RenameRefused, ReadOnlyTarget };

struct Row {
    const char* name;
    Fault fault;
    bool overEarlier;
    double share = 0;   // of the new file's size the disk holds (the disk-filling rows)
};

TEST(StandInSave, AFailedSaveLeavesNoFileOrTheEarlierOneAndASuccessfulOneReplacesItExactly)
{
    Library library;
    ASSERT_TRUE(library.module && library.initialize && library.add && library.save && library.release);

    // The size of the new file, saved where nothing lay.
    std::uintmax_t size = 0;
    {
        Win32Testing::ScratchFolder scratch;
        ASSERT_EQ(SaveSpectrum(library, scratch.Path() / "spot.spx", 0), kOk);
        EXPECT_EQ(SavedChannels(scratch.Path() / "spot.spx"), Channels(0));
        size = fs::file_size(scratch.Path() / "spot.spx");
        ASSERT_GT(size, 1000u);
    }
    const Row rows[] = {
        {"a full disk (/dev/full)", Fault::FullDisk, false},
        {"the disk fills at the first byte", Fault::FillsAtByte, false, 0.0},
        {"the disk fills halfway", Fault::FillsAtByte, false, 0.5},
        {"the disk fills at the last byte", Fault::FillsAtByte, false, 1.0},
        {"a read-only folder", Fault::ReadOnlyFolder, false},
        {"over an earlier file, on a disk that cannot hold the new one", Fault::DiskTooSmall, true, 0.5},
        {"over an earlier file, the rename into its place refused", Fault::RenameRefused, true},
        {"over an earlier read-only file", Fault::ReadOnlyTarget, true},
        {"over an earlier file", Fault::None, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A plain user's /dev/full is 0644 on some machines: the row would only meet the refused open.
        if (row.fault == Fault::FullDisk && ::access("/dev/full", W_OK) != 0) {
            std::cout << "[ SKIPPED ROW ] " << row.name << ": /dev/full may not be written by this user here" << std::endl;
            continue;
        }
        Win32Testing::ScratchFolder scratch;
        const fs::path folder = scratch.Path() / "out";
        fs::create_directories(folder);
        const fs::path file = folder / "spot.spx";
        std::string earlier;
        const unsigned earlierMode = row.fault == Fault::ReadOnlyTarget ? 0444 : 0640;
        if (row.overEarlier) {
            ASSERT_EQ(SaveSpectrum(library, file, 1), kOk);
            ASSERT_EQ(SavedChannels(file), Channels(1));
            earlier = Bytes(file);
            ASSERT_EQ(::chmod(file.c_str(), earlierMode), 0);
        }
        if (row.fault == Fault::FullDisk) {
            ASSERT_FALSE(Win32Testing::FullDiskName(folder, "spot.spx").empty());
        }
        std::int32_t status = 0;
        {
            std::optional<Win32Testing::ScopedReadOnlyFolder> readOnly;
            std::optional<Win32Testing::ScopedWithoutFileOverride> asAnOrdinaryUser;
            std::optional<Win32Testing::ScopedFileSizeLimit> limit;
            if (row.fault == Fault::ReadOnlyFolder || row.fault == Fault::ReadOnlyTarget)
                asAnOrdinaryUser.emplace();
            if (row.fault == Fault::ReadOnlyFolder) {
                readOnly.emplace(folder);
                EXPECT_TRUE(readOnly->Refuses()) << "the row would prove nothing";
            }
            if (row.fault == Fault::FillsAtByte || row.fault == Fault::DiskTooSmall) {
                const auto bytes = static_cast<std::uint64_t>(row.share * static_cast<double>(size));
                limit.emplace(bytes >= size ? size - 1 : bytes);
                EXPECT_TRUE(limit->Active());
            }
            if (row.fault == Fault::RenameRefused)
                Win32Test::FailRenames("", -1);
            Win32Test::ClearDebugOutput();
            status = SaveSpectrum(library, file, 0);
            Win32Test::ClearRenameFailures();
        }
        // The status alone cannot say why: the log names the file, what failed and (a folder that
        // may not be written) the folder as the cause and what to do.
        std::string told;
        for (const std::string& line : Win32Test::DebugOutput())
            told += line;
        if (row.fault != Fault::None) {
            EXPECT_NE(told.find("The export stand-in could not save '" + file.string() + "': could not "), std::string::npos) << told;
        }
        if (row.fault == Fault::ReadOnlyFolder) {
            EXPECT_NE(told.find("the folder '" + folder.string() + "'"), std::string::npos) << told;
            EXPECT_NE(told.find("may not write that folder"), std::string::npos) << told;
        }
        if (row.fault == Fault::None) {
            EXPECT_EQ(status, kOk);
            EXPECT_EQ(SavedChannels(file), Channels(0)) << "the file after the save";
            EXPECT_EQ(ModeOf(file), earlierMode) << "the replaced file's mode";
        } else {
            EXPECT_EQ(status, kPathMissing);
            if (row.overEarlier) {
                EXPECT_TRUE(Bytes(file) == earlier) << "the earlier file was changed";
                EXPECT_EQ(SavedChannels(file), Channels(1)) << "the earlier file after the failed save";
                EXPECT_EQ(ModeOf(file), earlierMode);
            } else if (row.fault != Fault::FullDisk) {
                std::error_code ec;
                EXPECT_FALSE(fs::exists(fs::symlink_status(file, ec))) << "a file of " << fs::file_size(file, ec)
                                                                      << " bytes was left";
            }
        }
        const std::set<std::string> expected = row.overEarlier ? std::set<std::string>{"spot.spx"} : std::set<std::string>{};
        if (row.fault != Fault::None || row.overEarlier) {
            EXPECT_EQ(FilesIn(folder), expected) << "nothing else is left in the folder";
        }
        ::chmod(file.c_str(), 0644);
    }
}

} // namespace StandInSaveTests

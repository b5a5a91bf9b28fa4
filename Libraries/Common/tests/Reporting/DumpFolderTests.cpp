// The choice of the dump folder: the first usable candidate, made private to the user; never a
// folder others can read, never a file in its place. The choice is made once per process, so
// each case runs in a child process with its own surroundings, forked from a process (this test
// executable) that has not chosen yet.
#include <dbghelp.h>

#include "Diagnostics/MiniDumpGenerator.h"
#include "Strings/StringConversion.h"

#include <winerror.h>
#include <winreg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace DumpFolderTests {

using namespace Qyr::Oskel::Exception;
using Qyr::Oskel::Conversion::String;
namespace fs = std::filesystem;

namespace {

// Stores the path under the registry key the choice reads. It runs in the child after
// QYR_REGISTRY_ROOT has been pointed into the case's own folder, so the cases do not see each
// other's value.
void SetInstallationPath(const fs::path& folder)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\QYR\\Configuration", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = String::FromUtf8(folder.string());
    // For REG_SZ the size is given in bytes and includes the terminating null, hence the extra
    // character.
    ASSERT_EQ(RegSetValueExW(key, L"Installation Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Keeps only the permission bits. A path that cannot be read gives 0, which never equals the
// expected 0700.
unsigned Mode(const fs::path& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

struct FolderCase {
    const char* name;
    std::function<void(const fs::path& root)> prepare;   // runs in the child
    const char* chosen;                                  // relative to the case's root
};

TEST(DumpFolder, FirstUsableCandidateIsChosenAndMadePrivate)
{
    const FolderCase cases[] = {
        {"installation folder", [](const fs::path& root) { SetInstallationPath(root / "install"); },
         "install/CrashDumps"},
        {"installation folder whose CrashDumps is a file",
         [](const fs::path& root) {
             fs::create_directories(root / "install");
             // A file already holds the name of the wanted folder, so the installation candidate
             // cannot be used and the temporary one is next.
             std::ofstream(root / "install" / "CrashDumps") << "not a folder";
             SetInstallationPath(root / "install");
         },
         "tmp/Lumivo/CrashDumps"},
        {"no installation path", [](const fs::path&) {}, "tmp/Lumivo/CrashDumps"},
        {"existing temporary folder open to others is closed",
         [](const fs::path& root) {
             fs::create_directories(root / "tmp" / "Lumivo" / "CrashDumps");
             // 0755 lets others list the folder; the check for 0700 at the end shows that an
             // existing folder is tightened and not just accepted.
             fs::permissions(root / "tmp" / "Lumivo" / "CrashDumps", fs::perms(0755));
         },
         "tmp/Lumivo/CrashDumps"},
        {"temporary folder is a file: the roaming application data",
         [](const fs::path& root) {
             std::ofstream(root / "afile") << "x";
             // Replaces the TMPDIR set just before prepare ran. Nothing can be created beneath a
             // plain file, so the temporary candidate fails too.
             setenv("TMPDIR", (root / "afile").c_str(), 1);
         },
         "config/Corvell Lumivo/CrashDumps"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array, filled afresh for each case.
        char pattern[] = "/tmp/qyr-dumpfolder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path root = pattern;
        fs::create_directories(root / "tmp");
        // The block runs in a child process, so its environment and its one choice end with it,
        // while the folders it made stay on disk for the checks below. The pattern is matched
        // against stderr and wants the announcement of the selection directly before the printed
        // result.
        EXPECT_EXIT(
            {
                setenv("TMPDIR", (root / "tmp").c_str(), 1);
                setenv("QYR_REGISTRY_ROOT", (root / "registry").c_str(), 1);
                setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
                setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
                c.prepare(root);
                const std::string chosen = String::ToUtf8(MiniDumpGenerator::GetDumpDirectory());
                std::fprintf(stderr, "chosen=%s\n", chosen.c_str());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "Selected dump directory: \"[^\"]*\"\nchosen=");
        const fs::path expected = root / c.chosen;
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
        EXPECT_EQ(Mode(expected), 0700u) << expected;
        fs::remove_all(root);
    }
}

} // namespace

} // namespace DumpFolderTests

// Registry keys, the machine description read from the registry, services, the installation
// path and file versions. Each test points the registry at a folder of its own.

#include "SystemInfo/FileVersion.h"
#include "SystemInfo/SystemInfo.h"
#include "SystemInfo/WinRegKey.h"

#include "Files/FileSystem.h"
#include "Version/ApplicationVersion.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/utsname.h>

namespace fs = std::filesystem;
namespace SystemInfoTests {

using namespace Qyr::Oskel;
using Qyr::Oskel::WinRegKey::AccessMode;
using Key = Qyr::Oskel::WinRegKey::WinRegKey;

namespace {

// Gives each test an empty registry through an environment variable and puts the process back as
// it was afterwards. The variable and the machine description switch are process-wide, so tests
// using this fixture cannot run at the same time in one process.
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        // The text is copied because the setenv below may invalidate the pointer from getenv. An
        // unset variable is kept apart from an empty one, so that TearDown can remove it again.
        const char* previous = std::getenv("QYR_REGISTRY_ROOT");
        m_previous = previous ? std::optional<std::string>(previous) : std::nullopt;
        // The process id keeps test programs running side by side apart, and the test name does so
        // within one program.
        m_root = fs::temp_directory_path() / ("qyr-sysinfo-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind after ending before
        // its TearDown.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ::setenv("QYR_REGISTRY_ROOT", m_root.c_str(), 1);
        // The tests script their own machine description in the registry.
        Win32Test::ServeMachineDescription(false);
    }

    void TearDown() override
    {
        Win32Test::ServeMachineDescription(true);
        if (m_previous)
            ::setenv("QYR_REGISTRY_ROOT", m_previous->c_str(), 1);
        else
            ::unsetenv("QYR_REGISTRY_ROOT");
        // Comes last, when the variable no longer names this folder.
        fs::remove_all(m_root);
    }

    // The caller owns the returned handle and must close it. Missing parent keys are created too,
    // and an existing key is just opened.
    static HKEY Create(const wchar_t* path)
    {
        HKEY key = nullptr;
        // EXPECT is used because the ASSERT macros need a function returning void. After a failure
        // the returned key is still null.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr), 0);
        return key;
    }

    static void SetString(HKEY key, const wchar_t* name, const std::wstring& text)
    {
        // The size is in bytes and includes the terminator: "19045" takes (5 + 1) *
        // sizeof(wchar_t), which is 24 with a four-byte wchar_t.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    static void SetNumber(HKEY key, const wchar_t* name, DWORD value)
    {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

    // Stores through the narrow API, where one char is one byte, so the size is the length plus
    // the terminator. The type can be changed to store text with %NAME% parts.
    static void SetAnsi(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ)
    {
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    }

    fs::path m_root;
    // Empty when the variable was not set before the test.
    std::optional<std::string> m_previous;
};

TEST_F(Registry, OpenKeyNeverCreates)
{
    EXPECT_FALSE(Key::OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Missing", AccessMode::Read).has_value());
    HKEY probe = nullptr;
    // A plain open must still fail, which shows that the attempt above left no key behind.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Missing", 0, KEY_READ, &probe), 0);
}

TEST_F(Registry, TypedValues)
{
    // OpenKey does not create keys, so the key is made first and its handle closed before the
    // class under test opens it.
    RegCloseKey(Create(L"SOFTWARE\\Qyr\\Test"));
    auto key = Key::OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Test", AccessMode::ReadWrite);
    ASSERT_TRUE(key.has_value());

    EXPECT_TRUE(key->SetStringValue(L"Text", L"\u00C5ngstr\u00F6m"));
    // An empty text is a value of its own: it reads back as an empty string, while a missing name
    // gives no value at all.
    EXPECT_TRUE(key->SetStringValue(L"Empty", L""));
    // Above 2147483647, so the number would come back wrong if it passed through a signed 32-bit
    // type.
    EXPECT_TRUE(key->SetNumericalValue(L"Number", 4000000000u));
    EXPECT_EQ(key->GetStringValue(L"text"), std::wstring(L"\u00C5ngstr\u00F6m"));   // names ignore case
    EXPECT_EQ(key->GetStringValue(L"Empty"), std::wstring());
    EXPECT_EQ(key->GetNumericalValue(L"Number"), 4000000000u);
    // A value of the other type counts as absent; numbers and texts are not converted into each
    // other.
    EXPECT_FALSE(key->GetStringValue(L"Number").has_value());
    EXPECT_FALSE(key->GetNumericalValue(L"Text").has_value());
    EXPECT_FALSE(key->GetStringValue(L"Missing").has_value());

    EXPECT_TRUE(key->EraseValue(L"Text"));
    // The second erase finds nothing and reports this by its result.
    EXPECT_FALSE(key->EraseValue(L"Text"));
    EXPECT_FALSE(key->GetStringValue(L"Text").has_value());
}

TEST_F(Registry, ReadOnlyKeyRefusesWrites)
{
    // The key has to exist, so that the failed write below comes from the access mode and not from
    // a missing key.
    RegCloseKey(Create(L"SOFTWARE\\Qyr\\Test"));
    auto key = Key::OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Test", AccessMode::Read);
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(key->SetStringValue(L"Text", L"x"));
}

TEST_F(Registry, MovesTransferTheKey)
{
    HKEY raw = Create(L"SOFTWARE\\Qyr\\Test");
    SetString(raw, L"Text", L"kept");
    RegCloseKey(raw);

    auto first = Key::OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Test", AccessMode::Read);
    ASSERT_TRUE(first.has_value());
    Key moved(std::move(*first));
    EXPECT_FALSE(first->GetStringValue(L"Text").has_value());     // the moved-from object is empty
    EXPECT_EQ(moved.GetStringValue(L"Text"), std::wstring(L"kept"));

    // This object holds an open key of its own, so the assignment has to replace a key and not
    // just fill an empty object.
    auto other = Key::OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Test", AccessMode::Read);
    ASSERT_TRUE(other.has_value());
    *other = std::move(moved);
    EXPECT_EQ(other->GetStringValue(L"Text"), std::wstring(L"kept"));
    EXPECT_FALSE(moved.GetStringValue(L"Text").has_value());

    // The reference names the same object, so the next statement moves the key onto itself. An
    // assignment that closed its own key first would lose it.
    Key& same = *other;
    *other = std::move(same);
    EXPECT_EQ(other->GetStringValue(L"Text"), std::wstring(L"kept"));
}

TEST_F(Registry, ProcessorName)
{
    EXPECT_EQ(SystemInfoInternal::ReadCpuName(), "<unknown>");
    HKEY key = Create(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    // The key now exists but has no name value, which gives the same text as a missing key.
    EXPECT_EQ(SystemInfoInternal::ReadCpuName(), "<unknown>");
    SetString(key, L"ProcessorNameString", L"Test CPU \u00AE 3.0 GHz");
    RegCloseKey(key);
    // The registry text is wide and the result is UTF-8, so the one character U+00AE becomes the
    // two bytes C2 AE.
    EXPECT_EQ(SystemInfoInternal::ReadCpuName(), "Test CPU \xC2\xAE 3.0 GHz");
}

// One row of the table: the flags choose which registry values are written before the text is
// read.
struct OsCase {
    const char* name;
    bool product;
    bool numbers;
    bool currentVersion;
    bool build;
    std::string expected;
    // Rows that leave out this last field get the default.
    const wchar_t* productName = L"Windows 10 Pro";
};

TEST_F(Registry, OperatingSystemText)
{
    EXPECT_EQ(SystemInfoInternal::ReadOsNameAndVersion(), "<unknown>");
    // With both sources present the numbers win, giving 10.0 and not 6.3. A missing version or
    // build is replaced only in its own place, but a missing product name makes the whole text
    // unknown. "Microsoft" is put before the Windows name and not before the Debian one.
    const OsCase cases[] = {
        {"Numbers", true, true, true, true, "Microsoft Windows 10 Pro (Version 10.0, Build 19045)"},
        {"CurrentVersionString", true, false, true, true, "Microsoft Windows 10 Pro (Version 6.3, Build 19045)"},
        {"NoVersion", true, false, false, true, "Microsoft Windows 10 Pro (Version <unknown>, Build 19045)"},
        {"NoBuild", true, true, true, false, "Microsoft Windows 10 Pro (Version 10.0, Build <unknown>)"},
        {"NoProduct", false, true, true, true, "<unknown>"},
        {"LinuxProduct", true, true, true, true, "Debian GNU/Linux 12 (bookworm) (Version 10.0, Build 19045)",
         L"Debian GNU/Linux 12 (bookworm)"},
    };
    for (const auto& c : cases) {
        // Removes the values of the previous row; without this, NoBuild would still find build
        // 19045. In the first round there is nothing to delete, so the result is ignored.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft");
        HKEY key = Create(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
        if (c.product)
            SetString(key, L"ProductName", c.productName);
        if (c.numbers) {
            SetNumber(key, L"CurrentMajorVersionNumber", 10);
            // Zero is a real minor version and has to show up as the 0 in 10.0.
            SetNumber(key, L"CurrentMinorVersionNumber", 0);
        }
        if (c.currentVersion)
            SetString(key, L"CurrentVersion", L"6.3");
        if (c.build)
            SetString(key, L"CurrentBuildNumber", L"19045");
        RegCloseKey(key);
        EXPECT_EQ(SystemInfoInternal::ReadOsNameAndVersion(), c.expected) << c.name;
    }
}

TEST_F(Registry, InstallationPath)
{
    EXPECT_EQ(GetInstallationPath(), fs::path());

    HKEY wow = Create(L"SOFTWARE\\Wow6432Node\\Qyr\\Configuration");
    SetAnsi(wow, "Installation Path", "/opt/qyr32");
    RegCloseKey(wow);
    EXPECT_EQ(GetInstallationPath(), fs::path("/opt/qyr32"));

    // The 64-bit view wins once it exists, also when it lacks the value.
    HKEY native = Create(L"SOFTWARE\\Qyr\\Configuration");
    // The native key is still empty, yet the path stored under Wow6432Node is not used as a
    // fallback.
    EXPECT_EQ(GetInstallationPath(), fs::path());
    SetAnsi(native, "Installation Path", "%QYR_HOME%/bin", REG_EXPAND_SZ);
    // The text comes back as stored, with the %QYR_HOME% part not expanded.
    EXPECT_EQ(GetInstallationPath(), fs::path("%QYR_HOME%/bin"));
    // Replaces the text of the same name by a number, which reads as no path.
    SetNumber(native, L"Installation Path", 7);
    EXPECT_EQ(GetInstallationPath(), fs::path());
    RegCloseKey(native);
}

// Unscripted, the description comes from the running system and reading it stores nothing.
TEST_F(Registry, ServedMachineDescription)
{
    // Undoes the setting made in SetUp for this test.
    Win32Test::ServeMachineDescription(true);
    // The folder is removed first, so that its absence at the end proves that reading wrote
    // nothing.
    fs::remove_all(m_root);
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const std::string os = SystemInfoInternal::ReadOsNameAndVersion();
    EXPECT_EQ(os.find("Microsoft "), std::string::npos) << "a Linux system's own name: " << os;
    // The closing parenthesis makes the whole release text match, not just the beginning of a
    // longer one.
    EXPECT_NE(os.find(std::string(", Build ") + names.release + ")"), std::string::npos) << os;
    EXPECT_EQ(os.find("<unknown>"), std::string::npos) << os;
    EXPECT_FALSE(SystemInfoInternal::ReadCpuName().empty());
    EXPECT_FALSE(fs::exists(m_root));
}

TEST(SystemInfo, CachedTextsAndMachineFigures)
{
    SystemInfo::Initialize();
    const std::string& cpu = SystemInfo::GetCpuName();
    EXPECT_FALSE(cpu.empty());
    // Equal addresses show that both calls return the same stored string and not a new one.
    EXPECT_EQ(&SystemInfo::GetCpuName(), &cpu);
    EXPECT_FALSE(SystemInfo::GetOsNameAndVersion().empty());

    const SYSTEM_INFO info = SystemInfo::GetSystemInfo();
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GT(info.dwPageSize, 0u);
    const MEMORYSTATUS memory = SystemInfo::GetGlobalMemoryStatus();
    EXPECT_EQ(memory.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_GT(memory.dwTotalPhys, 0u);
    EXPECT_LE(memory.dwAvailPhys, memory.dwTotalPhys);
    EXPECT_LE(memory.dwMemoryLoad, 100u);
}

TEST(SystemInfo, ServiceState)
{
    // An unknown service counts as not running and raises no exception.
    EXPECT_FALSE(SystemInfo::IsServiceRunning("QyrNoSuchService"));
    Win32Test::SetServiceState("QyrTestService", SERVICE_RUNNING);
    EXPECT_TRUE(SystemInfo::IsServiceRunning("QyrTestService"));
    Win32Test::SetServiceState("QyrTestService", SERVICE_STOPPED);
    EXPECT_FALSE(SystemInfo::IsServiceRunning("QyrTestService"));
    Win32Test::SetServiceState("QyrTestService", 0);
    EXPECT_FALSE(SystemInfo::IsServiceRunning("../etc"));
    // Every query above must have closed its handles, also those for names without a service.
    EXPECT_EQ(Win32Test::OpenServiceHandles(), 0);
}

TEST(FileVersion, FromTheVersionRecordOfALibrary)
{
    const fs::path library = FileSystem::GetApplicationFolder() / "libCommon.so";
    ASSERT_TRUE(fs::exists(library));
    const FileVersion version = GetFileVersion(library);
    const std::string text = std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
                             std::to_string(version.Build) + "." + std::to_string(version.Revision);
    // All four numbers take part here, while AsTuple below leaves out the revision.
    EXPECT_EQ(text, Version::Internal::MakeApplicationVersion("Lumivo").VersionText);
    EXPECT_EQ(version.AsTuple(), std::make_tuple(version.Major, version.Minor, version.Build));
    // Tuples compare from the first element on, so 1.0.0 is above 0.9.9. A version of all zeros
    // would fail here.
    EXPECT_LT(std::make_tuple(0u, 9u, 9u), version.AsTuple());
}

TEST(FileVersion, FilesWithoutRecordAndMissingFiles)
{
    const fs::path text = fs::temp_directory_path() / ("qyr-version-" + std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // version is read.
    std::ofstream(text) << "no version here";
    const FileVersion none = GetFileVersion(text);
    EXPECT_EQ(none.AsTuple(), std::make_tuple(0u, 0u, 0u));
    EXPECT_EQ(none.Revision, 0u);
    // Deleted here so that the same path serves as the missing file below.
    fs::remove(text);

    // The test executable itself carries no record.
    EXPECT_EQ(GetFileVersion(FileSystem::GetApplicationFolder() / FileSystem::GetApplicationName()).AsTuple(),
              std::make_tuple(0u, 0u, 0u));

    try {
        // A missing file throws, unlike an existing file without a record, which gives zeros.
        GetFileVersion(text);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File '" + text.string() + "' does not exist.");
    }
}

} // namespace

} // namespace SystemInfoTests

#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/TemServerVersion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace ServerVersionTests {

using namespace Qyr::Tem::Kelvo;
using KeelsonTest::Wide;

namespace {

const std::wstring kKey = L"SOFTWARE\\Qyr\\Configuration";
const std::wstring kWowKey = L"SOFTWARE\\Wow6432Node\\Qyr\\Configuration";

enum class Expect { Version, NotInstalled };

} // namespace

TEST(TemServerVersion, RegistryFixturesOverVersionRecordFiles)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& folder)> setup;
        Expect expect;
    };
    const auto path = [](const std::string& folder) { return Wide(folder); };
    const Row rows[] = {
        {"first key", [&](const std::string& f) { KeelsonTest::SetRegistryString(kKey, L"Installation Path", path(f)); },
         Expect::Version},
        {"32-bit view only", [&](const std::string& f) { KeelsonTest::SetRegistryString(kWowKey, L"Installation Path", path(f)); },
         Expect::Version},
        {"first key only, its value missing",
         [&](const std::string& f) {
             KeelsonTest::CreateRegistryKey(kKey);
             KeelsonTest::SetRegistryString(kWowKey, L"Installation Path", path(f));
         },
         Expect::NotInstalled},
        {"no key", [](const std::string&) {}, Expect::NotInstalled},
        {"REG_EXPAND_SZ is taken unexpanded",
         [&](const std::string& f) { KeelsonTest::SetRegistryString(kKey, L"Installation Path", path(f), HKEY_LOCAL_MACHINE, REG_EXPAND_SZ); },
         Expect::Version},
        {"REG_DWORD", [](const std::string&) { KeelsonTest::SetRegistryDword(kKey, L"Installation Path", 7); }, Expect::NotInstalled},
        {"trailing backslash",
         [&](const std::string& f) { KeelsonTest::SetRegistryString(kKey, L"Installation Path", path(f) + L"\\"); },
         Expect::Version},
        {"no NUL",
         [&](const std::string& f) {
             const std::wstring text = path(f);
             KeelsonTest::SetRegistryBytes(kKey, L"Installation Path", REG_SZ, text.data(), DWORD(text.size() * sizeof(wchar_t)));
         },
         Expect::NotInstalled},
        {"odd size",
         [&](const std::string& f) {
             const std::wstring text = path(f);
             KeelsonTest::SetRegistryBytes(kKey, L"Installation Path", REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t) - 1));
         },
         Expect::NotInstalled},
        {"259 characters fit, 260 do not",
         [](const std::string&) { KeelsonTest::SetRegistryString(kKey, L"Installation Path", std::wstring(260, L'x')); },
         Expect::NotInstalled},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeelsonTest::LogFixture fixture;
        const std::string folder = fixture.folder / "Server";
        ASSERT_TRUE(Win32Testing::WriteVersionRecordFile(folder + "/Exe/rask.dll", 7, 10, 2, 65535));
        row.setup(folder);
        if (row.expect == Expect::Version) {
            const VersionInfo version = GetTemServerVersion();
            EXPECT_EQ(version.major, 7);
            EXPECT_EQ(version.minor, 10);
            EXPECT_EQ(version.build, 2);
            EXPECT_EQ(version.revision, 65535);
        } else {
            try {
                GetTemServerVersion();
                ADD_FAILURE() << "no exception";
            } catch (const KelvoServerNotInstalledException& e) {
                EXPECT_STREQ(e.what(), "Server not installed.");
                EXPECT_EQ(e.ErrorCode(), 2002);
            }
        }
        EXPECT_TRUE(fixture.Records().empty());   // no log line
    }
}

TEST(TemServerVersion, LongestPathAndMissingOrUnversionedLibraries)
{
    KeelsonTest::LogFixture fixture;
    std::wstring longest;
    while (longest.size() < 257)
        longest += L"d/";
    longest += std::wstring(259 - longest.size(), L'x');   // 259 characters in short folder names
    ASSERT_EQ(longest.size(), 259u);
    KeelsonTest::SetRegistryString(kKey, L"Installation Path", longest);
    EXPECT_THROW(GetTemServerVersion(), std::runtime_error);   // registered, library missing
    try {
        GetTemServerVersion();
    } catch (const KelvoServerNotInstalledException&) {
        ADD_FAILURE() << "259 characters are a registered installation";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("File '", 0), 0u);
    }
    const std::string folder = fixture.folder / "Plain";
    std::filesystem::create_directories(folder + "/Exe");
    std::ofstream(folder + "/Exe/rask.dll") << "no version here";
    KeelsonTest::SetRegistryString(kKey, L"Installation Path", Wide(folder));
    try {
        GetTemServerVersion();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No version information available in " + folder + "/Exe/rask.dll");
    }
}

TEST(TemServerVersion, EmptyInstallationPathIsRelativeToTheCurrentFolder)
{
    KeelsonTest::LogFixture fixture;
    ASSERT_TRUE(Win32Testing::WriteVersionRecordFile(fixture.folder.Path() / "Exe" / "rask.dll", 1, 2, 3, 4));
    KeelsonTest::SetRegistryString(kKey, L"Installation Path", L"");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(fixture.folder.Path());
    const VersionInfo version = GetTemServerVersion();
    std::filesystem::current_path(previous);
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.revision, 4);
}

TEST(VersionInfo, OrderingAndStreamTables)
{
    struct Order {
        VersionInfo a, b;
        bool lower;
    };
    const Order orders[] = {
        {{7, 10, 0, 0}, {7, 9, 5, 1}, false},
        {{7, 7, 0, 0}, {7, 7, 0, 0}, false},
        {{7, 6, 65535, 65535}, {7, 7, 0, 0}, true},
        {{7, 7, 0, 0}, {7, 7, 0, 1}, true},
        {{6, 65535, 0, 0}, {7, 0, 0, 0}, true},
    };
    for (const auto& o : orders)
        EXPECT_EQ(o.a < o.b, o.lower);
    struct Text {
        VersionInfo version;
        const char* text;
    };
    const Text texts[] = {{{10, 0, 1, 2}, "10.0.1.2"}, {{7, 7, 0, 0}, "7.7.0.0"}, {{65535, 0, 0, 65535}, "65535.0.0.65535"}};
    for (const auto& t : texts) {
        std::ostringstream stream;
        stream << t.version;
        EXPECT_EQ(stream.str(), t.text);
    }
}

} // namespace ServerVersionTests

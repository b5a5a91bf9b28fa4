// Writers configured from a registry key, and their filter following the key.
#include "log_test_support.h"

#include "Qyr/Logging/FileLogWriter/FilteredTextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterRegistryConfiguration.h"

#include <winerror.h>
#include <winreg.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace Registry_configuration_testsLocal {

using namespace Qyr::Logging::FileLogWriter;
using LogTests::ReadLines;
using LogTests::ScratchFolder;
using LogTests::ScopedRegistryRoot;

namespace {

// Has no root in front; such a path is looked up under HKEY_LOCAL_MACHINE, which is also where the
// fixture creates the key.
constexpr const wchar_t* kKey = L"Software\\Qyr\\Test\\Diagnostics\\TextDataRecorder";

// Every test runs on a new fixture object with its own registry root and scratch folder, so values
// set in one test are not seen by the next. The root is a member and thus in place before SetUp
// creates the key.
class RegistryConfiguration : public testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &key_, nullptr));
    }
    void TearDown() override { RegCloseKey(key_); }

    // The length is given in bytes and includes the terminating null, hence size() + 1 times the
    // size of a wide character.
    void SetString(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
    }
    void SetDword(const wchar_t* name, DWORD value)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
    }
    void SetQword(const wchar_t* name, ULONGLONG value)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), 8));
    }
    // The result is not looked at, so deleting a value that is not there is fine. The loop over
    // the failure cases depends on this.
    void Delete(const wchar_t* name) { RegDeleteValueW(key_, name); }

    // A minimal configuration: the log file and its size.
    std::string Configure(const char* file = "Config.log")
    {
        std::string path = scratch_ / file;
        SetString(L"OutputFile", std::wstring(path.begin(), path.end()));
        // OutputFile and BufferSize are the two values a configuration cannot do without; the
        // others have defaults.
        SetDword(L"BufferSize", 1 << 20);
        return path;
    }

    static std::string KeyText(const wchar_t* key) { return std::string(key, key + std::wcslen(key)); }

    // Declared first and so destroyed last. The key is closed even earlier, in TearDown, so no
    // open handle is left when the root goes away.
    ScopedRegistryRoot root_;
    ScratchFolder scratch_;
    HKEY key_ = nullptr;
};

// Writes until the filter has taken in a change made a moment ago (the notification arrives
// from the watcher thread) and returns the lines of the file.
bool WaitForChange(ITextLogWriterConfiguration& config, unsigned severity, unsigned category, bool expected)
{
    // Polls for about 2 s, 200 rounds of 10 ms, because a change is taken in on another thread. It
    // returns at once if the answer is already the expected one, so a caller proves something only
    // by asking for the opposite of the current state.
    for (int i = 0; i < 200; ++i) {
        if (config.IsEnabled(severity, category, L"s") == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST_F(RegistryConfiguration, MinimalKeyGivesTheDefaults)
{
    std::string path = Configure();
    TextLogWriterRegistryConfiguration config(kKey);
    EXPECT_EQ(std::wstring(path.begin(), path.end()), config.GetOutputFile());
    EXPECT_EQ(1u << 20, config.GetBufferSize());
    EXPECT_EQ(0u, config.GetRotationCount());
    EXPECT_STREQ(L"", config.GetPattern());
    struct Case {
        unsigned severity;
        unsigned category;
        bool written;
    };
    // Without masks in the key, errors and fatal records pass and the lower levels do not. One
    // named bit is enough to pass: 0x00f00000 has none and is refused, while 0x00f00001 gets
    // through on its lowest bit. Severities 3 and 16 are not levels of their own and are refused.
    const Case cases[] = {
        {1, 0x2000000, false}, {2, 0x2000000, false}, {4, 0x1000, true},     {8, 0x1000, true},
        {4, 0x00f00000, false}, {8, 0x00300000, false}, {4, 0x00f00001, true}, {3, 0x1000, false},
        {16, 0x1000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, config.IsEnabled(c.severity, c.category, L"s")) << c.severity << " " << c.category;
}

TEST_F(RegistryConfiguration, ConstructionFailuresNameTheProblem)
{
    const std::string key = KeyText(kKey);
    struct Case {
        const char* name;
        std::function<void(RegistryConfiguration&)> setUp;
        std::string message;
    };
    // Shared by three cases: a value that is missing, one that is too long and one of the wrong
    // type all give this same message.
    const std::string tooLong = "OutputFile configuration key missing or longer then 260 characters at '" + key + "'";
    // Each case sets everything it needs and breaks one thing. The relative name x.log leaves no
    // file behind, because the test constructs just the configuration and no writer.
    const Case cases[] = {
        {"no OutputFile", [](auto& t) { t.SetDword(L"BufferSize", 100); }, tooLong},
        {"OutputFile of 259 characters", [](auto& t) { t.SetString(L"OutputFile", std::wstring(259, L'a')); t.SetDword(L"BufferSize", 100); }, tooLong},
        {"OutputFile as a number", [](auto& t) { t.SetDword(L"OutputFile", 1); t.SetDword(L"BufferSize", 100); }, tooLong},
        {"OutputFile empty", [](auto& t) { t.SetString(L"OutputFile", L""); t.SetDword(L"BufferSize", 100); },
         "OutputFile configuration key is empty at '" + key + "'"},
        {"no BufferSize", [](auto& t) { t.SetString(L"OutputFile", L"x.log"); }, "BufferSize configuration key missing at '" + key + "'"},
        {"BufferSize as QWORD", [](auto& t) { t.SetString(L"OutputFile", L"x.log"); t.SetQword(L"BufferSize", 100); },
         "BufferSize configuration key missing at '" + key + "'"},
        {"BufferSize 0", [](auto& t) { t.SetString(L"OutputFile", L"x.log"); t.SetDword(L"BufferSize", 0); },
         "BufferSize configuration key is 0 at '" + key + "'"},
        {"RotationCount huge", [](auto& t) { t.SetString(L"OutputFile", L"x.log"); t.SetDword(L"BufferSize", 10); t.SetDword(L"RotationCount", 0xffffffff); },
         "RotationCount configuration key is larger than 1000 at '" + key + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key lives on from case to case, so all three values are cleared first. Otherwise the
        // BufferSize of an earlier case would still be there in the "no BufferSize" case and
        // nothing would be thrown.
        for (const wchar_t* v : {L"OutputFile", L"BufferSize", L"RotationCount"})
            Delete(v);
        c.setUp(*this);
        try {
            TextLogWriterRegistryConfiguration config(kKey);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
    // The cast gives the null pointer the same type as the other element; without it the type of
    // the list could not be deduced.
    for (const wchar_t* bad : {L"", static_cast<const wchar_t*>(nullptr)}) {
        try {
            TextLogWriterRegistryConfiguration config(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Registry key is nullptr or empty in TextLogWriterRegistryConfigurationImpl ctor", e.what());
        }
    }
    try {
        // The message repeats the path as it was passed in, root included.
        TextLogWriterRegistryConfiguration config(L"HKCU\\Software\\Nowhere");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Failed to open registry key 'HKCU\\Software\\Nowhere' to read log writer configuration", e.what());
    }
}

TEST_F(RegistryConfiguration, OutputFileOf258CharactersIsAccepted)
{
    // The exact upper edge: 258 characters are accepted here, and 259 are refused in the failure
    // cases above.
    SetString(L"OutputFile", std::wstring(258, L'a'));
    SetDword(L"BufferSize", 100);
    TextLogWriterRegistryConfiguration config(kKey);
    EXPECT_EQ(258u, std::wcslen(config.GetOutputFile()));
}

TEST_F(RegistryConfiguration, KeyPathsWithAndWithoutRoots)
{
    Configure();
    // The root may be written short, in full or left out, and neither it nor the key names depend
    // on upper or lower case.
    for (const wchar_t* path : {L"hklm\\Software\\Qyr\\Test\\Diagnostics\\TextDataRecorder",
                                L"HKEY_LOCAL_MACHINE\\software\\qyr\\test\\diagnostics\\textdatarecorder",
                                L"Software\\Qyr\\Test\\Diagnostics\\TextDataRecorder"}) {
        EXPECT_NO_THROW(TextLogWriterRegistryConfiguration config(path)) << std::string(path, path + std::wcslen(path));
    }
    // The same key path does not exist under the current user. The exception shows that the root
    // is honoured and not just stripped off.
    EXPECT_THROW(TextLogWriterRegistryConfiguration config(L"HKCU\\Software\\Qyr\\Test\\Diagnostics\\TextDataRecorder"),
                 std::runtime_error);
}

TEST_F(RegistryConfiguration, FilterFollowsTheKeyWhileTheRestStaysAsRead)
{
    Configure();
    SetString(L"Pattern", L"%v");
    // Constructed after the first Pattern is set and before the second, so the later checks can
    // tell a value read once from one that is followed.
    TextLogWriterRegistryConfiguration config(kKey);
    EXPECT_FALSE(config.IsEnabled(1, 0x2000000, L"s"));

    SetDword(L"Info", 0x02000000);
    SetString(L"Pattern", L"[%l] %v");
    SetDword(L"BufferSize", 5);
    // Info is off by default, so true can come only from the new mask. Waiting here also puts the
    // checks of Pattern and BufferSize after the filter has taken in a change to the key.
    EXPECT_TRUE(WaitForChange(config, 1, 0x2000000, true));
    // The new mask contains the one bit and nothing more, so another category at the same level
    // stays off.
    EXPECT_FALSE(config.IsEnabled(1, 0x1000, L"s"));
    EXPECT_STREQ(L"%v", config.GetPattern()) << "read once";
    EXPECT_EQ(1u << 20, config.GetBufferSize()) << "read once";

    // Stops even an error that would pass by default.
    SetDword(L"Enabled", 0);
    EXPECT_TRUE(WaitForChange(config, 4, 0x1000, false));
    Delete(L"Enabled");
    EXPECT_TRUE(WaitForChange(config, 4, 0x1000, true)) << "deleting Enabled turns the writer on again";
    // That a value is ignored cannot be waited for, so the Error mask is changed after it as a
    // marker. Once category 0x1000 is refused, the filter has read the key with both changes in
    // it. If category 0x1 still passes then, the string "0" did not switch the writer off.
    SetString(L"Enabled", L"0");
    SetDword(L"Error", 0x1);
    EXPECT_TRUE(WaitForChange(config, 4, 0x1000, false)) << "Error mask changed";
    EXPECT_TRUE(config.IsEnabled(4, 0x1, L"s")) << "Enabled of type REG_SZ is ignored";
}

TEST_F(RegistryConfiguration, AChangeFromAnotherProcessReachesTheFilter)
{
    Configure();
    TextLogWriterRegistryConfiguration config(kKey);
    // Establishes that the warning is off before the child runs, so the later true must come from
    // the child's change.
    EXPECT_FALSE(config.IsEnabled(2, 0x4, L"s"));
    // The child inherits the environment and with it the private registry root, so it writes to
    // the key this process is watching. The mask 0x4 covers exactly the category asked about.
    auto child = LogTests::RunChild({"set-dword", "Software\\Qyr\\Test\\Diagnostics\\TextDataRecorder", "Warning", "0x4"});
    ASSERT_EQ(0, child.exitCode);
    EXPECT_TRUE(WaitForChange(config, 2, 0x4, true));
}

TEST_F(RegistryConfiguration, FilteredWriterWritesWhatPassesWithTheMaskedSeverity)
{
    std::string path = Configure("Filtered.log");
    SetString(L"Pattern", L"%L\t%v");
    // Opens the Info level for one category. Error keeps its default, which is why the formatted
    // error below passes without a mask of its own.
    SetDword(L"Info", 0x2000000);
    {
        FilteredTextLogWriter writer(kKey);
        EXPECT_EQ(path, writer.GetFile());
        writer.Write(1, 0x2000000, L"s", L"info passes");
        writer.Write(1, 0x1000, L"s", L"info of another category is dropped");
        // The extra bit 0x10 is masked off, which leaves 1. The record both passes the Info filter
        // and is written with the letter I.
        writer.Write(0x11, 0x2000000, L"s", L"0x11 is Info");
        writer.Write(3, 0x1000, L"s", L"severity 3 is dropped");
        writer.Write(16, 0x1000, L"s", L"severity 16 is dropped");
        // Formatted records go through the same filter: the error passes, while the warning is
        // dropped because its level is off by default.
        writer.WriteFormatted(4, 0x1000, L"s", L"error %d", 7);
        writer.WriteFormatted(2, 0x1000, L"s", L"warning %d dropped", 8);
    }
    EXPECT_EQ((std::vector<std::string>{"I\tDeveloper specific 2\ts\tinfo passes", "I\tDeveloper specific 2\ts\t0x11 is Info",
                                        "E\tInternal error\ts\terror 7"}),
              ReadLines(path));
}

TEST_F(RegistryConfiguration, FilteredWritersOfOneKeyShareTheFile)
{
    std::string path = Configure("Both.log");
    SetString(L"Pattern", L"%v");
    // Both writers are alive at once and get their path from the same key, so the second joins the
    // first one's file instead of taking Both_0.log.
    FilteredTextLogWriter a(kKey);
    FilteredTextLogWriter b(kKey);
    EXPECT_STREQ(a.GetFile(), b.GetFile());
    a.Write(4, 0x1000, L"a", L"1");
    b.Write(4, 0x1000, L"b", L"2");
    // Read while both writers are still open, so each record has to be in the file as soon as its
    // Write returns, in the order of the calls.
    EXPECT_EQ((std::vector<std::string>{"Internal error\ta\t1", "Internal error\tb\t2"}), ReadLines(path));
}

} // namespace Registry_configuration_testsLocal

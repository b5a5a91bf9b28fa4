#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace Logging = Qyr::Tem::Kelvo::Logging;
using KeelsonTest::LogFixture;
using KeelsonTest::ReadLogFile;
using KeelsonTest::Wide;

namespace {

const std::wstring kDefaultSubKey = L"SOFTWARE\\Qyr\\TemKelvo\\Diagnostics\\TextDataRecorder";
const std::string kDefaultKeyText = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Qyr\\TemKelvo\\Diagnostics\\TextDataRecorder";

// A usable configuration key: output file, buffer size, every category of every severity.
void WriteConfigurationKey(const std::wstring& subKey, const std::string& outputFile, bool withBufferSize = true,
                           HKEY root = HKEY_LOCAL_MACHINE)
{
    KeelsonTest::SetRegistryString(subKey, L"OutputFile", Wide(outputFile), root);
    if (withBufferSize)
        KeelsonTest::SetRegistryDword(subKey, L"BufferSize", 0x100000, root);
    for (const wchar_t* severity : {L"Info", L"Warning", L"Error", L"Fatal"})
        KeelsonTest::SetRegistryDword(subKey, severity, 0xffffffff, root);
    KeelsonTest::SetRegistryDword(subKey, L"Enabled", 1, root);
}

std::string CaptureConsole(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST(LoggingFacade, WriteWithoutConfigurationDoesNothingAndAdditionalWritersStillWork)
{
    LogFixture fixture;
    Logging::ResetConfiguration();
    EXPECT_FALSE(Logging::IsConfigured());
    EXPECT_NO_THROW(Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"nobody hears this"));
    const std::string extra = fixture.folder / "extra.log";
    Logging::AddFileLogger(Wide(extra));
    Logging::Write(Logging::Warning, 0x4, L"Src", L"to the extra file");
    EXPECT_FALSE(Logging::IsConfigured());
    const auto records = ReadLogFile(extra);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "Src");
    EXPECT_EQ(records[0].message, "to the extra file");
}

// UseDefaultConfiguration over the states of the default key.
TEST(LoggingFacade, DefaultConfigurationTable)
{
    struct Row {
        const char* name;
        bool keyPresent;
        bool withBufferSize;
        const char* consoleMiddle;   // null: nothing printed
    };
    const Row rows[] = {
        {"key present", true, true, nullptr},
        {"key absent", false, false, "Failed to open registry key"},
        {"no BufferSize", true, false, "BufferSize configuration key missing at"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogFixture fixture;
        Logging::ResetConfiguration();
        const std::string output = fixture.folder / "default.log";
        if (row.keyPresent)
            WriteConfigurationKey(kDefaultSubKey, output, row.withBufferSize);
        const std::string console = CaptureConsole([] { Logging::UseDefaultConfiguration(); });
        EXPECT_TRUE(Logging::IsConfigured());
        Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"after the configuration");
        if (!row.consoleMiddle) {
            EXPECT_EQ(console, "");
            EXPECT_EQ(KeelsonTest::Messages(ReadLogFile(output)), std::vector<std::string>{"after the configuration"});
        } else {
            EXPECT_EQ(console.rfind("Unable to use default logging configuration: ", 0), 0u) << console;
            EXPECT_NE(console.find(row.consoleMiddle), std::string::npos) << console;
            EXPECT_TRUE(EndsWith(console, "\nCheck registry entry: " + kDefaultKeyText + "\n\nContinuing without logging.\n"))
                << console;
            EXPECT_TRUE(ReadLogFile(output).empty());
        }
    }
}

// The key check of SetLoggerConfiguration: only the five full upper-case root names, with a subkey
// that exists.
TEST(LoggingFacade, SetLoggerConfigurationKeyTable)
{
    struct Row {
        const char* key;
        bool valid;
    };
    const Row rows[] = {
        {"HKEY_CURRENT_USER\\Software\\Mine\\Log", true},
        {"HKCU\\Software\\Mine\\Log", false},
        {"HKLM\\Software\\Mine\\Log", false},
        {"hkey_current_user\\Software\\Mine\\Log", false},
        {"HKEY_NOWHERE\\Software\\Mine\\Log", false},
        {"HKEY_CURRENT_USER", false},
        {"HKEY_CURRENT_USER\\Software\\Absent", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        LogFixture fixture;
        const std::string output = fixture.folder / "configured.log";
        WriteConfigurationKey(L"Software\\Mine\\Log", output, true, HKEY_CURRENT_USER);
        if (row.valid) {
            EXPECT_NO_THROW(Logging::SetLoggerConfiguration(Wide(row.key)));
            Logging::Write(Logging::Error, 0x1000, L"Tem_Kelvo", L"configured");
            EXPECT_EQ(KeelsonTest::Messages(ReadLogFile(output)), std::vector<std::string>{"configured"});
            EXPECT_EQ(fixture.Count("configured"), 0u);
        } else {
            try {
                Logging::SetLoggerConfiguration(Wide(row.key));
                ADD_FAILURE() << "no exception";
            } catch (const Qyr::Tem::Kelvo::KelvoException& e) {
                EXPECT_STREQ(e.what(), "SetLoggerConfiguration: Registry key is invalid");
                EXPECT_EQ(e.ErrorCode(), 2000);
            }
            // The configuration did not change: the fixture's file still gets the records.
            Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"unchanged");
            EXPECT_EQ(fixture.Count("unchanged"), 1u);
        }
    }
}

TEST(LoggingFacade, KeyWithoutBufferSizeFallsBackToTheDefaultAndNamesTheDefaultKey)
{
    LogFixture fixture;
    WriteConfigurationKey(L"Software\\Mine\\Log", fixture.folder / "never.log", false, HKEY_CURRENT_USER);
    const std::string console = CaptureConsole([] { Logging::SetLoggerConfiguration(L"HKEY_CURRENT_USER\\Software\\Mine\\Log"); });
    const std::string first =
        "Unable to set log configuration via registry key. Use UseDefaultLoggerConfiguration() instead: ";
    EXPECT_EQ(console.rfind(first, 0), 0u) << console;
    EXPECT_NE(console.find("BufferSize configuration key missing at"), std::string::npos);
    // The message names the default key, then the default configuration (absent here) reports too.
    EXPECT_NE(console.find("\nCheck registry entry: " + kDefaultKeyText + "\n\nContinuing without logging.\n"
                           "Unable to use default logging configuration: "),
              std::string::npos)
        << console;
    EXPECT_TRUE(Logging::IsConfigured());
}

TEST(LoggingFacade, NewPrimaryCleansUpTheOldOneBeforeItsFirstRecord)
{
    LogFixture fixture;
    Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"first");
    const std::string second = fixture.folder / "second.log";
    Logging::SetLogFile(Wide(second));
    Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"second");
    EXPECT_EQ(fixture.Lines(), std::vector<std::string>{"first"});
    EXPECT_EQ(KeelsonTest::Messages(ReadLogFile(second)), std::vector<std::string>{"second"});
}

TEST(LoggingFacade, FileLoggersAddedTwiceAreRemovedTogetherAndOnlyByTheExactPath)
{
    LogFixture fixture;
    const std::string extra = fixture.folder / "Extra.log";
    Logging::AddFileLogger(Wide(extra));
    Logging::AddFileLogger(Wide(extra));
    Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"twice");
    Logging::RemoveFileLogger(Wide(fixture.folder / "extra.log"));   // other letter case: nothing
    Logging::RemoveFileLogger(Wide(fixture.folder / "never-added.log"));
    Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"still");
    Logging::RemoveFileLogger(Wide(extra));
    Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", L"gone");
    EXPECT_EQ(KeelsonTest::Messages(ReadLogFile(extra)), (std::vector<std::string>{"twice", "twice", "still", "still"}));
    EXPECT_EQ(fixture.Lines(), (std::vector<std::string>{"twice", "still", "gone"}));
}

TEST(LoggingFacade, LoggerMethodsWriteTheirSeverityAndCategoryAndWidenNarrowTexts)
{
    LogFixture fixture;
    auto logger = Logging::Logger::GetInstance();
    EXPECT_EQ(logger, Logging::Logger::GetInstance());
    logger->WriteInfo(std::wstring(L"Src"), std::string("plain ascii"));
    logger->WriteInfo(L"Src", L"plain ascii");
    logger->WriteWarning(std::wstring(L"Src"), std::string("warned"));
    logger->WriteError(L"Src", L"failed");
    logger->WriteFatal(L"Src", L"fatal");
    const auto records = fixture.Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].message, records[1].message);
    EXPECT_EQ(records[0].category, records[1].category);
    EXPECT_EQ(records[0].category, "Developer specific 2");
    EXPECT_EQ(records[2].category, "All");   // the library's name of 0xff0fffff
    EXPECT_EQ(records[3].category, "Internal error");
    EXPECT_NE(records[2].level, records[3].level);
}

TEST(LoggingFacade, ConcurrentWritersLeaveWholeLines)
{
    LogFixture fixture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo",
                               L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i) + L" end");
        });
    for (auto& thread : threads)
        thread.join();
    const auto lines = fixture.Lines();
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        char end[4] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %3s", &t, &i, end), 3) << line;
        ASSERT_STREQ(end, "end");
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++);   // each thread's lines in its own order
    }
}

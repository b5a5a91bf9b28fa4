/*
 * Checks how each way of configuring logging chooses the current log writer, which records reach
 * the log file, and what is left in place when a configuration fails. Most tests configure through
 * LogConfigurator, log through Logger or Write, and then read the file back with Lines or look at
 * the records kept by a RecordingWriter. Tests of the registry configuration fill the default key
 * first, because the writer takes its file, pattern and buffer size from there. The last two tests
 * go through the dynamic loader to check which symbols the library offers.
 */
#include "LedgerlyTestSupport.h"

#include <winerror.h>
#include <winreg.h>

#include <dlfcn.h>
#include <chrono>
#include <regex>
#include <thread>

namespace WriterTests {

using namespace LedgerlyTests;
using Qyr::Prismo::Unmanaged::LogConfigurator;

namespace {

// Must name the same key that the fixture's helpers open as root plus subkey; otherwise
// SetRegistryKey would not find the values they wrote.
constexpr const wchar_t* kKey = L"HKEY_LOCAL_MACHINE\\Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder";

class Writers : public FacadeTest {
protected:
    // The default configuration key with a log file, its size and a pattern without time stamps.
    std::string ConfigureDefaultKey(bool withBufferSize = true)
    {
        HKEY key = nullptr;
        // EXPECT, not ASSERT: the ASSERT macros return without a value, which does not compile in
        // a function returning a string.
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder",
                                                 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        std::wstring file = WidePath("Prismo.log");
        // The size is in bytes and includes the terminating null, hence one character more than
        // the string's length.
        RegSetValueExW(key, L"OutputFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                       static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
        // Level letter, tab, message. With no time in the line, the tests can compare whole lines
        // such as "E", "Internal error", "Task", "Failed" joined by tabs.
        const std::wstring pattern = L"%L\t%v";
        RegSetValueExW(key, L"Pattern", 0, REG_SZ, reinterpret_cast<const BYTE*>(pattern.c_str()),
                       static_cast<DWORD>((pattern.size() + 1) * sizeof(wchar_t)));
        DWORD size = 1 << 20;
        // Without this value the configuration is incomplete, which the dummy writer test relies
        // on.
        if (withBufferSize)
            RegSetValueExW(key, L"BufferSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), 4);
        RegCloseKey(key);
        return Path("Prismo.log");
    }
    static void SetInfoMask(DWORD mask)
    {
        // Opening does not create the key, so ConfigureDefaultKey has to run first.
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder", 0, KEY_ALL_ACCESS, &key);
        RegSetValueExW(key, L"Info", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), 4);
        RegCloseKey(key);
    }
};

} // namespace

TEST_F(Writers, FilteredWriterWritesErrorsAndDropsInfoUntilTheFilterAllowsIt)
{
    std::string file = ConfigureDefaultKey();
    LogConfigurator::SetRegistryKey(kKey);
    auto writer = std::dynamic_pointer_cast<FilteredTextLogWriter>(GetLogWriter());
    ASSERT_NE(nullptr, writer);
    EXPECT_EQ(kKey, writer->GetConfigurationRegistryKey());
    auto logger = Logger::GetInstance();
    logger->WriteError(L"Task", L"Failed");
    // No Info value exists in the key yet, so this record is filtered out while the error before
    // it passes.
    logger->WriteInfo(L"Task", L"dropped");
    SetInfoMask(0x2000000);
    // The change reaches the filter through the registry's notification, at a later record.
    for (int i = 0; i < 200 && Lines(file).size() < 2; ++i) {
        // At most 200 rounds of 10 ms, so about two seconds of waiting; the loop ends as soon as a
        // second line is in the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        logger->WriteInfo(L"Task", L"now written");
    }
    auto lines = Lines(file);
    // Stops the test here if the change never arrived, before the two lines are indexed. More than
    // two are allowed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("E\tInternal error\tTask\tFailed", lines[0]);
    // The second line being this one also proves that "dropped" never reached the file.
    EXPECT_EQ("I\tDeveloper specific 2\tTask\tnow written", lines[1]);
}

TEST_F(Writers, TextWriterWritesEverythingAndASecondOneGetsTheAlternativeName)
{
    LogConfigurator::SetLogFile(WidePath("Tune.log"));
    auto first = std::dynamic_pointer_cast<TextLogWriter>(GetLogWriter());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(WidePath("Tune.log"), first->GetDestinationFile());
    // The weak pointer watches the writer without owning it. Once the test's own pointer is reset,
    // a writer still alive after the second SetLogFile would mean that something else holds on to
    // it.
    std::weak_ptr<ILogWriter> firstAlive = first;
    first.reset();
    // The second is made while the first is still the primary writer.
    LogConfigurator::SetLogFile(WidePath("Tune.log"));
    EXPECT_TRUE(firstAlive.expired()) << "the first writer is released";
    Logger::GetInstance()->WriteInfo(L"Task", L"to the alternative");
    EXPECT_EQ(std::vector<std::string>{}, Lines(Path("Tune.log")));
    // The same name was requested twice, and the second writer adds "_0" before the extension.
    auto lines = Lines(Path("Tune_0.log"));
    ASSERT_EQ(1u, lines.size());
    // No pattern is configured here, so this is the writer's own layout: date, time with zone
    // offset, level, two numbers, then category, source and text. The info record passes without
    // any mask.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^\d\d-\d\d-\d\d\t[0-9:.]+[+-]\d\d:\d\d\tI\t\d+\t\d+\tDeveloper specific 2\tTask\tto the alternative$)")))
        << lines[0];
}

TEST_F(Writers, DefaultWriterFallsBackToADummyWithANotice)
{
    ConfigureDefaultKey(false);
    // Capturing has to begin before the configuration call, which prints the notice.
    testing::internal::CaptureStdout();
    LogConfigurator::UseDefaultConfiguration();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Unable to use default logging configuration: BufferSize configuration key missing at "
              "'HKEY_LOCAL_MACHINE\\Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder'\n"
              "Check registry entry: HKEY_LOCAL_MACHINE\\Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder\n\n"
              "Continuing without logging.\n",
              out);
    // A writer is installed even after the failure, so later log calls have a target; the record
    // is dropped and no file appears.
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<DefaultLogWriter>(GetLogWriter()));
    Logger::GetInstance()->WriteError(L"Task", L"dropped");
    EXPECT_FALSE(std::filesystem::exists(Path("Prismo.log")));
}

TEST_F(Writers, DefaultWriterWithoutTheKeyNamesTheOpenFailure)
{
    testing::internal::CaptureStdout();
    LogConfigurator::UseDefaultConfiguration();
    std::string out = testing::internal::GetCapturedStdout();
    // Position 0 means the output starts with this text; whatever follows is left open. The key is
    // deliberately not created in this test.
    EXPECT_EQ(0u, out.find("Unable to use default logging configuration: Failed to open registry key "
                           "'HKEY_LOCAL_MACHINE\\Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder' to read log "
                           "writer configuration\n"))
        << out;
    EXPECT_NE(nullptr, GetLogWriter());
}

TEST_F(Writers, DefaultWriterWithAConfigurationWrites)
{
    std::string file = ConfigureDefaultKey();
    LogConfigurator::UseDefaultConfiguration();
    Logger::GetInstance()->WriteError(L"Task", L"written");
    EXPECT_EQ(std::vector<std::string>{"E\tInternal error\tTask\twritten"}, Lines(file));
}

TEST_F(Writers, FailedConfigurationsKeepThePreviousWriter)
{
    SetLogWriter(std::make_shared<RecordingWriter>("previous", records_));
    try {
        LogConfigurator::SetRegistryKey(L"HKCU\\Software\\Missing");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Failed to open registry key 'HKCU\\Software\\Missing' to read log writer configuration", e.what());
    }
    // A plain file where the path needs a folder makes creating "file/sub" fail.
    std::ofstream(Path("file")) << "not a folder";
    try {
        LogConfigurator::SetLogFile(WidePath("file/sub/Tune.log"));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("failed to create parent directory for file '" + Path("file/sub/Tune.log") + "'", std::string(e.what()));
    }
    // One record from the previous writer shows that neither failed call removed or replaced it.
    Write(Info, StateChanges, L"s", L"still here");
    ASSERT_EQ(1u, records_.size());
    EXPECT_EQ("previous", records_[0].writer);
}

TEST_F(Writers, ResetRemovesEveryWriter)
{
    LogConfigurator::SetLogFile(WidePath("Reset.log"));
    AddAdditionalLogWriter(std::make_shared<RecordingWriter>("a", records_));
    AddAdditionalLogWriter(std::make_shared<RecordingWriter>("b", records_));
    LogConfigurator::ResetConfiguration();
    EXPECT_EQ(nullptr, GetLogWriter());
    // Both additional writers share records_, so one check covers them; the log file covers the
    // primary writer.
    Write(Error, InternalError, L"s", L"nowhere");
    EXPECT_TRUE(records_.empty());
    EXPECT_EQ(std::vector<std::string>{}, Lines(Path("Reset.log")));
}

TEST_F(Writers, GetLogConfiguratorHandsOutFreshConfigurators)
{
    // Found by its C name, as a host finds it.
    using Get = void (*)(std::shared_ptr<Qyr::Prismo::Unmanaged::ILogConfigurator>&);
    // The lookup works only with the unmangled name, and nothing checks the cast: Get must match
    // the exported function's signature.
    auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "GetLogConfigurator"));
    ASSERT_NE(nullptr, get);
    std::shared_ptr<Qyr::Prismo::Unmanaged::ILogConfigurator> configurator;
    get(configurator);
    ASSERT_NE(nullptr, configurator);
    std::weak_ptr<Qyr::Prismo::Unmanaged::ILogConfigurator> old = configurator;
    get(configurator);
    // The second call replaced the pointer's content, and the first configurator died with it, so
    // the library keeps no reference of its own.
    EXPECT_TRUE(old.expired());
    EXPECT_NE(nullptr, configurator);
    configurator->SetLogFile(WidePath("Via.log"));
    Logger::GetInstance()->WriteWarning(L"Host", L"configured through the interface");
    EXPECT_EQ(1u, Lines(Path("Via.log")).size());
    configurator->ResetConfiguration();
    EXPECT_EQ(nullptr, GetLogWriter());
}

TEST_F(Writers, TheLibraryKeepsItsLoggerRegistryToItself)
{
    Dl_info info {};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&GetLogConfigurator), &info));
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the lookups below
    // examine the copy in use, not a fresh one.
    void* ledgerly = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, ledgerly);
    EXPECT_EQ(nullptr, dlsym(ledgerly, "_ZN6spdlog7details8registry8instanceEv")) << "spdlog's registry is not exported";
    EXPECT_EQ(nullptr, dlsym(ledgerly, "_ZN3Qyr7Logging13FileLogWriter15GetCategoryNameEjj")) << "nor the category tables";
    // A lookup that succeeds shows that the handle works and the null results above mean hidden
    // symbols.
    EXPECT_NE(nullptr, dlsym(ledgerly, "GetLogConfigurator"));
    // Gives back only the reference that dlopen added.
    dlclose(ledgerly);
}

} // namespace WriterTests

// The access factory's slot, and the default factory's logging bridge: the instrument platform's
// logging follows the tuning product's current log writer before the client is handed out.
#include "GantryTesting/TestInstrument.h"

#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <winreg.h>

#include <gtest/gtest.h>
#include <win32testing.h>

#include <thread>
#include <vector>

namespace GantryTests {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Ledgerly = Qyr::Prismo::Infra::Logging;
using Qyr::Tem::Kelvo::IInstrumentControl;
using Qyr::Tem::Kelvo::KelvoException;

const char* const kNotConfigured = "The logger configuration must be explicitly specified by a call to either "
                                   "IInstrumentControl::SetLoggerConfiguration(), IInstrumentControl::SetLogFile() or "
                                   "IInstrumentControl::UseDefaultLoggerConfiguration().";

// The slot is shared by the whole process, so it is cleared before and after each test; otherwise
// a factory would leak from one test into the next.
class FactoryTest : public testing::Test {
protected:
    FactoryTest() { Access::SetFactory(nullptr); }
    ~FactoryTest() override { Access::SetFactory(nullptr); }
};

TEST_F(FactoryTest, GetFactoryKeepsOneFactoryUntilTheSlotIsCleared)
{
    // Holding the first factory keeps its address in use, so the renewed one cannot land on the
    // same address and make the inequality below fail by chance.
    auto first = Access::GetFactory();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, Access::GetFactory());
    Access::SetFactory(nullptr);
    auto renewed = Access::GetFactory();
    ASSERT_TRUE(renewed);
    EXPECT_NE(first, renewed);
}

TEST_F(FactoryTest, AnInstalledFactoryServesEveryLaterCaller)
{
    auto own = std::make_shared<Qyr::Prismo::Testing::TestFactory>();
    // The temporary pointer returned here dies with the statement, so the slot is left as the
    // default factory's only owner, and expiry after the replacement shows that the slot let go of
    // it.
    std::weak_ptr<Access::IFactory> previous = Access::GetFactory();
    Access::SetFactory(own);
    EXPECT_TRUE(previous.expired());   // the replaced default factory is released
    EXPECT_EQ(Access::GetFactory(), own);
    auto client = Access::GetFactory()->GetInstrumentControl();
    EXPECT_EQ(own->InstrumentControlRequests(), 1);
    // Changed after the client was handed out: the client must read through to the factory's own
    // instrument, not to a copy taken earlier.
    own->Instrument().Configuration().SetProductId("P-42");
    EXPECT_EQ(client->GetInstrument()->GetConfiguration().GetProductId(), "P-42");
    own->Control().SetInstalled(false);
    EXPECT_FALSE(client->IsInstalled());
    try {
        client->GetInstrument();
        FAIL() << "no exception";
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), "No instrument server installed.");
    }
}

TEST_F(FactoryTest, TheClientNeedsThePlatformLoggingSetUpFirst)
{
    Win32Testing::ScratchFolder folder;
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    try {
        IInstrumentControl::GetInstance();
        FAIL() << "no exception";
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), kNotConfigured);
    }
    IInstrumentControl::SetLogFile((folder.Path() / "gantry.log").wstring());
    auto client = IInstrumentControl::GetInstance();
    ASSERT_TRUE(client);
    EXPECT_EQ(client, IInstrumentControl::GetInstance());   // one client while it is held
    // The platform's logging is process-wide, so without this the next test would start out
    // configured with a file of this test's folder.
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
}

TEST_F(FactoryTest, ReplacingAndReadingTheFactoryFromTwoThreadsIsSafe)
{
    // Both factories stay owned here for the whole test, so replacing one in the slot never
    // destroys it.
    auto a = std::make_shared<Qyr::Prismo::Testing::TestFactory>();
    auto b = std::make_shared<Qyr::Prismo::Testing::TestFactory>();
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i)
            Access::SetFactory(i % 2 ? a : b);
    });
    std::thread reader([&] {
        for (int i = 0; i < 500; ++i)
            EXPECT_TRUE(Access::GetFactory());
    });
    writer.join();
    reader.join();
    // If the reader comes first, it finds the slot empty and gets a default factory. The writer's
    // calls must win in the end: a default factory stored late over an installed one would show
    // here.
    auto last = Access::GetFactory();
    EXPECT_TRUE(last == a || last == b);
}

// The tuning product's writer is set per test; the platform's logging starts unconfigured.
class LoggingBridge : public FactoryTest {
protected:
    LoggingBridge() { Qyr::Tem::Kelvo::Logging::ResetConfiguration(); }
    ~LoggingBridge() override
    {
        // The members are destroyed after this body, so the writer and the platform's
        // configuration are dropped while the registry root and the folder they refer to still
        // exist.
        Ledgerly::SetLogWriter(nullptr);
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    }
    // A registry configuration the tuning product's filtered writer reads: its log file.
    std::wstring ConfigureKey(const std::wstring& subKey)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const std::wstring file = (folder.Path() / "filtered.log").wstring();
        // The size of a REG_SZ value is given in bytes and includes the terminating zero: a path
        // of 20 characters is stored as 21 units of wchar_t.
        RegSetValueExW(key, L"OutputFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                       static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
        const DWORD bufferSize = 1 << 20;
        RegSetValueExW(key, L"BufferSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bufferSize), sizeof bufferSize);
        RegCloseKey(key);
        // The registry call takes the root as a handle and the sub key alone, while the filtered
        // writer expects one string that begins with the root's name.
        return L"HKEY_LOCAL_MACHINE\\" + subKey;
    }
    static std::string Failure()
    {
        // Catches std::exception, so refusals by the bridge and by the platform are both reported
        // by their text.
        try {
            Access::GetFactory()->GetInstrumentControl();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    }
    static std::string LastLine(const std::filesystem::path& file)
    {
        // Empty lines are skipped, so a trailing line break does not hide the last message. A file
        // that cannot be opened gives an empty string, which then fails the caller's search.
        std::ifstream in(file);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        return last;
    }

    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder folder;
};

TEST_F(LoggingBridge, ATextWriterGivesThePlatformTheSameFileOnce)
{
    const auto file = folder.Path() / "tune.log";
    auto writer = std::make_shared<Ledgerly::TextLogWriter>(file.wstring());
    Ledgerly::SetLogWriter(writer);
    // Setting the writer alone does not touch the platform; the configuration is handed on only
    // when the client is requested.
    EXPECT_FALSE(Qyr::Tem::Kelvo::Logging::IsConfigured());
    auto client = Access::GetFactory()->GetInstrumentControl();
    ASSERT_TRUE(client);
    Qyr::Tem::Kelvo::Logging::Write(Qyr::Tem::Kelvo::Logging::Info, 0x80, L"Probe", L"platform line");
    // The platform's writer was given the same path; the log-file library writes a second writer
    // of a file in use to the file's alternative name.
    const std::string line = LastLine(folder.Path() / "tune_0.log");
    EXPECT_NE(line.find("\tProbe\tplatform line"), std::string::npos) << line;
    // The same writer again: nothing is applied, so a platform logging reset in between stays.
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    // Had the writer been applied a second time, the platform would be configured again and this
    // would read "no exception".
    EXPECT_EQ(Failure(), kNotConfigured);
}

TEST_F(LoggingBridge, ASwitchToAFilteredWriterGivesThePlatformItsKey)
{
    Ledgerly::SetLogWriter(std::make_shared<Ledgerly::TextLogWriter>((folder.Path() / "tune.log").wstring()));
    // The first request applies the text writer, so the filtered one set below is a real switch
    // and not the first writer the bridge sees.
    Access::GetFactory()->GetInstrumentControl();
    const std::wstring subKey = L"Software\\Qyr\\Prismo\\Diagnostics\\GantryTest";
    const std::wstring key = ConfigureKey(subKey);
    // Made while the key still exists, because the writer reads its own settings from it; the key
    // is deleted only afterwards.
    auto filtered = std::make_shared<Ledgerly::FilteredTextLogWriter>(key);
    Ledgerly::SetLogWriter(filtered);
    // With the key gone, the platform refuses it: proof that this key is the one handed on, and
    // the platform's exception reaches the caller unchanged.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, subKey.c_str());
    EXPECT_EQ(Failure(), "SetLoggerConfiguration: Registry key is invalid");
    ConfigureKey(subKey);
    // The writer has not changed since the refusal. Configured logging after this reset can only
    // come from applying it now, so a failed attempt must not be remembered as done.
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    EXPECT_TRUE(Access::GetFactory()->GetInstrumentControl());
    EXPECT_TRUE(Qyr::Tem::Kelvo::Logging::IsConfigured());
}

TEST_F(LoggingBridge, ADefaultWriterGivesThePlatformItsDefaultConfiguration)
{
    // This writer brings neither a file nor a key of the test's own, so the platform has to end up
    // configured from its defaults.
    Ledgerly::SetLogWriter(std::make_shared<Ledgerly::DefaultLogWriter>(Ledgerly::DefaultLogWriter::DefaultRegistryKeyLoggerConfiguration));
    EXPECT_TRUE(Access::GetFactory()->GetInstrumentControl());
    EXPECT_TRUE(Qyr::Tem::Kelvo::Logging::IsConfigured());
}

TEST_F(LoggingBridge, AnyOtherWriterIsRefusedEveryTimeAndTheInstrumentIsNeverReached)
{
    Ledgerly::SetLogWriter(std::make_shared<Ledgerly::DummyLogWriter>());
    // The second round matters: if the refused writer were remembered as handled, the bridge would
    // skip it and the platform's own "must be explicitly specified" text would appear instead.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Failure(), "Prismo logging wasn't properly initialized!");
        EXPECT_FALSE(Qyr::Tem::Kelvo::Logging::IsConfigured());
    }
}

TEST_F(LoggingBridge, WithoutAnyWriterThePlatformLoggingMustBeSetUpOtherwise)
{
    Ledgerly::SetLogWriter(nullptr);
    // With no writer the bridge raises no refusal of its own, so the text that arrives is the
    // platform's.
    EXPECT_EQ(Failure(), kNotConfigured);
    // Configured directly at the platform, the logging is left alone by the bridge and the next
    // request succeeds.
    Qyr::Tem::Kelvo::IInstrumentControl::SetLogFile((folder.Path() / "platform.log").wstring());
    EXPECT_TRUE(Access::GetFactory()->GetInstrumentControl());
}

} // namespace GantryTests

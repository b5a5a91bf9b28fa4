// The access factory's slot and the default factory's client that reaches no instrument.
#include "GantryTesting/TestInstrument.h"

#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"

#include <gtest/gtest.h>
#include <win32testing.h>

#include <thread>
#include <vector>

namespace GantryTests {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
using Qyr::Tem::Kelvo::IInstrumentControl;
using Qyr::Tem::Kelvo::KelvoException;

class FactoryTest : public testing::Test {
protected:
    FactoryTest() { Access::SetFactory(nullptr); }
    ~FactoryTest() override { Access::SetFactory(nullptr); }
};

TEST_F(FactoryTest, GetFactoryKeepsOneFactoryUntilTheSlotIsCleared)
{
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
    std::weak_ptr<Access::IFactory> previous = Access::GetFactory();
    Access::SetFactory(own);
    EXPECT_TRUE(previous.expired());   // the replaced default factory is released
    EXPECT_EQ(Access::GetFactory(), own);
    auto client = Access::GetFactory()->GetInstrumentControl();
    EXPECT_EQ(own->InstrumentControlRequests(), 1);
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

TEST_F(FactoryTest, TheDefaultFactorysClientReachesNoInstrumentAndSaysWhatIsMissing)
{
    auto factory = Access::GetFactory();
    auto client = factory->GetInstrumentControl();
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->IsInstalled());
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string text;   // the exact text, or a part it names
        bool exact;
    };
    const Row rows[] = {
        {"GetInstrument", [&] { client->GetInstrument(); }, "No instrument server installed.", true},
        {"IsSimulation", [&] { client->IsSimulation(); }, "instrument platform client", false},
        {"IsServerSupported", [&] { client->IsServerSupported(); }, "plug-in loader", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const KelvoException& e) {
            if (row.exact)
                EXPECT_EQ(std::string(e.what()), row.text);
            else
                EXPECT_NE(std::string(e.what()).find(row.text), std::string::npos) << e.what();
        }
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
        EXPECT_STREQ(e.what(), "The logger configuration must be explicitly specified by a call to either "
                               "IInstrumentControl::SetLoggerConfiguration(), IInstrumentControl::SetLogFile() or "
                               "IInstrumentControl::UseDefaultLoggerConfiguration().");
    }
    IInstrumentControl::SetLogFile((folder.Path() / "gantry.log").wstring());
    auto client = IInstrumentControl::GetInstance();
    ASSERT_TRUE(client);
    EXPECT_EQ(client, IInstrumentControl::GetInstance());   // one client while it is held
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
}

TEST_F(FactoryTest, ReplacingAndReadingTheFactoryFromTwoThreadsIsSafe)
{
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
    auto last = Access::GetFactory();
    EXPECT_TRUE(last == a || last == b);
}

} // namespace GantryTests

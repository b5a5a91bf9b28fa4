// The energy-filter task factory, reached as a host reaches it: through dlopen of the built
// plug-in and its two exports, on the instrument test double.
#include <GantryTesting/TestInstrument.h>
#include <Keelson/Exceptions.h>
#include <Qyr/Prismo/Tasks/EnergyFilter/IFactory.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace EnergyFilterFactoryTests {

namespace EF = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged;
namespace Testing = Qyr::Prismo::Testing;
using Qyr::Prismo::Tasks::Unmanaged::TaskNotSupportedException;

using PlainExport = void (*)(std::shared_ptr<EF::IFactory>*);
using QualifiedExport = std::shared_ptr<EF::IFactory> (*)();

// The plug-in stays loaded for the whole test program.
struct Plugin {
    Plugin()
    {
        handle = dlopen(TUNEWRIGHT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            plain = reinterpret_cast<PlainExport>(dlsym(handle, "GetFactory"));
            qualified = reinterpret_cast<QualifiedExport>(dlsym(handle, "_ZN3Qyr6Prismo5Tasks12EnergyFilter9Unmanaged10GetFactoryEv"));
        }
    }
    void* handle = nullptr;
    PlainExport plain = nullptr;
    QualifiedExport qualified = nullptr;
};

Plugin& Loaded()
{
    static Plugin plugin;
    return plugin;
}

class EnergyFilterFactoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Loaded().handle, nullptr) << dlerror();
        ASSERT_NE(Loaded().plain, nullptr);
        ASSERT_NE(Loaded().qualified, nullptr);
    }
    Testing::TestInstrument& Instrument() { return factory_->Instrument(); }

    Testing::ScopedTestFactory factory_;
};

TEST_F(EnergyFilterFactoryTest, OneFactoryWhileHeldANewOneAfterRelease)
{
    std::shared_ptr<EF::IFactory> first;
    Loaded().plain(&first);
    ASSERT_TRUE(first);
    EXPECT_EQ(Loaded().qualified().get(), first.get());
    std::shared_ptr<EF::IFactory> second;
    Loaded().plain(&second);
    EXPECT_EQ(second.get(), first.get());

    // The plain export replaces what the caller's pointer held and releases it.
    std::weak_ptr<EF::IFactory> watched = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watched.expired());
    auto renewed = Loaded().qualified();
    ASSERT_TRUE(renewed);
    std::shared_ptr<EF::IFactory> held = renewed;
    Loaded().plain(&held);
    EXPECT_EQ(held.get(), renewed.get());
    EXPECT_EQ(held.use_count(), 2);
}

TEST_F(EnergyFilterFactoryTest, InstrumentControlIsFetchedOnceAndKept)
{
    auto factory = Loaded().qualified();
    Instrument().SetHasEnergyFilter(true);
    std::wstring reason;
    factory->IsAdjustZeroLossPeakTaskSupported(reason);
    factory->IsAutoTuneTaskSupported(reason);
    EXPECT_EQ(factory_->InstrumentControlRequests(), 1);
}

TEST_F(EnergyFilterFactoryTest, SupportQueriesAnswerWithTheirReasons)
{
    constexpr int Undetermined = Testing::TestEnergyFilterService::Undetermined;
    struct Case {
        bool filter;
        bool slit;
        int type;
        const wchar_t* adjustment;
        const wchar_t* autoTune;
        const wchar_t* integrated;
        bool throws;   // the integrated and auto-tune queries reach the undeterminable type
    };
    const wchar_t* Supported = L"This task is supported.";
    const wchar_t* NoFilter = L"No energy filter present.";
    const wchar_t* NoSlit = L"The energy filter has no slit.";
    const wchar_t* Unsupported = L"The energy filter is of unsupported type.";
    const std::vector<Case> cases = {
        {false, true, 1, NoFilter, NoFilter, NoFilter, false},
        {true, true, 1, Supported, Supported, Supported, false},
        {true, true, 0, Supported, Unsupported, Unsupported, false},
        {true, false, 1, NoSlit, Supported, NoSlit, false},
        {true, false, 0, NoSlit, Unsupported, NoSlit, false},
        {true, true, Undetermined, Supported, nullptr, nullptr, true},
    };
    auto factory = Loaded().qualified();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.filter) + std::to_string(c.slit) + std::to_string(c.type));
        Instrument().SetHasEnergyFilter(c.filter);
        Instrument().EnergyFilter().SetHasSlit(c.slit);
        Instrument().EnergyFilter().Service().SetFilterType(c.type);
        std::wstring reason = L"left over";
        EXPECT_EQ(factory->IsAdjustZeroLossPeakTaskSupported(reason), std::wstring(c.adjustment) == Supported);
        EXPECT_EQ(reason, c.adjustment);
        if (c.throws) {
            // A query that throws leaves the reason as it was.
            reason = L"left over";
            EXPECT_THROW(factory->IsAutoTuneTaskSupported(reason), Qyr::Tem::Kelvo::KelvoException);
            EXPECT_EQ(reason, L"left over");
            EXPECT_THROW(factory->IsAdjustZeroLossPeakQuarryTaskSupported(reason), Qyr::Tem::Kelvo::KelvoException);
            EXPECT_EQ(reason, L"left over");
            continue;
        }
        EXPECT_EQ(factory->IsAutoTuneTaskSupported(reason), std::wstring(c.autoTune) == Supported);
        EXPECT_EQ(reason, c.autoTune);
        EXPECT_EQ(factory->IsAdjustZeroLossPeakQuarryTaskSupported(reason), std::wstring(c.integrated) == Supported);
        EXPECT_EQ(reason, c.integrated);
    }
}

TEST_F(EnergyFilterFactoryTest, CreateOperationsRefuseWithTheReason)
{
    auto factory = Loaded().qualified();
    const auto message = [](auto create) {
        try {
            create();
        } catch (const TaskNotSupportedException& e) {
            return std::string(e.what());
        }
        return std::string("(no refusal)");
    };
    Instrument().SetHasEnergyFilter(false);
    EXPECT_EQ(message([&] { factory->CreateAdjustZeroLossPeakTask(); }), "No energy filter present.");
    EXPECT_EQ(message([&] { factory->CreateAutoTuneTask(); }), "No energy filter present.");
    EXPECT_EQ(message([&] { factory->CreateAdjustZeroLossPeakQuarryTask(); }), "No energy filter present.");

    // A post-column filter with a slit: the adjustment task is made, the two others refused.
    Instrument().SetHasEnergyFilter(true);
    Instrument().EnergyFilter().Service().SetFilterType(0);
    auto task = factory->CreateAdjustZeroLossPeakTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetName(), L"AdjustZeroLossPeakTask");
    EXPECT_EQ(message([&] { factory->CreateAutoTuneTask(); }), "The energy filter is of unsupported type.");
    EXPECT_EQ(message([&] { factory->CreateAdjustZeroLossPeakQuarryTask(); }), "The energy filter is of unsupported type.");

    // The in-column filter: the auto-tune task is made (without contacting the server), and so is
    // the integrated-filter task.
    Instrument().EnergyFilter().Service().SetFilterType(1);
    auto autoTune = factory->CreateAutoTuneTask();
    ASSERT_TRUE(autoTune);
    EXPECT_EQ(autoTune->GetName(), L"AutoTuneTask");
    EXPECT_EQ(autoTune->GetState(), Qyr::Prismo::Tasks::Unmanaged::TaskState::Idle);
    auto quarry = factory->CreateAdjustZeroLossPeakQuarryTask();
    ASSERT_TRUE(quarry);
    EXPECT_EQ(quarry->GetName(), L"AdjustZeroLossPeakQuarryTask");
    EXPECT_FALSE(quarry->IsPausable());

    // A task outlives its factory.
    factory.reset();
    EXPECT_EQ(task->GetName(), L"AdjustZeroLossPeakTask");
    EXPECT_EQ(autoTune->GetName(), L"AutoTuneTask");
    EXPECT_EQ(quarry->GetName(), L"AdjustZeroLossPeakQuarryTask");
}

} // namespace EnergyFilterFactoryTests

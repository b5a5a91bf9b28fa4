// The monochromator family on the simulated server: the state table, the two revisions, the
// low-energy-spread gate, waits that block while other calls are served, the alignments and their
// offsets, and the outputs with their events.
#include "SourceTestSupport.h"

#include "Base/Monochromator.h"
#include "Base/MonochromatorOutputs.h"

#include <Kelvo/KelvoExceptions.h>
#include <RaskMonochromatorLib/RaskMonochromatorLib.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace MonochromatorTests {

using namespace Qyr::Tem::Kelvo;
using namespace OrreryTest::Source;
namespace Server = Qyr::InstrumentServer;
namespace MonoLib = Qyr::Tem::Rask4::Com::RaskMonochromatorLib;

class MonochromatorFixture : public SourceFixture {
protected:
    void SetUp() override
    {
        SourceFixture::SetUp();
        Server::Set("Configuration.Monochromator", std::int32_t{-1});
    }
    IMonochromator& Monochromator()
    {
        if (!m_source)
            m_source = MakeSource();
        return m_source->GetMonochromator();
    }
    std::size_t CountLines(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& m : LogMessages())
            n += m.find(part) != std::string::npos;
        return n;
    }

    std::shared_ptr<Base::Source> m_source;
};

TEST_F(MonochromatorFixture, TheServerStateCodesConvertByTheTable)
{
    IMonochromator& monochromator = Monochromator();
    struct Row {
        std::int32_t code;
        int state;   // -1: a conversion failure
    };
    const Row rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 12}, {6, 5}, {7, 6}, {8, 7},
                        {9, 8}, {10, 9}, {11, 10}, {12, 11}, {13, -1}, {-1, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        Server::Set("Monochromator.State", row.code);
        if (row.state >= 0) {
            EXPECT_EQ(static_cast<int>(monochromator.GetState()), row.state);
            continue;
        }
        const std::string text = ThrownText([&] { monochromator.GetState(); });
        EXPECT_EQ(text.rfind("bad_enum_cast: enum_cast<", 0), 0u) << text;
        EXPECT_NE(text.find("MonochromatorState>("), std::string::npos) << text;
        EXPECT_NE(text.find("enMonochromatorState(" + std::to_string(row.code) + "))"), std::string::npos) << text;
    }
}

TEST_F(MonochromatorFixture, ABaseOnlyServerHasEverythingButTheLowEnergySpread)
{
    struct Row {
        const char* name;
        bool extended;
    };
    for (const Row row : {Row{"extended", true}, Row{"base only", false}}) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Configuration.Monochromator", std::int32_t{-1});
        if (!row.extended)
            Server::DropInterface("Monochromator", __uuidof(MonoLib::IMonochromator2));
        m_source.reset();
        IMonochromator& monochromator = Monochromator();
        EXPECT_EQ(monochromator.GetState(), MonochromatorState::Off);
        EXPECT_EQ(&monochromator.GetExcitation(), &monochromator.GetExcitation());
        EXPECT_EQ(&monochromator.GetPotential(), &monochromator.GetPotential());
        EXPECT_EQ(&monochromator.GetAlignments(), &monochromator.GetAlignments());
        monochromator.GetExcitation().SetSetpoint(2.5);
        EXPECT_EQ(monochromator.GetExcitation().GetActual(), 2.5);
        EXPECT_EQ(monochromator.IsLowEnergySpreadSupported(), row.extended);
        if (row.extended)
            EXPECT_EQ(&monochromator.GetLowEnergySpread(), &monochromator.GetLowEnergySpread());
        else
            EXPECT_EQ(ThrownText([&] { monochromator.GetLowEnergySpread(); }), "Not Supported");
    }
    // Neither revision: everything "Not Supported", the support query false.
    Server::DropInterface("Monochromator", __uuidof(MonoLib::IMonochromator));
    m_source.reset();
    EXPECT_EQ(ThrownText([&] { Monochromator().Activate(); }), "Not Supported");
    EXPECT_FALSE(Monochromator().IsLowEnergySpreadSupported());
}

TEST_F(MonochromatorFixture, AFailingLowEnergySpreadGetterAnswersFalseWithOneErrorLine)
{
    IMonochromator& monochromator = Monochromator();
    Server::FailMethod({"Monochromator", __uuidof(MonoLib::IMonochromator2), 17}, E_FAIL, L"spread unavailable");
    EXPECT_FALSE(monochromator.IsLowEnergySpreadSupported());
    EXPECT_EQ(CountLines("IsLowEnergySpreadSupported::<lambda_1>::operator ()"), 1u);
    EXPECT_TRUE(LogContains("spread unavailable"));
    // The answer is not kept: the next call asks again.
    EXPECT_TRUE(monochromator.IsLowEnergySpreadSupported());
    // The gate answers and the object then lacks its interface: "Not Supported", nothing cached.
    Server::DropInterface("MonochromatorLowEnergySpread", __uuidof(MonoLib::IMonochromatorLowEnergySpread));
    EXPECT_EQ(ThrownText([&] { monochromator.GetLowEnergySpread(); }), "Not Supported");
    // Once the object answers again, the next call makes the facade: nothing was kept of the refusal.
    Server::Reset();
    Server::Set("Configuration.Monochromator", std::int32_t{-1});
    Server::Set("Monochromator.LowEnergySpread.State", std::int32_t{2});
    EXPECT_EQ(ThrownText([&] { EXPECT_EQ(monochromator.GetLowEnergySpread().GetState(), LowEnergySpreadState::Active); }), "");
}

TEST_F(MonochromatorFixture, ActivationAndDegaussMoveThroughTheirStatesOnTheClock)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    IMonochromator& monochromator = Monochromator();
    // Waits (in real time) until the server's thread has applied the state.
    const auto reaches = [&](MonochromatorState state) {
        const auto end = std::chrono::steady_clock::now() + Guard;
        while (monochromator.GetState() != state && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return monochromator.GetState() == state;
    };
    monochromator.Activate();
    EXPECT_EQ(monochromator.GetState(), MonochromatorState::WarmingUp);
    ASSERT_TRUE(WaitForSleeper());
    Qyr::Clock::Advance(std::chrono::seconds(4));
    EXPECT_EQ(monochromator.GetState(), MonochromatorState::WarmingUp);
    Qyr::Clock::Advance(std::chrono::seconds(1));
    ASSERT_TRUE(reaches(MonochromatorState::Activating));
    ASSERT_TRUE(WaitForSleeper());
    Qyr::Clock::Advance(std::chrono::seconds(10));
    ASSERT_TRUE(reaches(MonochromatorState::Active));

    monochromator.SmartDegauss();
    EXPECT_EQ(monochromator.GetState(), MonochromatorState::Degaussing);
    ASSERT_TRUE(WaitForSleeper());
    Qyr::Clock::Advance(std::chrono::seconds(2));
    ASSERT_TRUE(reaches(MonochromatorState::Active));

    monochromator.Deactivate();
    EXPECT_EQ(monochromator.GetState(), MonochromatorState::Deactivating);
    ASSERT_TRUE(WaitForSleeper());
    Qyr::Clock::Advance(std::chrono::seconds(5));
    ASSERT_TRUE(reaches(MonochromatorState::Off));
}

TEST_F(MonochromatorFixture, WaitsBlockUntilTheServerTransitionEndsWhileOtherCallsAreServed)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    IMonochromator& monochromator = Monochromator();

    // The low energy spread.
    IMonochromatorLowEnergySpread& spread = monochromator.GetLowEnergySpread();
    spread.StartActivating();
    std::atomic<bool> returned{false};
    auto waiting = std::async(std::launch::async, [&] {
        spread.WaitForActivated();
        returned = true;
    });
    EXPECT_EQ(spread.GetState(), LowEnergySpreadState::Activating);
    EXPECT_EQ(monochromator.GetExcitation().GetActual(), 1.0);
    ASSERT_TRUE(WaitForSleeper());
    EXPECT_FALSE(returned);
    Qyr::Clock::Advance(std::chrono::seconds(3));
    ASSERT_EQ(waiting.wait_for(Guard), std::future_status::ready);
    waiting.get();
    EXPECT_EQ(spread.GetState(), LowEnergySpreadState::Active);
    // A wait for a state nothing moves to fails instead of blocking for ever.
    EXPECT_FALSE(ThrownText([&] { spread.WaitForDeactivated(); }).empty());

    // The potential: one tick of 1000 V.
    IMonochromatorPotential& potential = monochromator.GetPotential();
    potential.SetRampingStep(1000.0);
    potential.SetSetpoint(2000.0);
    returned = false;
    auto ramp = std::async(std::launch::async, [&] {
        potential.WaitRampingCompleted();
        returned = true;
    });
    EXPECT_EQ(potential.GetActual(), 1000.0);
    ASSERT_TRUE(WaitForSleeper());
    EXPECT_FALSE(returned);
    Qyr::Clock::Advance(std::chrono::milliseconds(100));
    ASSERT_EQ(ramp.wait_for(Guard), std::future_status::ready);
    ramp.get();
    EXPECT_EQ(potential.GetActual(), 2000.0);
}

// A value that is not a number is refused with the server's error and changes nothing: no ramp
// begins, so a wait for the ramp's end returns at once.
TEST_F(MonochromatorFixture, NonFiniteValuesAreRefusedAndNothingChanges)
{
    IMonochromator& monochromator = Monochromator();
    IMonochromatorPotential& potential = monochromator.GetPotential();
    IMonochromatorAlignments& alignments = monochromator.GetAlignments();
    struct Row {
        const char* name;
        const char* setting;
        std::function<void(double)> set;
    };
    const Row rows[] = {
        {"excitation setpoint", "Monochromator.Excitation.Setpoint", [&](double v) { monochromator.GetExcitation().SetSetpoint(v); }},
        {"potential setpoint", "Monochromator.Potential.Setpoint", [&](double v) { potential.SetSetpoint(v); }},
        {"ramping step", "Monochromator.Potential.RampingStep", [&](double v) { potential.SetRampingStep(v); }},
        {"potential offset", "Monochromator.Potential.Offset", [&](double v) { potential.SetOffset(v); }},
        {"focus user offset", "Monochromator.Focus.User", [&](double v) { alignments.GetFocus()->SetUser(v); }},
        {"shift user offset", "Monochromator.ShiftX.User", [&](double v) { alignments.GetShiftX()->SetUser(v); }},
    };
    for (const Row& row : rows)
        for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            SCOPED_TRACE(std::string(row.name) + " = " + std::to_string(bad));
            const double before = Server::GetDouble(row.setting);
            const std::string text = ThrownText([&] { row.set(bad); });
            EXPECT_FALSE(text.empty());
            if (std::string(row.setting) != "Monochromator.Potential.Offset") {   // refused as outside its range
                EXPECT_NE(text.find("must be a finite number"), std::string::npos) << text;
            }
            EXPECT_EQ(Server::GetDouble(row.setting), before);
        }
    EXPECT_EQ(potential.GetActual(), Server::GetDouble("Monochromator.Potential.Setpoint"));
    auto waited = std::async(std::launch::async, [&] { potential.WaitRampingCompleted(); });
    EXPECT_EQ(waited.wait_for(Guard), std::future_status::ready);
}

TEST_F(MonochromatorFixture, ThePotentialPassesValuesAndRangesAsTheServerGivesThem)
{
    IMonochromatorPotential& potential = Monochromator().GetPotential();
    Server::Set("Monochromator.Potential.OffsetMinimum", 40.0);
    Server::Set("Monochromator.Potential.OffsetMaximum", -40.0);
    const auto range = potential.GetOffsetRange();
    EXPECT_EQ(range.minimum, 40.0);
    EXPECT_EQ(range.maximum, -40.0);
    potential.SetOffset(-12.5);
    EXPECT_EQ(potential.GetOffset(), -12.5);
    EXPECT_FALSE(ThrownText([&] { potential.SetOffset(41.0); }).empty());   // outside the range: the server refuses
    EXPECT_EQ(potential.GetMaximum(), 5000.0);

    Server::DropInterface("MonochromatorPotential", __uuidof(MonoLib::IMonochromatorPotential));
    EXPECT_EQ(ThrownText([&] { potential.SetSetpoint(9000.0); }), "Not Supported");
    EXPECT_TRUE(LogContains("MonochromatorPotential::SetSetpoint::<lambda_1>::operator ()(value=9000);"));
}

TEST_F(MonochromatorFixture, OffsetsAreNewFacadesOverTheServerAndTheTotalIsTheServers)
{
    IMonochromatorAlignments& alignments = Monochromator().GetAlignments();
    auto first = alignments.GetFocus();
    auto second = alignments.GetFocus();
    EXPECT_NE(first, second);
    first->SetUser(1.5);
    EXPECT_EQ(second->GetUser(), 1.5);
    Server::Set("Monochromator.Focus.Aligned", 0.25);
    Server::Set("Monochromator.Focus.Trim", 0.125);   // the server's own share of the total
    EXPECT_EQ(second->GetAligned(), 0.25);
    EXPECT_EQ(second->GetTotal(), 1.875);

    // A shift offset used through the common interface.
    auto shift = alignments.GetShiftX();
    IMonochromatorAlignmentOffset& common = *shift;
    common.SetUser(2.0);
    EXPECT_EQ(common.GetUser(), 2.0);
    EXPECT_EQ(common.GetTotal(), 2.0);
    EXPECT_EQ(shift->GetFocusShiftCompensation(), 1.0);
    EXPECT_EQ(shift->GetStigmatorShiftCompensation(), 0.5);

    // The parameter is logged before the interface is asked.
    auto stigmator = alignments.GetStigmatorY();
    Server::DropInterface("MonochromatorOffset", __uuidof(MonoLib::IMonochromatorAlignmentOffset));
    EXPECT_EQ(ThrownText([&] { stigmator->SetUser(0.75); }), "Not Supported");
    EXPECT_TRUE(LogContains("MonochromatorAlignmentOffset::SetUser::<lambda_1>::operator ()(value=0.75);"));
}

TEST_F(MonochromatorFixture, OutputEventsReachOnlyTheirOwnSlotsInSubscriptionOrder)
{
    auto outputs = Monochromator().GetAlignments().GetOutputs();
    std::mutex mutex;
    std::vector<std::string> calls;
    auto slot = [&](std::string name) {
        return [&, name](double value) {
            std::lock_guard lock(mutex);
            calls.push_back(name + "=" + std::to_string(value));
        };
    };
    const Subscription a = outputs->SubscribeStigmatorXChanged(slot("x1"));
    const Subscription b = outputs->SubscribeStigmatorXChanged(slot("x2"));
    const Subscription c = outputs->SubscribeStigmatorYChanged(slot("y"));
    const Subscription d = outputs->SubscribeCoilCurrentChanged(slot("coil"));
    Server::FireMonochromatorOutputEvent(4, 0.25);
    Server::DrainEvents();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, (std::vector<std::string>{"x1=0.250000", "x2=0.250000"}));
        calls.clear();
    }
    EXPECT_EQ(CountLines("(stigmatorX=0.25);"), 1u);

    // A change the server makes: the stigmator offset moves stigmator Y; the excitation the coil.
    Monochromator().GetAlignments().GetStigmatorY()->SetUser(-0.5);
    Monochromator().GetExcitation().SetSetpoint(3.0);
    Server::DrainEvents();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, (std::vector<std::string>{"y=-0.500000", "coil=6.000000"}));
    }
    EXPECT_EQ(outputs->GetStigmatorY(), -0.5);
    EXPECT_EQ(outputs->GetCoilCurrent(), 6.0);
}

TEST_F(MonochromatorFixture, SubscriberFailuresStayInsideAndEachFacadeHearsEveryEventOnce)
{
    auto first = Monochromator().GetAlignments().GetOutputs();
    auto second = Monochromator().GetAlignments().GetOutputs();
    Received one, two;
    const Subscription a = first->SubscribeMainDeflectionChanged([](double) { throw std::runtime_error("subscriber broke"); });
    const Subscription b = first->SubscribeMainDeflectionChanged(one.Slot());
    const Subscription c = second->SubscribeMainDeflectionChanged(two.Slot());
    Server::FireMonochromatorOutputEvent(2, 1.0);
    Server::FireMonochromatorOutputEvent(3, 1.0);   // nobody listens
    Server::FireMonochromatorOutputEvent(2, 2.0);
    Server::DrainEvents();
    EXPECT_TRUE(LogContains("subscriber broke"));
    EXPECT_EQ(two.Values(), (std::vector<double>{1.0, 2.0}));
    // The throwing slot comes first and stops the signal's round; later events still arrive.
    EXPECT_TRUE(one.Values().empty());

    // A failing unadvise lets no error escape, and the server's later events reach nothing.
    Received late;
    {
        auto third = Monochromator().GetAlignments().GetOutputs();
        const Subscription s = third->SubscribeCoilCurrentChanged(late.Slot());
        Server::FailUnadvise(__uuidof(MonoLib::IMonochromatorOutputsEvents));
        EXPECT_NO_THROW(third.reset());
    }
    Server::FireMonochromatorOutputEvent(1, 5.0);
    Server::DrainEvents();
    EXPECT_TRUE(late.Values().empty());
}

TEST_F(MonochromatorFixture, AnOutputsObjectWithoutItsInterfaceHasNoSink)
{
    Server::DropInterface("MonochromatorOutputs", __uuidof(MonoLib::IMonochromatorOutputs));
    const int before = Server::AdvisedSinkCount();
    auto outputs = Monochromator().GetAlignments().GetOutputs();
    EXPECT_EQ(Server::AdvisedSinkCount(), before);
    EXPECT_EQ(ThrownText([&] { outputs->GetCoilCurrent(); }), "Not Supported");
    const Subscription s = outputs->SubscribeCoilCurrentChanged([](double) {});
    outputs.reset();

    Server::Reset();
    Server::Set("Configuration.Monochromator", std::int32_t{-1});
    Server::DropInterface("MonochromatorOutputs", __uuidof(MonoLib::IMonochromatorOutputsEvents));
    EXPECT_EQ(ThrownText([&] { Monochromator().GetAlignments().GetOutputs(); }), "Event interface not supported");
}

} // namespace MonochromatorTests

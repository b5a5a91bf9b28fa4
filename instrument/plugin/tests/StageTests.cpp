// The stage facade on the simulated server: axis parameters, moves over the clock with their state
// events, the coordinate calls checked, holders, and the stage going while events keep coming.
#include "OpticsTestSupport.h"

#include "Base/Stage.h"

#include <RaskOpticsLib/RaskOpticsLib.h>
#include <RaskStageLib/RaskStageLib.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace StageTests {

namespace Server = Qyr::InstrumentServer;
namespace StageLib = Qyr::Tem::Rask4::Com::RaskStageLib;
using namespace Qyr::Tem::Kelvo;

class StageFixture : public OrreryTest::OpticsFixture {
protected:
    // The server's stage, reached as the column's access interface hands it out (member 4).
    static ATL::CComPtr<IUnknown> ServerStage()
    {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;
        ATL::CComPtr<IUnknown> stage;
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            ATL::CComPtr<IUnknown> instrument, column;
            ATL::CComPtr<InstrumentLib::IInstrument> typed;
            ATL::CComPtr<Optics::IColumnAccess> access;
            if (FAILED(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                                        reinterpret_cast<void**>(&connection))) ||
                FAILED(connection->Connect()) || FAILED(connection->GetInstrument(&instrument)) ||
                FAILED(instrument->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&typed))) ||
                FAILED(typed->GetColumn(&column)) ||
                FAILED(column->QueryInterface(__uuidof(Optics::IColumnAccess), reinterpret_cast<void**>(&access))) ||
                FAILED(access->GetStage(&stage)))
                stage.Release();
        });
        EXPECT_TRUE(stage) << "the server's stage cannot be reached";
        return stage;
    }
    std::shared_ptr<Base::Stage> MakeStage() { return std::make_shared<Base::Stage>(ServerStage().p, nullptr); }

    static std::string Failure(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const KelvoException& e) {
            return e.what();
        }
        return "";
    }
    static StagePosition Position()
    {
        return {Server::GetDouble("Stage.X.Position"), Server::GetDouble("Stage.Y.Position"), Server::GetDouble("Stage.Z.Position"),
                Server::GetDouble("Stage.A.Position"), Server::GetDouble("Stage.B.Position")};
    }
};

TEST_F(StageFixture, AxisParametersTakeOneAxisBitOnly)
{
    auto stage = MakeStage();
    const Server::Method axisData{"Stage", __uuidof(StageLib::IStage), 6};
    for (std::int32_t axis : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(axis);
        const auto parameters = stage->GetStageAxisParameters(static_cast<StageAxis>(axis));
        EXPECT_EQ(parameters.unit, axis <= 4 ? MeasurementUnitType::Meters : MeasurementUnitType::Radians);
        EXPECT_LT(parameters.minimum, parameters.maximum);
    }
    EXPECT_EQ(Server::CallCount(axisData), 5);
    for (std::int32_t axis : {0, 3, 32}) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(Failure([&] { stage->GetStageAxisParameters(static_cast<StageAxis>(axis)); }),
                  "bad_enum_cast: enum_cast<enum Qyr::Tem::Rask4::Com::RaskStageLib::enStageAxes>(enum Qyr::Tem::Kelvo::StageAxis(" +
                      std::to_string(axis) + "))");
    }
    EXPECT_EQ(Server::CallCount(axisData), 5);
    Server::Set("Stage.A.Unit", std::int32_t{3});
    EXPECT_NE(Failure([&] { stage->GetStageAxisParameters(StageAxis::A); }).find("bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::MeasurementUnitType>"),
              std::string::npos);
}

// The mask goes to the server unchanged and all five coordinates are written whatever it is.
TEST_F(StageFixture, MasksPassUnchangedAndAllCoordinatesAreWritten)
{
    Server::Set("Stage.TickSeconds", 0.001);
    auto stage = MakeStage();
    for (std::int32_t mask : {0, 1, 3, 5, 31}) {
        SCOPED_TRACE(mask);
        const auto calls = MethodCalls("StagePosition", [&] { stage->Move({1e-6, 2e-6, 3e-6, 0.01, 0.02}, mask); });
        std::vector<int> writes;
        for (const auto& call : calls)
            if (call.position % 2 == 0)   // the server reads the copy it is given as well
                writes.push_back(call.position);
        EXPECT_EQ(writes, (std::vector<int>{2, 4, 6, 8, 10}));
        for (int i = 0; i < 500 && stage->GetState() != StageState::Ready; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const StagePosition at = Position();
        EXPECT_EQ(at.x, mask & 1 ? 1e-6 : 0.0);
        EXPECT_EQ(at.y, mask & 2 ? 2e-6 : 0.0);
        EXPECT_EQ(at.z, mask & 4 ? 3e-6 : 0.0);
        Server::Set("Stage.X.Position", 0.0);
        Server::Set("Stage.Y.Position", 0.0);
        Server::Set("Stage.Z.Position", 0.0);
    }
}

// A failed coordinate write raises before the move; a failed read raises instead of a made-up
// coordinate.
TEST_F(StageFixture, FailedCoordinateCallsRaise)
{
    auto stage = MakeStage();
    const Server::Method move{"Stage", __uuidof(StageLib::IStage), 8};
    const Server::Method safeMove{"Stage", __uuidof(StageLib::IStage), 7};
    for (int position : {2, 4, 6, 8, 10}) {
        SCOPED_TRACE(position);
        Server::FailMethod({"StagePosition", __uuidof(StageLib::IStagePosition), position}, E_FAIL, L"Encoder fault");
        EXPECT_NE(Failure([&] { stage->Move({5e-6, 5e-6, 5e-6, 0.1, 0.1}, 31); }).find("Encoder fault"), std::string::npos);
        Server::FailMethod({"StagePosition", __uuidof(StageLib::IStagePosition), position}, E_FAIL, L"Encoder fault");
        EXPECT_NE(Failure([&] { stage->SafeMove({5e-6, 5e-6, 5e-6, 0.1, 0.1}, 31); }).find("Encoder fault"), std::string::npos);
    }
    EXPECT_EQ(Server::CallCount(move), 0);
    EXPECT_EQ(Server::CallCount(safeMove), 0);
    EXPECT_EQ(stage->GetState(), StageState::Ready);
    EXPECT_EQ(Position().x, 0.0);
    for (int position : {1, 3, 5, 7, 9}) {
        SCOPED_TRACE(position);
        Server::FailMethod({"StagePosition", __uuidof(StageLib::IStagePosition), position}, E_FAIL, L"Encoder fault");
        EXPECT_NE(Failure([&] { stage->GetPosition(); }).find("Encoder fault"), std::string::npos);
    }
    // A target outside an axis's limits is refused by the server with its error information.
    EXPECT_NE(Failure([&] { stage->Move({1.0, 0, 0, 0, 0}, 1); }).find("The target of axis X is outside its limits."), std::string::npos);
}

// A target that is not a number is refused before anything moves, for every coordinate and both
// moves: the state stays Ready and no axis leaves its place.
TEST_F(StageFixture, NonFiniteTargetsAreRefusedAndNothingMoves)
{
    Server::Set("Stage.TickSeconds", 0.001);
    auto stage = MakeStage();
    const char* axes = "XYZAB";
    for (int axis = 0; axis < 5; ++axis)
        for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
            for (bool safe : {false, true}) {
                SCOPED_TRACE(std::string(1, axes[axis]) + " = " + std::to_string(bad) + (safe ? ", safe move" : ", move"));
                double values[5] = {1e-6, 1e-6, 1e-6, 0.01, 0.01};
                values[axis] = bad;
                const StagePosition target{values[0], values[1], values[2], values[3], values[4]};
                const std::string failure = Failure([&] { safe ? stage->SafeMove(target, 31) : stage->Move(target, 31); });
                EXPECT_NE(failure.find(std::string("The target of axis ") + axes[axis] + " must be a finite number."), std::string::npos)
                    << failure;
                EXPECT_EQ(Server::GetInt("Stage.State"), StageLib::StageState_Ready);
            }
    // Had any move begun, a few ticks would have carried an axis away from 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const StagePosition at = Position();
    EXPECT_EQ(at.x, 0.0);
    EXPECT_EQ(at.y, 0.0);
    EXPECT_EQ(at.z, 0.0);
    EXPECT_EQ(at.a, 0.0);
    EXPECT_EQ(at.b, 0.0);
    EXPECT_EQ(Server::GetInt("Stage.State"), StageLib::StageState_Ready);
}

// A safe move keeps the holder clear: the tilts reach their target before X or Y leave their place,
// and X and Y reach theirs before Z moves. A plain move drives every axis at once.
TEST_F(StageFixture, ASafeMoveUntiltsThenTravelsThenSetsTheHeight)
{
    Server::Set("Stage.TickSeconds", 0.002);
    auto stage = MakeStage();
    const StagePosition target{2e-5, -2e-5, 1e-5, 0.05, -0.04};
    struct Row {
        const char* name;
        bool safe;
    };
    for (const Row& row : {Row{"safe move", true}, Row{"move", false}}) {
        SCOPED_TRACE(row.name);
        for (const char* axis : {"X", "Y", "Z", "A", "B"})
            Server::Set(std::string("Stage.") + axis + ".Position", 0.0);
        row.safe ? stage->SafeMove(target, 31) : stage->Move(target, 31);
        bool travelledBeforeUntilted = false, heightBeforeTravelled = false, allAtOnce = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Server::GetInt("Stage.State") != StageLib::StageState_Ready && std::chrono::steady_clock::now() < deadline) {
            // Read in the safe order's reverse (Z, then X and Y, then the tilts): an axis seen moving
            // means the phases before it had ended before the axes read after it were read.
            StagePosition at{};
            at.z = Server::GetDouble("Stage.Z.Position");
            at.x = Server::GetDouble("Stage.X.Position");
            at.y = Server::GetDouble("Stage.Y.Position");
            at.a = Server::GetDouble("Stage.A.Position");
            at.b = Server::GetDouble("Stage.B.Position");
            const bool untilted = at.a == target.a && at.b == target.b;
            const bool travelling = at.x != 0.0 || at.y != 0.0;
            const bool travelled = at.x == target.x && at.y == target.y;
            travelledBeforeUntilted = travelledBeforeUntilted || (travelling && !untilted);
            heightBeforeTravelled = heightBeforeTravelled || (at.z != 0.0 && !travelled);
            allAtOnce = allAtOnce || (at.x != 0.0 && at.z != 0.0 && at.a != 0.0 && !untilted);
        }
        ASSERT_EQ(Server::GetInt("Stage.State"), StageLib::StageState_Ready);
        EXPECT_EQ(travelledBeforeUntilted, !row.safe);
        EXPECT_EQ(heightBeforeTravelled, !row.safe);
        EXPECT_EQ(allAtOnce, !row.safe);
        const StagePosition at = Position();
        EXPECT_DOUBLE_EQ(at.x, target.x);
        EXPECT_DOUBLE_EQ(at.z, target.z);
        EXPECT_DOUBLE_EQ(at.b, target.b);
    }
}

// A move and a Disable at once, round after round: whichever comes first, once both have returned
// the stage is disabled and nothing moves.
TEST_F(StageFixture, AMoveRacingADisableNeverLeavesTheStageMoving)
{
    Server::Set("Stage.TickSeconds", 0.001);
    auto stage = MakeStage();
    int moving = 0;
    for (int round = 0; round < 2000; ++round) {
        stage->Enable();
        Server::Set("Stage.X.Position", 0.0);
        std::atomic<int> ready{0};
        const auto together = [&] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread mover([&] {
            together();
            try {
                stage->Move({5e-4, 0, 0, 0, 0}, 1);
            } catch (const KelvoException&) {
                // refused: the Disable came first
            }
        });
        together();
        // A delay that sweeps the Disable across the move's beginning, round after round.
        for (int spin = 0; spin < (round % 100) * 300; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);   // keeps the empty loop
        stage->Disable();
        mover.join();
        moving += Server::GetInt("Stage.State") != StageLib::StageState_Disabled;
    }
    EXPECT_EQ(moving, 0) << "rounds that ended with the stage not disabled";
}

// A disabled stage refuses a move and stays disabled; a Disable during a move stops it where it is.
TEST_F(StageFixture, ADisabledStageRefusesMovesAndADisableStopsAMove)
{
    Server::Set("Stage.TickSeconds", 0.002);
    auto stage = MakeStage();
    stage->Disable();
    EXPECT_NE(Failure([&] { stage->Move({1e-5, 0, 0, 0, 0}, 1); }).find("The stage is disabled."), std::string::npos);
    EXPECT_EQ(stage->GetState(), StageState::Disabled);
    stage->Enable();
    stage->Move({5e-4, 0, 0, 0, 0}, 1);   // 10 s at 5e-5 m/s
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Position().x == 0.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stage->Disable();
    const double stopped = Position().x;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GT(stopped, 0.0);
    EXPECT_LT(stopped, 5e-4);
    EXPECT_EQ(Position().x, stopped);
    EXPECT_EQ(stage->GetState(), StageState::Disabled);
}

// Both moves reach the target over the clock; subscribers see the states in order on the server's
// event thread.
TEST_F(StageFixture, MovesReachTheTargetWithTheirStates)
{
    Server::Set("Stage.TickSeconds", 0.002);
    auto stage = MakeStage();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<StageState> states;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    auto subscription = stage->SubscribeStateChanged([&](StageState state) {
        onCaller = onCaller || std::this_thread::get_id() == caller;
        std::lock_guard lock(mutex);
        states.push_back(state);
        changed.notify_all();
    });
    const StagePosition target{2e-5, -1e-5, 5e-6, 0.05, -0.05};
    struct Row {
        const char* name;
        bool safe;
        StageState moving;
    };
    for (const Row& row : {Row{"move", false, StageState::Moving}, Row{"safe move", true, StageState::Going}}) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard lock(mutex);
            states.clear();
        }
        const StagePosition goal = row.safe ? StagePosition{} : target;
        if (row.safe)
            stage->SafeMove(goal, 31);
        else
            stage->Move(goal, 31);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return states.size() >= 2; }));
        EXPECT_EQ(states, (std::vector<StageState>{row.moving, StageState::Ready}));
        lock.unlock();
        const StagePosition at = stage->GetPosition();
        EXPECT_DOUBLE_EQ(at.x, goal.x);
        EXPECT_DOUBLE_EQ(at.y, goal.y);
        EXPECT_DOUBLE_EQ(at.z, goal.z);
        EXPECT_DOUBLE_EQ(at.a, goal.a);
        EXPECT_DOUBLE_EQ(at.b, goal.b);
    }
    EXPECT_FALSE(onCaller);
    // Out-of-range states from the server are logged and dropped; the server receives S_OK.
    Server::Set("Stage.State", std::int32_t{5});
    Server::DrainEvents();
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::StageComEventHandler::StateChanged throws"));
    EXPECT_NE(Failure([&] { stage->GetState(); }).find("bad_enum_cast"), std::string::npos);
}

TEST_F(StageFixture, HoldersAreKeptAndForeignOnesRefused)
{
    auto stage = MakeStage();
    ISpecimenHolderCollection& holders = stage->GetSelectableHolders();
    ASSERT_EQ(holders.Count(), 3u);
    Server::Set("Stage.HolderCount", std::int32_t{1});
    EXPECT_EQ(&stage->GetSelectableHolders(), &holders);
    EXPECT_EQ(stage->GetSelectableHolders().Count(), 3u);
    EXPECT_EQ(holders[1].GetName(), L"Double tilt");
    EXPECT_EQ(Failure([&] { holders[3]; }), "invalid vector<T> subscript");
    Server::Set("Stage.HolderCount", std::int32_t{3});

    stage->SelectSpecimenHolder(holders[1]);
    EXPECT_EQ(stage->GetHolderType(), HolderType::DoubleTilt);
    EXPECT_EQ(stage->GetSelectedSpecimenHolder()->GetName(), L"Double tilt");

    Server::Set("Stage.SelectedHolder", std::int32_t{-1});
    auto none = stage->GetSelectedSpecimenHolder();
    ASSERT_TRUE(none);
    EXPECT_EQ(Failure([&] { none->GetName(); }), "Not Supported");

    class Foreign final : public ISpecimenHolder {
    public:
        std::wstring GetName() const override { return L"Single tilt"; }
        HolderType GetType() const override { return HolderType::SingleTilt; }
    };
    const Server::Method select{"Stage", __uuidof(StageLib::IStage), 21};
    const int before = Server::CallCount(select);
    EXPECT_EQ(Failure([&] { stage->SelectSpecimenHolder(Foreign()); }), "Not Supported");
    EXPECT_EQ(Failure([&] { stage->SelectSpecimenHolder(*none); }), "Not Supported");
    EXPECT_EQ(Server::CallCount(select), before);

    // A negative holder count fails clearly; nothing is kept.
    auto other = MakeStage();
    Server::Set("Stage.HolderCount", std::int32_t{-2});
    EXPECT_EQ(Failure([&] { other->GetSelectableHolders(); }), "The server reports a negative number of specimen holders (-2)");
}

TEST_F(StageFixture, MissingStageInterfaceAndTheRest)
{
    auto stage = MakeStage();
    stage->PutCableConnected(true);
    EXPECT_EQ(Server::GetInt("Stage.CableConnected"), -1);
    stage->StartAlphaWobbler(0.25);
    EXPECT_EQ(Server::GetDouble("Stage.WobblerAmplitude"), 0.25);
    stage->StopAlphaWobbler();
    stage->Disable();
    EXPECT_EQ(stage->GetState(), StageState::Disabled);
    stage->Enable();
    EXPECT_EQ(stage->GetState(), StageState::Ready);
    Server::Set("Stage.HolderDetected", std::int32_t{1});
    EXPECT_TRUE(stage->IsHolderDetected());
    EXPECT_TRUE(stage->IsCableDetected());
    EXPECT_FALSE(stage->IsInSelectHolderState());

    Server::DropInterface("Stage", __uuidof(StageLib::IStage));
    EXPECT_EQ(Failure([&] { stage->GetState(); }), "GetState() Not Supported");
    EXPECT_EQ(Failure([&] { stage->GetPosition(); }), "Not Supported");
    EXPECT_EQ(Failure([&] { stage->Move({}, 1); }), "Not Supported");
    auto subscription = stage->SubscribeStateChanged([](StageState) {});
}

// The stage goes while Unadvise fails and the server keeps firing: no event reaches it afterwards.
TEST_F(StageFixture, StageDestroyedWhileEventsKeepComing)
{
    Server::FailUnadvise(__uuidof(StageLib::IStageEvents));
    std::atomic<int> calls{0};
    auto stage = MakeStage();
    auto subscription = stage->SubscribeStateChanged([&](StageState) { ++calls; });
    std::atomic<bool> stop{false};
    std::thread firing([&] {
        for (int i = 0; !stop; ++i)
            Server::Set("Stage.State", std::int32_t{i % 2 ? 2 : 0});
    });
    // Destroy only once events are reaching the stage (a loaded machine may take a while).
    for (int i = 0; i < 500 && calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stage.reset();
    const int atDestruction = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    firing.join();
    Server::DrainEvents();
    EXPECT_EQ(calls, atDestruction);
    EXPECT_GT(atDestruction, 0);
}

} // namespace StageTests

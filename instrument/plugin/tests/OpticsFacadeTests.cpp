// The optics facade over the simulated server's optics object: its number and vector
// operations, the settling-time records and parameter logs, the spot-size wait, the child
// getters and the aberration-free image beam shift.
#include "OpticsTestSupport.h"

#include "Base/ColumnMode.h"
#include "Base/Instrument.h"
#include "Base/Optics.h"
#include "Kelvo/ColumnMode.h"

#include <QyrClock/Clock.h>
#include <RaskOpticsLib/RaskLenses.h>

#include <cstring>
#include <functional>

namespace OpticsFacadeTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace OpticsServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Types::Vector2;

namespace {

using OrreryTest::ServerOptics;

std::string WhatOf(const std::function<void()>& work) { return OrreryTest::KelvoTextOf(work); }

// Adds to the shared fixture a way to build the optics facade and to list the server calls it
// makes. Each MakeOptics call yields a facade with empty child caches, which the tests use after
// changing the set of interfaces that answer.
class OpticsFacadeFixture : public OrreryTest::OpticsFixture {
protected:
    std::shared_ptr<Base::Optics> MakeOptics()
    {
        // The facade is given the instrument as a raw pointer, so the fixture holds the owning
        // pointer. Fixture members are destroyed after the locals of a test body, which keeps the
        // instrument alive longer than any optics made there.
        m_instrument = Base::Instrument::GetInstance();
        return std::make_shared<Base::Optics>(ServerOptics().p, m_instrument.get(), m_latency);
    }
    // Returns the positions of the calls on the optics object in the order they were made. The
    // interface id is dropped, so equal positions on two different interfaces cannot be told apart
    // in the result.
    std::vector<int> OpticsPositions(const std::function<void()>& work)
    {
        std::vector<int> positions;
        for (const auto& call : MethodCalls("Optics", work))
            positions.push_back(call.position);
        return positions;
    }
    std::shared_ptr<Base::Instrument> m_instrument;
};

} // namespace

TEST_F(OpticsFacadeFixture, NumberSettersLogRecordAndPassTheirValueUnchanged)
{
    struct Row {
        const char* operation;
        std::function<void(IOptics&)> set;
        std::function<double(IOptics&)> get;
        double value;
        const char* logged;
        int position;   // the server's setter
    };
    const Row rows[] = {
        {"SetIntensity", [](IOptics& o) { o.SetIntensity(0.25); }, [](IOptics& o) { return o.GetIntensity(); }, 0.25, "val=0.25", 21},
        {"SetIlluminatedAreaDiameter", [](IOptics& o) { o.SetIlluminatedAreaDiameter(2e-6); },
         [](IOptics& o) { return o.GetIlluminatedAreaDiameter(); }, 2e-6, "val=2e-06", 23},
        {"SetProbeConvergenceSemiAngle", [](IOptics& o) { o.SetProbeConvergenceSemiAngle(0.0215); },
         [](IOptics& o) { return o.GetProbeConvergenceSemiAngle(); }, 0.0215, "val=0.0215", 9},
    };
    auto optics = MakeOptics();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        // A single position in the list shows that a number setter writes directly. The vector
        // setters in the next test need a read before the write.
        EXPECT_EQ(OpticsPositions([&] { row.set(*optics); }), std::vector<int>{row.position});
        EXPECT_EQ(row.get(*optics), row.value);
        EXPECT_EQ(m_latency->TakeKeys().size(), 1u) << "one record";
        // The expected text names both the method and the lambda the log line comes from, for
        // example SetIntensity::<lambda_1>::operator ()(val=0.25). Moving the log call out of that
        // lambda changes the text. Small values appear in exponent form, 2e-6 as 2e-06.
        EXPECT_TRUE(LogContains(std::string("Qyr::Tem::Kelvo::Base::Optics::") + row.operation + "::<lambda_1>::operator ()(" + row.logged + ");"));
    }
    EXPECT_EQ(optics->GetIntensityForMinimalProbe(), 0.3);
    EXPECT_LT(optics->GetMinimumIlluminatedAreaDiameterForParallelBeam(), optics->GetMaximumIlluminatedAreaDiameterForParallelBeam());

    // Without the operations revision every one of them is "Not Supported", with no record.
    Server::DropInterface("Optics", __uuidof(OpticsServer::IOpticsOperations));
    // The facade was built before the interface was dropped, so the check happens in each call. It
    // comes before the latency record, which is why no key is left afterwards.
    for (const Row& row : rows)
        EXPECT_EQ(WhatOf([&] { row.set(*optics); }), "Not Supported") << row.operation;
    EXPECT_EQ(WhatOf([&] { optics->GetIntensity(); }), "Not Supported");
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

TEST_F(OpticsFacadeFixture, VectorSettersWriteTheServersOwnObjectBackAndTheRawFormsFollowTheCalibration)
{
    // Member function pointers let one loop drive four properties. The expected positions are a
    // consecutive pair, the server's getter followed by its setter, because the facade fills in
    // the object the server handed out and then assigns it.
    struct Row {
        const char* operation;
        void (IOptics::*set)(const Vector2<double>&);
        Vector2<double> (IOptics::*get)();
        const char* parameter;
        std::vector<int> positions;   // read the object, then write it back
    };
    const Row rows[] = {
        {"SetImageBeamShift", &IOptics::SetImageBeamShift, &IOptics::GetImageBeamShift, "shift", {16, 17}},
        {"SetImageBeamTilt", &IOptics::SetImageBeamTilt, &IOptics::GetImageBeamTilt, "tilt", {14, 15}},
        {"SetRawImageBeamShift", &IOptics::SetRawImageBeamShift, &IOptics::GetRawImageBeamShift, "rawShift", {12, 13}},
        {"SetRawImageBeamTilt", &IOptics::SetRawImageBeamTilt, &IOptics::GetRawImageBeamTilt, "rawTilt", {10, 11}},
    };
    auto optics = MakeOptics();
    const Vector2<double> value{0.5, -0.25};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        // The parentheses around the member access are required, since a function call binds
        // tighter than the .* operator.
        EXPECT_EQ(OpticsPositions([&] { ((*optics).*row.set)(value); }), row.positions);
        // The raw forms pass through the column's calibration and back: equal to rounding.
        const auto back = ((*optics).*row.get)();
        EXPECT_NEAR(back.x, value.x, 1e-12);
        EXPECT_NEAR(back.y, value.y, 1e-12);
        EXPECT_EQ(m_latency->TakeKeys().size(), 1u);
        EXPECT_TRUE(LogContains(std::string(row.operation) + "::<lambda_1>::operator ()(" + row.parameter + "=Vector2(0.5,-0.25));"));
    }
    // The simulated column's calibration: raw shift = [[1e6, 5e4], [-5e4, 1e6]] * shift.
    optics->SetImageBeamShift({1e-6, 2e-6});
    // With shift (1e-6, 2e-6), x is 1e6 * 1e-6 + 5e4 * 2e-6 = 1.1 and y is -5e4 * 1e-6 + 1e6 *
    // 2e-6 = 1.95. The raw and the calibrated shift are two views of one state, so setting one
    // moves the other.
    const auto raw = optics->GetRawImageBeamShift();
    EXPECT_NEAR(raw.x, 1.0 + 0.1, 1e-9);
    EXPECT_NEAR(raw.y, -0.05 + 2.0, 1e-9);
    // The opposite direction: under the simulated column's tilt calibration a tilt of (1, 0)
    // corresponds to a raw tilt of (500, -20), so writing that raw value must read back as the
    // unit tilt.
    optics->SetRawImageBeamTilt({500.0, -20.0});
    const auto tilt = optics->GetImageBeamTilt();
    EXPECT_NEAR(tilt.x, 1.0, 1e-9);
    EXPECT_NEAR(tilt.y, 0.0, 1e-9);
}

TEST_F(OpticsFacadeFixture, TheFullScanFieldOfViewIsWrittenAsANewObjectWithoutLogOrRecord)
{
    auto optics = MakeOptics();
    // The lone position 32 shows that no vector object is fetched first, unlike the shift and tilt
    // setters. No calibration is involved either, so the read below compares exactly.
    EXPECT_EQ(OpticsPositions([&] { optics->SetFullScanFieldOfView({3e-6, 4e-6}); }), std::vector<int>{32});
    EXPECT_EQ(optics->GetFullScanFieldOfView(), (Vector2<double>{3e-6, 4e-6}));
    EXPECT_TRUE(m_latency->TakeKeys().empty());
    EXPECT_FALSE(LogContains("SetFullScanFieldOfView::<lambda_1>"));
}

TEST_F(OpticsFacadeFixture, SpotSizeWaitsFourAndAHalfSecondsOfClockTimeOnlyAfterASuccessfulWrite)
{
    // Has to be in place before the first clock reading, so that both instants and the wait
    // between them are measured on the simulated clock.
    Qyr::Clock::ScopedSimulatedTime simulated;
    auto optics = MakeOptics();
    auto start = Qyr::Clock::SteadyNow();
    optics->SetSpotSizeIndex(5);
    EXPECT_GE(Qyr::Clock::SteadyNow() - start, std::chrono::milliseconds(4500));
    EXPECT_EQ(optics->GetSpotSizeIndex(), 5);
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);

    // The server refuses 12: the error comes at once, and the record made before the call stays.
    start = Qyr::Clock::SteadyNow();
    // The refused index must leave three traces: no wait, one latency record because recording
    // precedes the server call, and the earlier index 5 still in force.
    EXPECT_THROW(optics->SetSpotSizeIndex(12), KelvoException);
    EXPECT_LT(Qyr::Clock::SteadyNow() - start, std::chrono::milliseconds(4500));
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);
    EXPECT_EQ(optics->GetSpotSizeIndex(), 5);
}

TEST_F(OpticsFacadeFixture, TheObjectiveHmSubModeIsCheckedOnItsWayIn)
{
    auto optics = MakeOptics();
    Server::Set("Optics.ObjectiveHmSubMode", std::int32_t{2});
    EXPECT_EQ(optics->GetObjectiveHmSubMode(), ObjectiveHmSubMode::SubMode2);
    Server::Set("Optics.ObjectiveHmSubMode", std::int32_t{3});
    // The value 3 has no matching enumerator. The getter must throw instead of returning an
    // out-of-range enum value, and the text carries the offending number so that a log shows what
    // the server sent.
    const auto text = WhatOf([&] { optics->GetObjectiveHmSubMode(); });
    EXPECT_NE(text.find("bad_enum_cast"), std::string::npos) << text;
    EXPECT_NE(text.find("(3))"), std::string::npos) << text;
}

TEST_F(OpticsFacadeFixture, ChildrenAreMadeOnceFromTheRevisionThatAnswers)
{
    {
        // The getters return references, so comparing addresses shows that a second request yields
        // the child made by the first.
        auto optics = MakeOptics();
        EXPECT_EQ(&optics->GetLenses(), &optics->GetLenses());
        EXPECT_EQ(&optics->GetAlignments(), &optics->GetAlignments());
        EXPECT_EQ(&optics->GetStemFocus(), &optics->GetStemFocus());
        EXPECT_EQ(&optics->GetTemFocus(), &optics->GetTemFocus());
        EXPECT_EQ(&optics->GetAberrationFreeImageBeamShift(), &optics->GetAberrationFreeImageBeamShift());
    }
    // Base revision missing: the operations revision serves the alignments and the STEM focus;
    // the ZIV focus needs the base revision.
    Server::DropInterface("Optics", __uuidof(OpticsServer::IOptics));
    {
        // A new facade is needed because the previous one has its children cached and would not
        // ask the server again. The same holds for the one made after the second interface is
        // dropped.
        auto optics = MakeOptics();
        EXPECT_EQ(OpticsPositions([&] { optics->GetAlignments(); }), std::vector<int>{2});
        EXPECT_EQ(OpticsPositions([&] { optics->GetStemFocus(); }), std::vector<int>{6});
        EXPECT_EQ(WhatOf([&] { optics->GetTemFocus(); }), "Not Supported");
    }
    // Both missing.
    Server::DropInterface("Optics", __uuidof(OpticsServer::IOpticsOperations));
    auto optics = MakeOptics();
    EXPECT_EQ(WhatOf([&] { optics->GetAlignments(); }), "Not Supported");
    EXPECT_EQ(WhatOf([&] { optics->GetStemFocus(); }), "Not Supported");
    EXPECT_EQ(WhatOf([&] { optics->GetLenses(); }), "Not Supported");
    // A failed fill caches nothing: the next request asks again.
    EXPECT_EQ(WhatOf([&] { optics->GetLenses(); }), "Not Supported");
    // This query says true even with both interfaces gone, so it does not predict whether the
    // child can be obtained. The request below still fails.
    EXPECT_TRUE(optics->IsAberrationFreeImageBeamShiftSupported());
    EXPECT_EQ(WhatOf([&] { optics->GetAberrationFreeImageBeamShift(); }), "Not Supported");
}

TEST_F(OpticsFacadeFixture, TheAberrationFreeImageBeamShiftSwitchesOnTheServer)
{
    auto optics = MakeOptics();
    auto& shift = optics->GetAberrationFreeImageBeamShift();
    EXPECT_FALSE(shift.IsEnabled());
    shift.Enable();
    EXPECT_TRUE(shift.IsEnabled());
    shift.Disable();
    EXPECT_FALSE(shift.IsEnabled());
    // The value is changed behind the facade's back after Disable, so a true answer here proves
    // that IsEnabled asks the server instead of remembering the last switch.
    Server::Set("Optics.AberrationFreeImageBeamShift", std::int32_t{1});   // any non-zero value is on
    EXPECT_TRUE(shift.IsEnabled());
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

TEST_F(OpticsFacadeFixture, TheColumnHandsOutOneOpticsAndItsModeReadsTheServer)
{
    auto instrument = Base::Instrument::GetInstance();
    IColumn& column = instrument->GetColumn();
    EXPECT_EQ(&column.GetOptics(), &column.GetOptics());
    column.GetOptics().SetIntensity(0.75);
    EXPECT_EQ(Server::GetDouble("Optics.Intensity"), 0.75);

    auto first = column.GetMode();
    // first is still held while the second mode is made, so the two cannot share an address by
    // reuse of freed memory.
    EXPECT_NE(first, column.GetMode()) << "a new column mode on every call";
    EXPECT_EQ(first->GetColumnOperatingMode(), ColumnOperatingMode::ZIV);
    Server::Set("ColumnMode.ColumnOperatingMode", std::int32_t{1});
    // The mode object made before the change reports the new value, so it reads the server on
    // demand and is not a snapshot.
    EXPECT_EQ(first->GetColumnOperatingMode(), ColumnOperatingMode::STEM);

    using Foreign = OrreryTest::ForeignColumnMode;
    // A foreign implementation of the interface and a null pointer are refused with the same text.
    // The conversion accepts the column's own mode object, as the last check shows.
    for (const std::shared_ptr<IColumnMode>& mode : {std::shared_ptr<IColumnMode>(std::make_shared<Foreign>()), std::shared_ptr<IColumnMode>()})
        EXPECT_EQ(WhatOf([&] { Base::ConvertColumnModeToCom(mode); }), "Internal error: pColumnMode parameter is not obtained from this object");
    EXPECT_TRUE(Base::ConvertColumnModeToCom(first));
}

} // namespace OpticsFacadeTests

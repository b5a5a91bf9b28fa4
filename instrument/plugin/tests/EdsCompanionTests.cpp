// The X-ray detector's shutter and temperature control on the simulated server: states passed
// through or refused, every operation a server call, the older temperature interface alone, and the
// shutter and the temperature moving over the server's clock.
#include "PluginTestSupport.h"

#include "Base/EdsShutter.h"
#include "Base/EdsTemperatureControl.h"
#include "Kelvo/Eds.h"

#include <InstrumentServer/Eds.h>
#include <InstrumentServer/InstrumentServer.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionEdxLib/IEdsShutter.h>
#include <RaskAcquisitionEdxLib/IEdsTemperatureControl2.h>

#include <chrono>
#include <functional>
#include <string>

namespace EdsCompanionTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace EdxLib = Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib;

using OrreryTest::TextOf;

class EdsCompanions : public OrreryTest::ServerFixture {
protected:
    std::shared_ptr<Base::EdsShutter> NewShutter()
    {
        ATL::CComPtr<IUnknown> server;
        EXPECT_EQ(Server::NewEdsShutter(&server), S_OK);
        return std::make_shared<Base::EdsShutter>(server);
    }
    std::shared_ptr<Base::EdsTemperatureControl> NewControl(bool newer, bool older)
    {
        ATL::CComPtr<IUnknown> server;
        EXPECT_EQ(Server::NewEdsTemperatureControl(newer, older, &server), S_OK);
        return std::make_shared<Base::EdsTemperatureControl>(server);
    }
    static void Advance(double seconds)
    {
        Qyr::Clock::Advance(std::chrono::duration_cast<Qyr::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    Qyr::Clock::ScopedSimulatedTime m_time{Qyr::Clock::Mode::Simulated};
};

TEST_F(EdsCompanions, ServerStatesPassThroughWithTheirNumbersAndOthersAreRefused)
{
    auto shutter = NewShutter();
    auto control = NewControl(true, true);
    for (std::int32_t state = 0; state <= 6; ++state) {
        SCOPED_TRACE(state);
        Server::ReportEdsShutterState(state);
        Server::ReportEdsTemperatureControlState(state);
        if (state <= 5) {
            EXPECT_EQ(static_cast<std::int32_t>(shutter->GetState()), state);
            EXPECT_EQ(static_cast<std::int32_t>(control->GetState()), state);
        } else {
            EXPECT_EQ(TextOf([&] { shutter->GetState(); }),
                      "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EdsShutterState>(enum Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib::"
                      "enEdsShutterState(6))");
            EXPECT_EQ(TextOf([&] { control->GetState(); }),
                      "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EdsTemperatureControlState>(enum Qyr::Tem::Rask4::Com::"
                      "RaskAcquisitionEdxLib::enEdsTemperatureControlState(6))");
        }
    }
}

TEST_F(EdsCompanions, TheShutterMovesOverTheServersClockAndEveryOrderIsAServerCall)
{
    Server::SetEdsShutterMovingTime(0.5);
    auto shutter = NewShutter();
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Closed);
    const Server::Method open{"EdsShutter", __uuidof(EdxLib::IEdsShutter), 2};
    shutter->Open();
    shutter->Open();   // the facade keeps nothing: the second order reaches the server too
    EXPECT_EQ(Server::CallCount(open), 2);
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Moving);
    EXPECT_FALSE(Server::IsEdsShutterOpen());
    Advance(0.4);
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Moving);
    Advance(0.2);
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Open);
    EXPECT_TRUE(Server::IsEdsShutterOpen());
    shutter->Close();
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Moving);
    Advance(0.5);
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Closed);

    // A failing order reaches the caller as the server's error.
    Server::FailMethod(open, E_ACCESSDENIED, L"The shutter is locked.");
    EXPECT_NE(TextOf([&] { shutter->Open(); }), "(no exception)");
    EXPECT_EQ(shutter->GetState(), EdsShutterState::Closed);
}

TEST_F(EdsCompanions, TheTemperatureMovesTowardsItsTargetOverTheServersClock)
{
    Server::SetEdsCoolingRate(25.0);
    auto control = NewControl(true, false);
    EXPECT_EQ(control->GetState(), EdsTemperatureControlState::Warm);
    EXPECT_DOUBLE_EQ(control->GetHighestSegmentTemperature(), 20.0);
    control->GotoOperationalTemperature();
    EXPECT_EQ(control->GetState(), EdsTemperatureControlState::CoolingDown);
    Advance(2.0);
    EXPECT_NEAR(control->GetHighestSegmentTemperature(), 20.0 - 50.0, 1e-9);
    EXPECT_FALSE(Server::IsEdsAtOperatingTemperature());
    Advance(4.0);   // 150 K in 6 s
    EXPECT_EQ(control->GetState(), EdsTemperatureControlState::Operational);
    EXPECT_DOUBLE_EQ(control->GetHighestSegmentTemperature(), -130.0);
    EXPECT_TRUE(Server::IsEdsAtOperatingTemperature());
    control->StartDefrosting();
    EXPECT_EQ(control->GetState(), EdsTemperatureControlState::Defrosting);
    Advance(1.0);
    EXPECT_NEAR(control->GetHighestSegmentTemperature(), -105.0, 1e-9);
    Advance(10.0);
    EXPECT_EQ(control->GetState(), EdsTemperatureControlState::Warm);
}

TEST_F(EdsCompanions, TheOlderTemperatureInterfaceAloneGivesOnlyTheTemperature)
{
    auto older = NewControl(false, true);
    EXPECT_DOUBLE_EQ(older->GetHighestSegmentTemperature(), 20.0);
    EXPECT_EQ(TextOf([&] { older->GetState(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { older->GotoOperationalTemperature(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { older->StartDefrosting(); }), "Not Supported");
    // With both, the temperature comes from the newer interface.
    auto both = NewControl(true, true);
    const Server::Method newer{"EdsTemperatureControl", __uuidof(EdxLib::IEdsTemperatureControl2), 2};
    EXPECT_DOUBLE_EQ(both->GetHighestSegmentTemperature(), 20.0);
    EXPECT_EQ(Server::CallCount(newer), 1);
    // An object without either interface answers nothing.
    auto neither = NewControl(false, false);
    EXPECT_EQ(TextOf([&] { neither->GetHighestSegmentTemperature(); }), "Not Supported");
}

TEST_F(EdsCompanions, StopCriteriaAndStatesAreLoggedByName)
{
    EXPECT_EQ(ValueToString(StopCriterionParameters{StopCriterion::Real, 10.0}), "{ stopCriterion=Real, stopTime=10 }");
    EXPECT_EQ(ValueToString(StopCriterionParameters{StopCriterion::Live, 2.5}), "{ stopCriterion=Live, stopTime=2.5 }");
    EXPECT_EQ(ValueToString(StopCriterionParameters{static_cast<StopCriterion>(7), 1.0}), "{ stopCriterion=?, stopTime=1 }");
    EXPECT_EQ(ValueToString(EdsShutterState::NotAvailable), "NotAvailable");
    EXPECT_EQ(ValueToString(EdsTemperatureControlState::Operational), "Operational");
}

} // namespace EdsCompanionTests

#include "Base/ServerValues.h"

namespace EdsCompanionTests {

// The detector's lists: 32-bit integers (bin counts) and doubles (shaping times, dispersions).
TEST(EdsLists, ServerArraysAreCheckedForShapeAndElementType)
{
    const auto make = [](VARTYPE type, int dimensions, LONG lowerBound, int count) {
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(count), lowerBound}, {2, 0}};
        SAFEARRAY* array = SafeArrayCreate(type, static_cast<UINT>(dimensions), bounds);
        ::SafeArrayLock(array);
        for (int i = 0; i < count; ++i) {
            if (type == VT_I4)
                static_cast<std::int32_t*>(array->pvData)[i] = 1024 * (i + 1);
            else if (type == VT_R8)
                static_cast<double*>(array->pvData)[i] = 0.5 * (i + 1);
        }
        ::SafeArrayUnlock(array);
        return array;
    };
    EXPECT_TRUE(Base::ReadDoubleArray(nullptr).empty());
    EXPECT_TRUE(Base::ReadInt32Array(nullptr).empty());
    EXPECT_EQ(Base::ReadDoubleArray(make(VT_R8, 1, 0, 3)), (std::vector<double>{0.5, 1.0, 1.5}));
    EXPECT_EQ(Base::ReadInt32Array(make(VT_I4, 1, 1, 2)), (std::vector<std::int32_t>{1024, 2048}));   // lower bound 1
    EXPECT_EQ(Base::ReadDoubleArray(make(VT_R8, 1, 1, 2)), (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(TextOf([&] { Base::ReadDoubleArray(make(VT_R8, 2, 0, 2)); }), "SafeArray dimension mismatch");
    EXPECT_EQ(TextOf([&] { Base::ReadDoubleArray(make(VT_I4, 1, 0, 2)); }), "SafeArray element type mismatch");
    EXPECT_EQ(TextOf([&] { Base::ReadDoubleArray(make(VT_R4, 1, 0, 2)); }), "SafeArray element type mismatch");
    EXPECT_EQ(TextOf([&] { Base::ReadInt32Array(make(VT_R8, 1, 0, 2)); }), "SafeArray element type mismatch");
}

} // namespace EdsCompanionTests

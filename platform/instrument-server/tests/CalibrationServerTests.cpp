// The simulated calibration server: its class follows the installation, lookups find the seeded
// and the scripted calibrations after a refresh, transforms are linear maps that invert each other
// and agree between routes, the connection delay, and the instrument's position factors.
#include "InstrumentServer/Calibrations.h"
#include "InstrumentServer/InstrumentServer.h"
#include "ServerTestSupport.h"
#include "RaskCameraLib/RaskCameraLib.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "Tabulor/Tabulor.h"

#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <comdef.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace CalibrationServerTests {

namespace Server = Qyr::InstrumentServer;
using ATL::CComPtr;
using Tabulor::ICalibrationServer;

// Runs the simulated calibration server through COM the way a client would, with a new
// installation for each test. SetUp resets and installs the server, a test then creates its COM
// objects, scripts the server's state through the free functions of the Server namespace and reads
// the effect back through the interfaces. That state lives outside the fixture and is shared by
// the tests, so TearDown uninstalls and resets again. Scripted calibrations reach a lookup only
// after Refresh, whereas the connection delay acts on a server object that already exists.
class CalibrationServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM must be running on this thread before Create or any other CoCreateInstance call;
        // TearDown balances it as its last step.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(m_folder / "Server");
    }
    void TearDown() override
    {
        // The registration test has already uninstalled by the time this runs, so Uninstall must
        // also accept a server that is not installed.
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }
    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. If creation
    // fails, the failure is recorded and the returned pointer is empty.
    static CComPtr<ICalibrationServer> Create()
    {
        CComPtr<ICalibrationServer> server;
        EXPECT_EQ(S_OK, CoCreateInstance(Tabulor::CLSID_CalibrationServer, nullptr, 23, __uuidof(ICalibrationServer),
                                         reinterpret_cast<void**>(&server)));
        return server;
    }
    // Takes the type as a plain integer so that tests can walk a table of types and their
    // inverses. The array holds two rows of three values: the first two of each row multiply the
    // point's x and y, and the third is 0 in the matrix used here.
    static std::array<double, 2> Transform(ICalibrationServer* server, std::int32_t type, const std::array<double, 6>& a,
                                           std::array<double, 2> in)
    {
        std::array<double, 2> out{};
        EXPECT_EQ(S_OK, server->Transform(static_cast<Tabulor::BasicTransformTypes>(type), a[0], a[1], a[2], a[3], a[4], a[5], in[0], in[1],
                                          &out[0], &out[1], 0, 0));
        return out;
    }

    // Members are built before SetUp and destroyed after TearDown, so the registry root and the
    // folder both outlive the installed server.
    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
};

// Compares both components with one tolerance, relative to the larger expected one, because
// results range from about 1e-9 to 17. For (17, -4) it is 1.7e-11 on each axis. An expected (0, 0)
// leaves no tolerance at all.
void Near(std::array<double, 2> expected, std::array<double, 2> actual)
{
    const double scale = std::max(std::abs(expected[0]), std::abs(expected[1]));
    EXPECT_NEAR(expected[0], actual[0], 1e-12 * scale);
    EXPECT_NEAR(expected[1], actual[1], 1e-12 * scale);
}

TEST_F(CalibrationServerFixture, TheClassIsRegisteredWhileTheMicroscopeIsInstalled)
{
    EXPECT_TRUE(Create());
    Server::Uninstall();
    CComPtr<ICalibrationServer> server;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(Tabulor::CLSID_CalibrationServer, nullptr, 23, __uuidof(ICalibrationServer),
                                                    reinterpret_cast<void**>(&server)));
}

TEST_F(CalibrationServerFixture, EveryToTypeInvertsItsFromTypeAndRoutesAgree)
{
    auto server = Create();
    // The determinant is 2e-9 * 1.8e-9 + 3e-10 * 1e-10 = 3.63e-18: tiny but not zero, so the
    // matrix must still count as invertible.
    const std::array<double, 6> a{2e-9, 3e-10, 0, -1e-10, 1.8e-9, 0};
    const std::array<double, 2> point{17.0, -4.0};
    // In each pair the even value is the forward type and the odd one after it the way back. The
    // run skips 40 to 43; 41 serves below as a refused type.
    const std::pair<int, int> pairs[] = {{0, 1},   {2, 3},   {4, 5},   {6, 7},   {8, 9},   {10, 11}, {12, 13}, {14, 15}, {16, 17},
                                         {18, 19}, {20, 21}, {22, 23}, {24, 25}, {26, 27}, {28, 29}, {30, 31}, {32, 33}, {34, 35},
                                         {36, 37}, {38, 39}, {44, 45}, {46, 47}, {48, 49}, {50, 51}, {52, 53}, {54, 55}, {56, 57},
                                         {58, 59}};
    for (const auto& [forward, back] : pairs) {
        SCOPED_TRACE(forward);
        const auto there = Transform(server, forward, a, point);
        Near(point, Transform(server, back, a, there));
    }
    // Pixel -> image shift -> stage shift equals pixel -> stage shift.
    Near(Transform(server, 12, a, point), Transform(server, 14, a, Transform(server, 8, a, point)));
    // Pixel -> beam tilt -> stage tilt equals pixel -> stage tilt.
    Near(Transform(server, 22, a, point), Transform(server, 24, a, Transform(server, 4, a, point)));
    // A pixel goes through the matrix handed in and then the quantity's map.
    const auto map = Server::ReferenceToLogical(Server::CalibrationQuantity::BeamShift);
    // The matrix's y result changes sign before the map is applied. For this point rx = 3.4e-8 -
    // 1.2e-9 = 3.28e-8 and ry = -(-1.7e-9 - 7.2e-9) = 8.9e-9.
    const double rx = a[0] * point[0] + a[1] * point[1], ry = -(a[3] * point[0] + a[4] * point[1]);
    Near({map[0] * rx + map[1] * ry, map[2] * rx + map[3] * ry}, Transform(server, 0, a, point));

    double x = 0, y = 0;
    EXPECT_EQ(E_INVALIDARG, server->Transform(static_cast<Tabulor::BasicTransformTypes>(41), a[0], a[1], a[2], a[3], a[4], a[5], 1, 1, &x, &y, 0, 0));
    // This matrix is singular (1 * 4 - 2 * 2 = 0), so the way back to pixels does not exist.
    EXPECT_EQ(E_INVALIDARG, server->Transform(Tabulor::BeamShiftToPixel, 1, 2, 0, 2, 4, 0, 1, 1, &x, &y, 0, 0));
}

TEST_F(CalibrationServerFixture, SeedsAndScriptedEntriesAnswerAfterARefresh)
{
    auto server = Create();
    CComBSTR alpha(L"Alpha Camera");
    const double display = 29000 * 1.25;   // HM step 4 as displayed
    Tabulor::CalibrationStatus status{};
    // The magnification is 36250 plus about 0.00036, so the lookup has to match within a tolerance
    // and not by exact equality.
    EXPECT_EQ(S_OK, server->CalibrationStatusOf(Tabulor::CalibrationType_Magnification, alpha, 2, 0, display * (1 + 1e-8),
                                                Tabulor::LensSeries_Normal, 1, 200, &status));
    EXPECT_EQ(Tabulor::CalibrationStatus_Calibrated, status);
    // Another high tension or an unknown camera has no calibration.
    EXPECT_EQ(S_OK, server->CalibrationStatusOf(Tabulor::CalibrationType_Magnification, alpha, 2, 0, display, Tabulor::LensSeries_Normal, 1,
                                                300, &status));
    EXPECT_EQ(Tabulor::CalibrationStatus_None, status);
    double size = 0, sizeY = 0;
    // A missing calibration is an error here, while the status query above answers S_OK with None.
    EXPECT_EQ(E_INVALIDARG, server->PhysicalPixelSize(CComBSTR(L"Nobody"), 2, 0, display, Tabulor::LensSeries_Normal, 1, 200, &size, &sizeY));
    CComPtr<IErrorInfo> info;
    EXPECT_EQ(S_OK, GetErrorInfo(0, &info));

    // The key repeats the values of the lookups below; a different one would script another entry
    // and leave the seeded calibration answering.
    Server::CalibrationKey key{L"Alpha Camera", 2, display, 1, 1, 200};
    Server::CalibrationEntry entry;
    entry.status = 1;
    entry.pixelSize = {3e-9, 4e-9};
    Server::SetCalibration(key, entry);
    // The seeded calibration still answers, hence S_OK with another size.
    EXPECT_EQ(S_OK, server->PhysicalPixelSize(alpha, 2, 0, display, Tabulor::LensSeries_Normal, 1, 200, &size, &sizeY));
    EXPECT_NE(3e-9, size);   // not before the refresh
    server->Refresh();
    EXPECT_EQ(S_OK, server->PhysicalPixelSize(alpha, 2, 0, display, Tabulor::LensSeries_Normal, 1, 200, &size, &sizeY));
    EXPECT_EQ(3e-9, size);
    EXPECT_EQ(4e-9, sizeY);
    // The scripted entry took the seed's place, so removing it leaves nothing to fall back on and
    // the status becomes None.
    Server::RemoveCalibration(key);
    server->Refresh();
    EXPECT_EQ(S_OK, server->CalibrationStatusOf(Tabulor::CalibrationType_Magnification, alpha, 2, 0, display, Tabulor::LensSeries_Normal, 1,
                                                200, &status));
    EXPECT_EQ(Tabulor::CalibrationStatus_None, status);
    std::int32_t p[6];
    EXPECT_EQ(E_INVALIDARG, server->CalibrationDate(alpha, Tabulor::CalibrationType_Magnification, 2, 0, display, Tabulor::LensSeries_Normal, 1,
                                                    200, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]));

    Server::FailMethod({"CalibrationServer", __uuidof(ICalibrationServer), 10}, E_ACCESSDENIED, L"no refresh now");
    // Refresh reports failure by throwing _com_error, unlike the calls that return an HRESULT. The
    // unguarded calls above would therefore fail the test by themselves.
    try {
        server->Refresh();
        ADD_FAILURE();
    } catch (const _com_error& error) {
        EXPECT_EQ(E_ACCESSDENIED, error.Error());
    }
}

TEST_F(CalibrationServerFixture, TheConnectionComesAfterItsDelayOrNever)
{
    // In this mode the clock moves only through Advance, so no part of the delay can pass while
    // the server is being created.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    Server::SetCalibrationServerConnectDelay(std::chrono::seconds(2));
    auto server = Create();
    VARIANT_BOOL connected = VARIANT_TRUE;
    EXPECT_EQ(S_OK, server->get_IsConnected(&connected));
    EXPECT_EQ(VARIANT_FALSE, connected);
    // Exactly the delay is enough: the connection exists at 2 s, not only after it.
    Qyr::Clock::Advance(std::chrono::seconds(2));
    EXPECT_EQ(S_OK, server->get_IsConnected(&connected));
    EXPECT_EQ(VARIANT_TRUE, connected);
    // A negative delay means never. It also takes back a connection already reported, so the
    // answer follows the current delay and is not remembered.
    Server::SetCalibrationServerConnectDelay(std::chrono::seconds(-1));
    Qyr::Clock::Advance(std::chrono::hours(1));
    EXPECT_EQ(S_OK, server->get_IsConnected(&connected));
    EXPECT_EQ(VARIANT_FALSE, connected);
}

TEST_F(CalibrationServerFixture, PositionFactorsAreKeptPerCameraName)
{
    using Qyr::Tem::Rask4::Com::RaskInstrumentLib::CLSID_Instrument4Connection;
    using Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection;
    using Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument;
    using Qyr::Tem::Rask4::Com::RaskCameraLib::ICalibrations;
    CComPtr<IInstrument4Connection> connection;
    // These steps use ASSERT because each one dereferences the pointer obtained by the step
    // before.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Instrument4Connection, nullptr, 23, __uuidof(IInstrument4Connection),
                                     reinterpret_cast<void**>(&connection)));
    CComPtr<IUnknown> instrument, object;
    ASSERT_EQ(S_OK, connection->Connect());
    ASSERT_EQ(S_OK, connection->GetInstrument(&instrument));
    CComPtr<IInstrument> typed;
    instrument->QueryInterface(__uuidof(IInstrument), reinterpret_cast<void**>(&typed));
    ASSERT_EQ(S_OK, typed->GetCalibrations(&object));
    CComPtr<ICalibrations> calibrations;
    ASSERT_EQ(S_OK, object->QueryInterface(__uuidof(ICalibrations), reinterpret_cast<void**>(&calibrations)));
    VARIANT_BOOL available = VARIANT_TRUE;
    // The 7 is a marker: for a camera without a factor the call succeeds, reports it as
    // unavailable and leaves this value untouched.
    double factor = 7;
    EXPECT_EQ(S_OK, calibrations->GetPositionFactor(CComBSTR(L"Alpha"), &available, &factor));
    EXPECT_EQ(VARIANT_FALSE, available);
    EXPECT_EQ(7, factor);
    EXPECT_EQ(S_OK, calibrations->SetPositionFactor(CComBSTR(L"Alpha"), 1.5));
    EXPECT_EQ(S_OK, calibrations->GetPositionFactor(CComBSTR(L"Alpha"), &available, &factor));
    EXPECT_EQ(VARIANT_TRUE, available);
    EXPECT_EQ(1.5, factor);
    // A factor that is not a finite number is refused; the camera keeps its factor.
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(E_INVALIDARG, calibrations->SetPositionFactor(CComBSTR(L"Alpha"), bad)) << bad;
        EXPECT_TRUE(ServerTestSupport::RefusedAsNotFinite()) << bad;
        EXPECT_EQ(S_OK, calibrations->GetPositionFactor(CComBSTR(L"Alpha"), &available, &factor));
        EXPECT_EQ(1.5, factor);
    }
    // Names are case-sensitive: "alpha" finds nothing although "Alpha" has a factor.
    EXPECT_EQ(S_OK, calibrations->GetPositionFactor(CComBSTR(L"alpha"), &available, &factor));
    EXPECT_EQ(VARIANT_FALSE, available);
    EXPECT_EQ(S_OK, calibrations->RemoveAllPositionFactors());
    // Reads the server's own state, showing that the COM call cleared the factors there too.
    EXPECT_FALSE(Server::PositionFactor(L"Alpha"));
    // Dropping the interface affects an object that already exists and has handed this interface
    // out before.
    Server::DropInterface("Calibrations", __uuidof(ICalibrations));
    CComPtr<ICalibrations> dropped;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(__uuidof(ICalibrations), reinterpret_cast<void**>(&dropped)));
}

} // namespace CalibrationServerTests

// The detector root over server profiles (missing interfaces, empty lists, null objects, a failing
// member), the fluorescent screen with its service and screen current (fixed answers, insertion
// states, refusals, the measurement's physics and its simulated form), the camera temperature
// control and the CMOS protector.
#include "PluginTestSupport.h"

#include "Base/Detectors.h"
#include "Base/GlowpaneService.h"
#include "Base/Instrument.h"
#include "Kelvo/Cameras.h"
#include "Simulator/ScreenCurrent.h"

#include <InstrumentServer/Cameras.h>
#include <QyrClock/Clock.h>
#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskCoreLib/RaskCoreLib.h>
#include <RaskGlowpaneLib/RaskGlowpaneLib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <set>
#include <thread>

namespace DetectorRootTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Glowpane = Qyr::Tem::Rask4::Com::RaskGlowpaneLib;
using Root = Qyr::Tem::Rask4::Com::RaskCoreLib::IDetectors4;

using OrreryTest::TextOf;

class DetectorFixture : public OrreryTest::ServerFixture {
protected:
    void TearDown() override
    {
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    IDetectors& Root()
    {
        if (!m_instrument)
            m_instrument = Base::Instrument::GetInstance();
        return m_instrument->GetDetectors();
    }
    IGlowpaneDetector& Screen() { return Root().GetGlowpaneDetector(); }
    std::shared_ptr<Base::Instrument> m_instrument;
};

// ---- the detector root ----------------------------------------------------------------------------

TEST_F(DetectorFixture, CollectionsAreBuiltOnceAndTheSegmentedOneIsASecondObjectOverTheSameList)
{
    IStemDetectorCollection* stem = Root().GetStemDetectors();
    IMultiSegmentStemDetectorCollection* segmented = Root().GetMultiSegmentStemDetectors();
    IEdsDetectorCollection* eds = Root().GetEdsDetectors();
    ASSERT_TRUE(stem && segmented && eds);
    EXPECT_EQ(stem->Count(), 3u);        // the simulated server's BF, HAADF and DF4
    EXPECT_EQ(segmented->Count(), 1u);   // DF4
    EXPECT_EQ(eds->Count(), 1u);         // the server's one X-ray detector
    EXPECT_NE(static_cast<void*>(stem), static_cast<void*>(segmented));
    EXPECT_EQ(Root().GetStemDetectors(), stem);
    EXPECT_EQ(Root().GetMultiSegmentStemDetectors(), segmented);
    EXPECT_EQ(Root().GetEdsDetectors(), eds);
    // One server call per collection, none after.
    EXPECT_EQ(Server::CallCount({"Detectors", __uuidof(::DetectorRootTests::Root), 4}), 2);
    EXPECT_EQ(Server::CallCount({"Detectors", __uuidof(::DetectorRootTests::Root), 5}), 1);
}

TEST_F(DetectorFixture, ConcurrentFirstCallsGiveOneObject)
{
    IDetectors& root = Root();
    std::vector<std::thread> threads;
    std::vector<const void*> seen(8);
    std::atomic<bool> go{false};
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            seen[i] = i % 2 ? static_cast<const void*>(root.GetStemDetectors()) : static_cast<const void*>(&root.GetGlowpaneDetector());
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 2; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i % 2]);
    EXPECT_EQ(Server::CallCount({"Detectors", __uuidof(::DetectorRootTests::Root), 4}), 1);
    EXPECT_EQ(Server::CallCount({"Detectors2", __uuidof(Glowpane::IGlowpaneSource), 2}), 1);
}

TEST_F(DetectorFixture, ServerProfiles)
{
    struct Row {
        const char* name;
        std::function<void()> profile;
        bool collections;           // the STEM, segmented and EDS collections exist
        std::string screen;         // GetGlowpaneDetector's failure, "" when it succeeds
        std::string service;        // GetAcquisitionObjectModelService's failure
    };
    const Row rows[] = {
        {"no IDetectors4", [] { Server::DropInterface("Detectors", __uuidof(::DetectorRootTests::Root)); }, false, "", ""},
        {"null lists",
         [] {
             Server::HandOutNull({"Detectors", __uuidof(::DetectorRootTests::Root), 4});
             Server::HandOutNull({"Detectors", __uuidof(::DetectorRootTests::Root), 5});
         },
         false, "", ""},
        {"a screen source without a screen", [] { Server::HandOutNull({"Detectors2", __uuidof(Glowpane::IGlowpaneSource), 2}); }, true,
         "Not Supported", ""},
        {"no screen source", [] { Server::DropInterface("Detectors2", __uuidof(Glowpane::IGlowpaneSource)); }, true, "Not Supported", ""},
        {"no model service",
         [] { Server::DropInterface("AcquisitionObjects", __uuidof(Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib::IAcquisitionObjectmodelService)); },
         true, "", "Not Supported"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_instrument.reset();
        Server::Reset();
        row.profile();
        for (int call = 0; call < 2; ++call) {   // the second call asks the server again when nothing was kept
            EXPECT_EQ(Root().GetStemDetectors() != nullptr, row.collections);
            EXPECT_EQ(Root().GetMultiSegmentStemDetectors() != nullptr, row.collections);
            EXPECT_EQ(Root().GetEdsDetectors() != nullptr, row.collections);
            EXPECT_EQ(TextOf([&] { (void)Root().GetGlowpaneDetector(); }), row.screen.empty() ? "(no exception)" : row.screen);
            EXPECT_EQ(TextOf([&] { (void)Root().GetAcquisitionObjectModelService(); }), row.service.empty() ? "(no exception)" : row.service);
        }
        if (!row.collections && std::string(row.name) == "null lists") {
            EXPECT_EQ(Server::CallCount({"Detectors", __uuidof(::DetectorRootTests::Root), 5}), 2);
        }
    }
}

TEST_F(DetectorFixture, AFailingEdsMemberRaisesItsTextAndTheNextCallSucceedsAndKeeps)
{
    Server::FailMethod({"Detectors", __uuidof(::DetectorRootTests::Root), 5}, E_ACCESSDENIED, L"X-ray list locked.", L"", true);
    try {
        (void)Root().GetEdsDetectors();
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("X-ray list locked."), std::string::npos) << e.what();
    }
    IEdsDetectorCollection* eds = Root().GetEdsDetectors();
    ASSERT_TRUE(eds);
    EXPECT_EQ(Root().GetEdsDetectors(), eds);
    EXPECT_EQ(Server::CallCount({"Detectors", __uuidof(::DetectorRootTests::Root), 5}), 2);
}

// ---- the fluorescent screen -----------------------------------------------------------------------

TEST_F(DetectorFixture, FixedAnswersStandAlsoOnAScreenWithoutInterfaces)
{
    for (bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare screen" : "full screen");
        m_instrument.reset();
        Server::Reset();
        if (bare) {
            Server::DropInterface("Glowpane", __uuidof(Glowpane::IGlowpane));
            Server::DropInterface("Glowpane", __uuidof(Glowpane::IGlowpaneService));
        }
        IGlowpaneDetector& screen = Screen();
        EXPECT_EQ(screen.Name(), L"Not Supported for Glowpane");
        EXPECT_TRUE(screen.IsRetractable());
        EXPECT_TRUE(screen.IsEnabled());
        const std::string missing = bare ? "Not Supported" : "(no exception)";
        EXPECT_EQ(TextOf([&] { screen.Enable(); }), missing);
        EXPECT_EQ(TextOf([&] { screen.Disable(); }), missing);
        EXPECT_EQ(TextOf([&] { (void)screen.IsAvailable(); }), missing);
        EXPECT_EQ(TextOf([&] { (void)screen.GetMeasureScreenCurrent(); }), missing);
        EXPECT_EQ(screen.IsGlowpaneServiceSupported(), !bare);
        EXPECT_EQ(TextOf([&] { (void)screen.GetGlowpaneService(); }), missing);
        // The refusals, whatever the server.
        for (auto refusal : {&IGlowpaneDetector::BeginInsert, &IGlowpaneDetector::WaitForInsert, &IGlowpaneDetector::BeginRetract,
                             &IGlowpaneDetector::WaitForRetract, &IGlowpaneDetector::WaitForSettling})
            EXPECT_EQ(TextOf([&] { (screen.*refusal)(); }), "Not Supported for Glowpane");
        try {
            (void)screen.SubscribeInsertionStateChanged([](DetectorInsertionState) {});
            ADD_FAILURE() << "subscribed";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
        }
    }
    EXPECT_FALSE(LogContains("SubscribeInsertionStateChanged"));
}

TEST_F(DetectorFixture, InsertionStatesPassByNumberAndAnUnknownOneIsTheCastError)
{
    IGlowpaneDetector& screen = Screen();
    for (std::int32_t state = 0; state <= 4; ++state) {
        Server::Set("Glowpane.InsertionState", state);
        EXPECT_EQ(static_cast<std::int32_t>(screen.GetInsertionState()), state);
    }
    Server::Set("Glowpane.InsertionState", std::int32_t{5});
    EXPECT_EQ(TextOf([&] { (void)screen.GetInsertionState(); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::DetectorInsertionState>(enum "
              "Qyr::Tem::Rask4::Com::RaskGlowpaneLib::enGlowpaneInsertionState(5))");
}

TEST_F(DetectorFixture, InsertAndRetractMoveTheScreenOnTheClock)
{
    Qyr::Clock::ScopedSimulatedTime time;
    IGlowpaneDetector& screen = Screen();
    EXPECT_EQ(screen.GetInsertionState(), DetectorInsertionState::Retracted);
    const auto before = Qyr::Clock::SteadyNow();
    screen.Insert();
    EXPECT_EQ(screen.GetInsertionState(), DetectorInsertionState::Inserted);
    EXPECT_GE(Qyr::Clock::SteadyNow() - before, std::chrono::milliseconds(500));
    screen.Retract();
    EXPECT_EQ(screen.GetInsertionState(), DetectorInsertionState::Retracted);
    EXPECT_TRUE(screen.IsAvailable());
}

TEST_F(DetectorFixture, TheServiceIsMadeOnceAndPassesTheIntegrationTime)
{
    IGlowpaneService& service = Screen().GetGlowpaneService();
    EXPECT_EQ(&Screen().GetGlowpaneService(), &service);
    EXPECT_TRUE(service.IsScreenCurrentIntegrationTimeSupported());
    service.SetScreenCurrentIntegrationTime(0.5);
    EXPECT_DOUBLE_EQ(service.GetScreenCurrentIntegrationTime(), 0.5);
    const auto range = service.GetScreenCurrentIntegrationTimeRange();
    EXPECT_DOUBLE_EQ(range.minimum, 0.01);
    EXPECT_DOUBLE_EQ(range.maximum, 10.0);
    EXPECT_NE(TextOf([&] { service.SetScreenCurrentIntegrationTime(20.0); }).find("outside its range"), std::string::npos);
}

// A service interface that succeeds without writing its range.
class SilentService final : public Glowpane::IGlowpaneService {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown && iid != __uuidof(Glowpane::IGlowpaneService))
            return E_NOINTERFACE;
        *ppv = static_cast<Glowpane::IGlowpaneService*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override { return --m_references; }
    HRESULT ServiceReserved1() override { return E_NOTIMPL; }
    HRESULT ServiceReserved2() override { return E_NOTIMPL; }
    HRESULT ServiceReserved3() override { return E_NOTIMPL; }
    HRESULT PutIntegrationTime(double) override { return S_OK; }
    HRESULT GetIntegrationTime(double*) override { return S_OK; }
    HRESULT GetIntegrationTimeRange(double*, double*) override { return S_OK; }
    HRESULT GetIntegrationTimeSupported(VARIANT_BOOL*) override { return S_OK; }

private:
    std::atomic<ULONG> m_references{1};
};

TEST_F(DetectorFixture, ARangeTheServerDoesNotWriteIsMinusOneTwice)
{
    SilentService silent;
    {
        Base::GlowpaneService service(&silent);
        const auto range = service.GetScreenCurrentIntegrationTimeRange();
        EXPECT_EQ(range.minimum, -1.0);
        EXPECT_EQ(range.maximum, -1.0);
    }
}

// ---- the screen current ---------------------------------------------------------------------------

TEST_F(DetectorFixture, TheMeasurementTracesItsSettlingAndMakesANewObjectEachTime)
{
    IGlowpaneDetector& screen = Screen();
    auto first = screen.GetMeasureScreenCurrent();
    auto second = screen.GetMeasureScreenCurrent();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The form without a mode wraps the one with a mode: two nested records of the same name.
    EXPECT_EQ(CountLog(">> Qyr::Tem::Kelvo::Base::GlowpaneDetector::GetMeasureScreenCurrent"), 4u);
    EXPECT_EQ(CountLog(">> Qyr::Tem::Kelvo::Factory::Create"), 2u);
    EXPECT_EQ(Server::CallCount({"Glowpane", __uuidof(Glowpane::IGlowpane), 2}), 2);
    EXPECT_EQ(dynamic_cast<Simulator::ScreenCurrent*>(first.get()), nullptr);
}

TEST_F(DetectorFixture, CalibratedIsTrueOnlyForMinusOne)
{
    auto current = Screen().GetMeasureScreenCurrent(LatencyPerformanceMode::Disabled);
    const std::pair<std::int32_t, bool> rows[] = {{-1, true}, {1, false}, {0, false}};
    for (const auto& [flag, calibrated] : rows) {
        Server::Set("Glowpane.Calibrated", flag);
        EXPECT_EQ(current->GetIsCalibrated(), calibrated) << flag;
    }
}

TEST_F(DetectorFixture, TheCurrentFollowsTheBeamOnTheInsertedScreenAndItsNoiseFallsWithTheIntegrationTime)
{
    Qyr::Clock::ScopedSimulatedTime time;
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});
    IGlowpaneDetector& screen = Screen();
    auto current = screen.GetMeasureScreenCurrent();
    EXPECT_EQ(current->GetRawScreenCurrent(), 0.0);   // retracted
    screen.Insert();
    Server::Set("Glowpane.Noise", 0.0);
    // The screen measures the share of the beam that lands on it past the specimen grid: some of
    // the beam, never more; twice the beam gives twice the current.
    const double beam = Server::ColumnBeamCurrent();
    ASSERT_GT(beam, 0.0);
    const double raw = current->GetRawScreenCurrent();
    EXPECT_GT(raw, 0.0);
    EXPECT_LE(raw, beam);
    EXPECT_DOUBLE_EQ(current->GetCalibratedScreenCurrent(), raw * 1.05);
    Server::Set("Beam.Brightness", 2.0);
    EXPECT_DOUBLE_EQ(current->GetRawScreenCurrent(), 2 * raw);
    Server::Set("Column.Blanked", std::int32_t{-1});
    EXPECT_EQ(current->GetRawScreenCurrent(), 0.0);
    Server::Set("Column.Blanked", std::int32_t{0});

    // The spread of the readings falls as the square root of the integration time.
    Server::Set("Glowpane.Noise", 0.05);
    auto spread = [&](double integration) {
        screen.GetGlowpaneService().SetScreenCurrentIntegrationTime(integration);
        std::vector<double> values(400);
        for (auto& value : values)
            value = current->GetRawScreenCurrent();
        const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
        double sum = 0;
        for (double value : values)
            sum += (value - mean) * (value - mean);
        return std::sqrt(sum / (values.size() - 1)) / mean;
    };
    const double shortSpread = spread(0.04);
    const double longSpread = spread(4.0);
    EXPECT_NEAR(shortSpread / longSpread, 10.0, 2.0);
    EXPECT_NEAR(longSpread, 0.05 / 2, 0.01);
}

TEST_F(DetectorFixture, AConfigurationSimulatingTheScreenCurrentGivesTheSimulatorsObject)
{
    std::shared_ptr<IScreenCurrent> current;
    {
        const OrreryTest::ScopedSimulatorConfiguration configuration(
            m_folder / "simulator.xml", "<KelvoSimulator><SimulatorComponents><Component name=\"ScreenCurrent\"><Simulation>on</Simulation>"
                                        "</Component></SimulatorComponents></KelvoSimulator>");
        current = Screen().GetMeasureScreenCurrent();
    }
    auto* simulated = dynamic_cast<Simulator::ScreenCurrent*>(current.get());
    ASSERT_NE(simulated, nullptr);
    ASSERT_TRUE(simulated->Real());
    EXPECT_EQ(simulated->Instrument(), Base::Instrument::GetInstance().get());
    EXPECT_EQ(simulated->GetRawScreenCurrent(), 0.0);   // forwarded: the screen is retracted
}

// ---- temperature control and CMOS protector -------------------------------------------------------

TEST_F(DetectorFixture, StatesPassByNumberAndAnUnknownOneIsTheCastErrorOnce)
{
    auto cameras = Root().GetCameraDetectors();
    auto control = cameras->GetCameraDetector(L"Alpha Camera").GetCameraTemperatureControl();
    ICmosProtector& protector = m_instrument->GetCmosProtector();
    Server::Set("Camera.TemperatureControlFixed", std::int32_t{1});
    Server::Set("Camera.TemperatureControlState", std::int32_t{3});
    Server::Set("CmosProtector.State", std::int32_t{3});
    EXPECT_EQ(control->GetState(), CameraTemperatureControlState::Failure);
    EXPECT_EQ(protector.GetState(), CmosProtectorState::Failure);
    for (std::int32_t bad : {4, -1}) {
        Server::Set("Camera.TemperatureControlState", bad);
        Server::Set("CmosProtector.State", bad);
        EXPECT_EQ(TextOf([&] { (void)control->GetState(); }),
                  "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::CameraTemperatureControlState>(enum "
                  "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraTemperatureControlState(" + std::to_string(bad) + "))");
        EXPECT_EQ(TextOf([&] { (void)protector.GetState(); }),
                  "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::CmosProtectorState>(enum "
                  "Qyr::Tem::Rask4::Com::RaskAcquisitionLib::enCmosProtectorState(" + std::to_string(bad) + "))");
    }
    Server::Set("Camera.TemperatureControlState", std::int32_t{0});
    Server::Set("CmosProtector.State", std::int32_t{1});
    EXPECT_EQ(control->GetState(), CameraTemperatureControlState::Off);
    EXPECT_EQ(protector.GetState(), CmosProtectorState::Ready);
    Server::DropInterface("CameraTemperatureControl", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::ICameraTemperatureControl));
    EXPECT_EQ(TextOf([&] { (void)control->GetState(); }), "Not Supported");
}

TEST_F(DetectorFixture, TheTemperatureControlCoolsOnTheClock)
{
    Qyr::Clock::ScopedSimulatedTime time;
    Server::SetCameras(Server::DefaultCameras(), {});   // cameras made now start cooling now
    Server::Set("Camera.CoolingTime", 1000.0);
    auto control = Root().GetCameraDetectors()->GetCameraDetector(L"Alpha Camera").GetCameraTemperatureControl();
    EXPECT_EQ(control->GetState(), CameraTemperatureControlState::Cooling);
    Qyr::Clock::Advance(std::chrono::seconds(1000));
    EXPECT_EQ(control->GetState(), CameraTemperatureControlState::Stable);
}

TEST_F(DetectorFixture, PollingTheProtectorSeesReadyFromTheFirstReadAfterTheChange)
{
    Server::Set("CmosProtector.State", std::int32_t{0});
    (void)Root();
    ICmosProtector& protector = m_instrument->GetCmosProtector();
    // Time moves only by the polls below.
    Qyr::Clock::ScopedSimulatedTime time(Qyr::Clock::Mode::Simulated);
    Server::SetAfter("CmosProtector.State", std::int32_t{1}, std::chrono::milliseconds(350));
    for (int i = 0; i < 2000 && Qyr::Clock::PendingCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));   // the server thread is asleep on the clock
    std::vector<CmosProtectorState> seen;
    for (int poll = 0; poll < 6; ++poll) {
        seen.push_back(protector.GetState());
        Qyr::Clock::Advance(std::chrono::milliseconds(100));
        Server::DrainEvents();
        for (int i = 0; i < 200 && poll == 3 && protector.GetState() != CmosProtectorState::Ready; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));   // the server thread applies the change
    }
    const std::vector<CmosProtectorState> expected{CmosProtectorState::NotCalibrated, CmosProtectorState::NotCalibrated,
                                                   CmosProtectorState::NotCalibrated, CmosProtectorState::NotCalibrated,
                                                   CmosProtectorState::Ready, CmosProtectorState::Ready};
    EXPECT_EQ(seen, expected);
}

} // namespace DetectorRootTests

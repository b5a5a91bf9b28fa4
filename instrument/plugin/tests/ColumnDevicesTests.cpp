// The column's devices over the simulated server: blanking, the column's capability questions and
// cached children, the column modes, the blankers, the beam stopper, apertures and aperture
// mechanisms with their events.
#include "OpticsTestSupport.h"

#include "Base/ApertureMechanisms.h"
#include "Base/Apertures.h"
#include "Base/Column.h"
#include "Base/ColumnMode.h"
#include "Base/RegistryKey.h"

#include <RaskApertureMechanismLib/RaskApertureMechanismLib.h>
#include <RaskOpticsLib/RaskColumnDevices.h>
#include <RaskOpticsLib/RaskColumnMode.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace ColumnDevicesTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace ApertureLib = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;
using Base::Instrument;

// Gives the text of a KelvoException, or "no failure" when the call returns. Other exception types
// pass through and fail the test, so a comparison with this result also checks the exception's
// type.
template <typename F>
std::string FailureOf(F&& f)
{
    try {
        f();
    } catch (const KelvoException& e) {
        return e.what();
    }
    return "no failure";
}

// Waits (real time, bounded) until `done` holds.
template <typename F>
bool Eventually(F&& done)
{
    // At most 500 pauses of 10 ms, about 5 seconds, then one last check. A condition that holds at
    // once costs no pause.
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Base of the tests below: it shortens the server's movements, builds the instrument and gives
// access to the column and its C2 mechanism.
class ColumnDevicesFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, and the instrument is created last, so it finds the server
        // with the short movement times.
        ServerFixture::SetUp();
        // Moves of a few milliseconds of the clock, so the tests see the moving states and the ends.
        Server::Set("Apertures.MoveSeconds", 0.02);
        Server::Set("BeamStopper.InsertSeconds", 0.02);
        Server::Set("BeamStopper.HalfwaySeconds", 0.02);
        Server::Set("BeamStopper.RetractSeconds", 0.02);
        m_instrument = Instrument::GetInstance();
    }
    void TearDown() override
    {
        // The instrument is released while the base fixture's server is still set up; the base
        // teardown comes after it.
        m_instrument.reset();
        ServerFixture::TearDown();
    }
    IColumn& Column() { return m_instrument->GetColumn(); }
    // Searches by identifier and not by position, and leaves at the first match. The reference
    // stays valid because the column keeps one mechanism collection; a copy of the collection
    // would leave it dangling.
    IApertureMechanism& C2()
    {
        for (IApertureMechanism& mechanism : Column().GetApertureMechanismCollection())
            if (mechanism.GetId() == ApertureMechanismC2)
                return mechanism;
        // Deliberately not a KelvoException: FailureOf lets it through, so a missing mechanism
        // cannot pass for an expected failure.
        throw std::runtime_error("no C2 mechanism");
    }
    // The count runs on from earlier calls. Tests that need the calls of one step take the
    // difference of two readings.
    static int Calls(const char* kind, const IID& iid, int position) { return Server::CallCount({kind, iid, position}); }

    std::shared_ptr<Instrument> m_instrument;
};

// ---- column ---------------------------------------------------------------------------------

TEST_F(ColumnDevicesFixture, BlankingThroughTheColumnOrAGunBlankerIsOneBeamStateWithItsEvent)
{
    IColumn& column = Column();
    // The handler may run on another thread than the test, so the list of events is locked on both
    // sides.
    std::mutex mutex;
    std::vector<bool> events;
    Subscription subscription = column.SubscribeColumnStateChanged([&](bool blanked) {
        std::lock_guard lock(mutex);
        events.push_back(blanked);
    });
    column.BlankBeam();
    EXPECT_TRUE(column.IsBlanked());
    column.UnBlankBeam();
    EXPECT_FALSE(column.IsBlanked());
    // The gun deflector is a second source of blanking. The beam counts as blanked while at least
    // one of the two blanks it.
    IBlanker& deflector = column.GetBlankerShutter().GetGunDeflectorBlanker();
    deflector.BlankBeam();
    EXPECT_TRUE(deflector.IsBeamBlanked());
    EXPECT_TRUE(column.IsBlanked()) << "a gun blanker blanks the column's beam";
    // Now both sources blank. Releasing the deflector alone changes nothing; only the column's own
    // release opens the beam.
    column.BlankBeam();
    deflector.UnblankBeam();
    EXPECT_TRUE(column.IsBlanked()) << "the column's own blanker still blanks it";
    column.UnBlankBeam();
    EXPECT_FALSE(column.IsBlanked());
    // Waits for outstanding events before taking the lock. Draining with the lock held would block
    // the handler, which needs the same mutex.
    Server::DrainEvents();
    std::lock_guard lock(mutex);
    // Six calls but four events: blanking the column while the deflector already blanks, and then
    // releasing the deflector, leave the beam blanked and must not raise an event.
    EXPECT_EQ(events, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ColumnDevicesFixture, ServerBooleansAreReadAsTheirOperationsSay)
{
    IColumn& column = Column();
    struct Row {
        std::int32_t value;
        bool blanked, zoom;
    };
    // The value 1 separates the two rules: any non-zero value is a blanked beam, while zoom is
    // available only at -1.
    for (const Row& row : {Row{-1, true, true}, Row{1, true, false}, Row{0, false, false}}) {
        SCOPED_TRACE(row.value);
        Server::Set("Column.Blanked", row.value);
        Server::Set("Column.ZoomModeAvailable", row.value);
        EXPECT_EQ(column.IsBlanked(), row.blanked);
        EXPECT_EQ(column.ZoomModeAvailable(), row.zoom);
    }
    column.SetScanRotation(0.5);
    EXPECT_EQ(column.GetScanRotation(), 0.5);
    EXPECT_TRUE(LogContains("SetScanRotation::<lambda_1>::operator ()(angle=0.5);"));
}

TEST_F(ColumnDevicesFixture, EachOperationUsesItsInterfaceAndAMissingOneIsNotSupported)
{
    // dropped is the interface removed before the operation. The next three fields name the server
    // member that the operation should reach, and failure is the expected text, empty when the
    // call succeeds.
    struct Row {
        const char* name;
        const char* kind;
        IID dropped;
        std::function<void(IColumn&)> operation;
        const char* kindCalled;
        IID iidCalled;
        int member;
        std::string failure;
    };
    // The texts are compared exactly, so their differences count: "Not Supported" with and without
    // a full stop, the longer sentence about the beam stopper, and the stage's text with its
    // double blanks.
    const Row rows[] = {
        {"blank without control interface", "ColumnControl", __uuidof(Optics::IColumnControl), [](IColumn& c) { c.BlankBeam(); },
         "ColumnControl", __uuidof(Optics::IColumnControl), 8, "Not Supported"},
        {"blank", "", IID_NULL, [](IColumn& c) { c.BlankBeam(); }, "ColumnControl", __uuidof(Optics::IColumnControl), 8, ""},
        {"scan rotation without control interface", "ColumnControl", __uuidof(Optics::IColumnControl),
         [](IColumn& c) { c.SetScanRotation(0.25); }, "ColumnControl", __uuidof(Optics::IColumnControl), 7, "Not Supported"},
        {"beam stopper without extended interface", "ColumnControl", __uuidof(Optics::IColumnControlExtended),
         [](IColumn& c) { c.GetBeamStopper(); }, "ColumnControl", __uuidof(Optics::IColumnControlExtended), 1, "Not Supported."},
        {"beam stopper without access interface", "Column", __uuidof(Optics::IColumnAccess), [](IColumn& c) { c.GetBeamStopper(); },
         "ColumnControl", __uuidof(Optics::IColumnControlExtended), 1, "Not Supported. BeamStopper is available as of 7.0."},
        {"stage without access interface", "Column", __uuidof(Optics::IColumnAccess), [](IColumn& c) { c.GetStage(); }, "Column",
         __uuidof(Optics::IColumnAccess), 4, "pColumn  is  nullptr"},
        {"stage", "", IID_NULL, [](IColumn& c) { c.GetStage(); }, "Column", __uuidof(Optics::IColumnAccess), 4, ""},
        {"apertures without access interface", "Column", __uuidof(Optics::IColumnAccess),
         [](IColumn& c) { c.HasAutomaticApertures(); }, "Column", __uuidof(Optics::IColumnAccess), 5, "Not Supported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with a reset server, which has its interfaces back, and with a new
        // instrument, so no child cached by the row before can hide a missing interface.
        m_instrument.reset();
        Server::Reset();
        m_instrument = Instrument::GetInstance();
        IColumn& column = Column();
        // The column already exists when the interface is dropped: the operation has to look for
        // the interface when it is called. An empty kind means that nothing is dropped.
        if (row.kind[0])
            Server::DropInterface(row.kind, row.dropped);
        const int before = Calls(row.kindCalled, row.iidCalled, row.member);
        // Operations expected to succeed run outside FailureOf, two lines below, so an unexpected
        // exception fails the test with its own text.
        const std::string failure = row.failure.empty() ? std::string() : FailureOf([&] { row.operation(column); });
        if (row.failure.empty())
            row.operation(column);
        EXPECT_EQ(failure, row.failure);
        // One call on success and none on failure: the missing interface has to be noticed before
        // the server is asked.
        EXPECT_EQ(Calls(row.kindCalled, row.iidCalled, row.member) - before, row.failure.empty() ? 1 : 0);
    }
    m_instrument.reset();
    Server::Reset();
    m_instrument = Instrument::GetInstance();
    // Missing interfaces answer false instead of failing.
    Server::DropInterface("ColumnControl", __uuidof(Optics::IColumnControlExtended));
    // The same missing interfaces that make GetBeamStopper throw in the table only make this
    // question answer false, so callers can ask first.
    EXPECT_FALSE(Column().IsBeamStopperSupported());
    Server::DropInterface("Column", __uuidof(Optics::IColumnAccess));
    EXPECT_FALSE(Column().IsBeamStopperSupported());
}

TEST_F(ColumnDevicesFixture, CachedChildrenAreMadeOnceAndAFailedFirstRequestIsTriedAgain)
{
    IColumn& column = Column();
    const Server::Method shutterGetter{"ColumnControl", __uuidof(Optics::IColumnControl), 11};
    // The failure applies to one call. The requests after it reach a working server again, which
    // is what the retry needs.
    Server::FailMethod(shutterGetter, E_FAIL, L"busy");
    EXPECT_EQ(FailureOf([&] { column.GetBlankerShutter(); }), "HRESULT 80004005: Unspecified error: busy");
    // Eight threads race for the first successful request. Each writes only its own slot, so the
    // vector needs no lock, and the joins come before the slots are read.
    std::vector<IBlankerShutter*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &column.GetBlankerShutter(); });
    for (auto& thread : threads)
        thread.join();
    for (auto* shutter : seen)
        EXPECT_EQ(shutter, seen.front());
    // One failed request plus one successful fill make 2, although nine requests were made in
    // total. A failure must not be cached, and the threads must share one fill.
    EXPECT_EQ(Calls("ColumnControl", __uuidof(Optics::IColumnControl), 11), 2) << "the failed request and one fill";
    EXPECT_EQ(&column.GetBeamStopper(), &column.GetBeamStopper());
    EXPECT_EQ(Calls("ColumnControl", __uuidof(Optics::IColumnControlExtended), 1), 1);
    EXPECT_EQ(&column.GetStage(), &column.GetStage());
    EXPECT_EQ(&column.GetApertureMechanismCollection(), &column.GetApertureMechanismCollection());
    // Unlike the children above, the mode is not cached: two requests give two objects. Both are
    // alive during the comparison, so their addresses cannot coincide by reuse.
    EXPECT_NE(column.GetMode(), column.GetMode());
}

TEST_F(ColumnDevicesFixture, ObjectiveModeChecksConfigurationAndModeBeforeTheServer)
{
    IColumn& column = Column();
    const Server::Method allowed{"ColumnControl", __uuidof(Optics::IColumnControl), 2};
    // First condition: with the configuration switched off the answer is false and the server's
    // count stays at 0.
    Server::Set("Configuration.LorentzMode", std::int32_t{0});
    EXPECT_FALSE(column.IsObjectiveModeAllowed(ObjectiveMode::Lorentz));
    EXPECT_EQ(Server::CallCount(allowed), 0);
    Server::Set("Configuration.LorentzMode", std::int32_t{-1});
    // Second condition: Lorentz is configured, but the operating mode 1 rules it out, again
    // without a server call.
    Server::Set("ColumnMode.ColumnOperatingMode", std::int32_t{1});
    EXPECT_FALSE(column.IsObjectiveModeAllowed(ObjectiveMode::Lorentz));
    EXPECT_EQ(Server::CallCount(allowed), 0);
    Server::Set("ColumnMode.ColumnOperatingMode", std::int32_t{0});
    EXPECT_TRUE(column.IsObjectiveModeAllowed(ObjectiveMode::Lorentz));
    // Only when both conditions hold is the server asked, and then once.
    EXPECT_EQ(Server::CallCount(allowed), 1);
    // The value 3 is outside the enumeration and fails in the conversion to the server's type; the
    // log line below shows the parameter as a question mark.
    EXPECT_EQ(FailureOf([&] { column.IsObjectiveModeAllowed(static_cast<ObjectiveMode>(3)); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveMode>(enum "
              "Qyr::Tem::Kelvo::ObjectiveMode(3))");
    EXPECT_TRUE(LogContains("(objectiveMode=?);"));
}

// A mode object made by this plugin can be changed and applied; a foreign one or a null pointer is
// refused before the server is involved.
TEST_F(ColumnDevicesFixture, SetModeAppliesThisPluginsModesAndTheServerRefusesImpossibleOnes)
{
    IColumn& column = Column();
    auto mode = column.GetMode();
    mode->SetColumnOperatingMode(ColumnOperatingMode::STEM);
    column.SetMode(mode);
    EXPECT_EQ(column.GetMode()->GetColumnOperatingMode(), ColumnOperatingMode::STEM);
    Server::Set("Configuration.LorentzMode", std::int32_t{-1});
    // The refusal comes from the server while the column is in STEM, as the source line in the
    // text shows. The plugin's setter passes it on and does not decide itself.
    EXPECT_EQ(FailureOf([&] { mode->SetObjectiveMode(ObjectiveMode::Lorentz); }),
              "HRESULT 80070057: The parameter is incorrect.: The Lorentz objective mode is not available in STEM.\nSource: InstrumentServer") << "Lorentz is refused in STEM";
    mode->SetColumnOperatingMode(ColumnOperatingMode::ZIV);
    // Counted from here because the successful SetMode above has already used this member.
    const int before = Calls("ColumnControl", __uuidof(Optics::IColumnControl), 5);
    EXPECT_EQ(FailureOf([&] { column.SetMode(std::make_shared<OrreryTest::ForeignColumnMode>()); }),
              "Internal error: pColumnMode parameter is not obtained from this object");
    // A null pointer gives the same text as a foreign object: both fail the check that the mode is
    // one of this plugin's own.
    EXPECT_EQ(FailureOf([&] { column.SetMode(nullptr); }), "Internal error: pColumnMode parameter is not obtained from this object");
    EXPECT_EQ(Calls("ColumnControl", __uuidof(Optics::IColumnControl), 5), before);
}

TEST_F(ColumnDevicesFixture, ColumnModeSettersLogAndCheckBeforeTheServer)
{
    auto mode = Column().GetMode();
    const Server::Method darkField{"ColumnMode", __uuidof(Optics::IColumnMode), 4};
    mode->SetDarkFieldMode(DarkFieldMode::AcDarkFieldDynamic);
    EXPECT_EQ(mode->GetDarkFieldMode(), DarkFieldMode::AcDarkFieldDynamic);
    // The getter above must not add to this count, which belongs to the setter's member alone.
    EXPECT_EQ(Server::CallCount(darkField), 1);
    // The text names the target type first and the source value in brackets. Setters convert from
    // the plugin's enumeration to the server's.
    EXPECT_EQ(FailureOf([&] { mode->SetDarkFieldMode(static_cast<DarkFieldMode>(5)); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Rask4::Com::RaskOpticsLib::enDarkFieldMode>(enum Qyr::Tem::Kelvo::DarkFieldMode(5))");
    EXPECT_EQ(Server::CallCount(darkField), 1) << "the server is not called for a value outside the enumeration";
    EXPECT_EQ(FailureOf([&] { mode->SetProjectorMode(static_cast<ProjectorMode>(2)); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Rask4::Com::RaskOpticsLib::enProjectorMode>(enum Qyr::Tem::Kelvo::ProjectorMode(2))");
    EXPECT_TRUE(LogContains("SetProjectorMode::<lambda_1>::operator ()(mode=?);"));
    EXPECT_TRUE(LogContains("SetDarkFieldMode::<lambda_1>::operator ()(mode=AcDarkFieldDynamic);"));
    Server::Set("ColumnMode.ProbeMode", std::int32_t{2});
    // The opposite direction: for a value read from the server the target is the plugin's
    // enumeration and the source is the server's, so the two names change places in the text.
    EXPECT_EQ(FailureOf([&] { mode->GetProbeMode(); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::ProbeMode>(enum Qyr::Tem::Rask4::Com::RaskOpticsLib::enProbeMode(2))");
    Server::DropInterface("ColumnMode", __uuidof(Optics::IColumnMode));
    // The value 9 is invalid as well, but the missing interface is reported: the interface is
    // looked up before the value is converted.
    EXPECT_EQ(FailureOf([&] { mode->SetDarkFieldMode(static_cast<DarkFieldMode>(9)); }), "Not Supported");
    EXPECT_EQ(ValueToString(IlluminationProbeSubMode::NormalAngle), "NormalAngle");
    EXPECT_EQ(ValueToString(IlluminationFreeSubMode::C2Off), "C2Off");
    EXPECT_EQ(ValueToString(ZoomMode::On), "On");
}

TEST_F(ColumnDevicesFixture, FringeFreeComesFromTheFeatureQueryElseFromTheRegistry)
{
    // While the feature interface exists, its answer counts and the registry is not consulted; the
    // missing log line proves the second part.
    Server::Set("Column.FringeFree", std::int32_t{-1});
    EXPECT_TRUE(Column().HasFringeFreeIllumination());
    EXPECT_FALSE(LogContains("Using registry fallback"));
    // From here on the feature query is not available, so the rows below go through the registry
    // fallback.
    Server::DropInterface("ColumnControl", __uuidof(Optics::IColumnFeatures));
    // expected is the answer of the column, and warning says whether the log must carry the line
    // about the unavailable value.
    struct Row {
        const char* name;
        std::function<void(HKEY)> value;   // null: no key at all
        bool expected;
        bool warning;
    };
    // Makes a writer for a text value. The size is strlen without the terminating NUL, so reading
    // must not depend on one being stored.
    auto text = [](const char* t) {
        return [t](HKEY key) { RegSetValueExA(key, "FringeFree", 0, REG_SZ, reinterpret_cast<const BYTE*>(t), static_cast<DWORD>(strlen(t))); };
    };
    // A readable text other than true, such as "1", means false and gives no warning. A value of
    // another type or a missing value means false with a warning. A missing key gives false
    // without one.
    const Row rows[] = {
        {"TRUE", text("TRUE"), true, false},
        {"1", text("1"), false, false},
        {"a DWORD", [](HKEY key) { DWORD one = 1; RegSetValueExA(key, "FringeFree", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4); }, false, true},
        {"missing value", [](HKEY) {}, false, true},
        {"missing key", nullptr, false, false},
    };
    const char* path = "SOFTWARE\\Wow6432Node\\Qyr\\Configuration";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what the previous row wrote; otherwise the rows "missing value" and "missing
        // key" would find an older value.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Qyr\\Configuration");
        // An empty function stands for the row without a key. The row "missing value" has a
        // function that does nothing, so there the key exists but is empty.
        if (row.value) {
            RegistryKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, path, nullptr, 0, KEY_ALL_ACCESS, nullptr);
            row.value(key.Handle());
        }
        // Logging is reset and pointed at the test's log file again before the count is taken, so
        // the lines of this row end up where they are searched for.
        Logging::ResetConfiguration();
        Logging::SetLogFile(std::wstring(m_logFile.begin(), m_logFile.end()));
        const std::size_t infoBefore = CountLog("Using registry fallback to determine if FringeFreeIllumination is supported.");
        EXPECT_EQ(Column().HasFringeFreeIllumination(), row.expected);
        EXPECT_EQ(CountLog("Using registry fallback to determine if FringeFreeIllumination is supported."), infoBefore + 1);
        // The expected ending depends on the row: a DWORD is reported as not being a string, the
        // other cases as a failed registry operation. In rows without a warning the same search
        // must find nothing.
        EXPECT_EQ(LogContains(std::string("FringeFree key not available in registry, return false by default. Error message: ") +
                              (std::string(row.name) == "a DWORD" ? "Registry value is not a string" : "Registry operation failed: ")),
                  row.warning);
        // The search for the warning covers the whole file, so the log is emptied after each row;
        // a warning from one row would otherwise be found in the next.
        std::ofstream(m_logFile, std::ios::trunc);
    }
}

// ---- blankers and beam stopper ----------------------------------------------------------------

TEST_F(ColumnDevicesFixture, TheHardwareBlankerDependsOnTheCondenserSystemAndEmptyAnswersAreAskedAgain)
{
    IBlankerShutter& shutter = Column().GetBlankerShutter();
    const Server::Method hardwareGetter{"BlankerShutter", __uuidof(Optics::IGunBlanker), 4};
    // With condenser system 1 the hardware blanker is ruled out by the configuration alone, and
    // the server's getter is not called.
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{1});
    EXPECT_FALSE(shutter.IsGunHardwareBlankerSupported());
    EXPECT_EQ(FailureOf([&] { shutter.GetGunHardwareBlanker(); }), "Not Supported");
    EXPECT_EQ(Server::CallCount(hardwareGetter), 0);
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{0});
    Server::Set("Blanker.HardwarePresent", std::int32_t{0});
    EXPECT_FALSE(shutter.IsGunHardwareBlankerSupported());
    EXPECT_FALSE(shutter.IsGunHardwareBlankerSupported());
    // Two questions, two calls: that there is no blanker is not remembered, so one that appears
    // later will be found.
    EXPECT_EQ(Server::CallCount(hardwareGetter), 2) << "an empty answer is asked again";
    Server::Set("Blanker.HardwarePresent", std::int32_t{-1});
    IBlanker& hardware = shutter.GetGunHardwareBlanker();
    EXPECT_EQ(&hardware, &shutter.GetGunHardwareBlanker());
    // Only one more call for two requests, 2 + 1 = 3: once the server has handed out a blanker,
    // the object is kept.
    EXPECT_EQ(Server::CallCount(hardwareGetter), 3);
    // For the blanked state any non-zero value counts, so -1 and 1 both mean blanked.
    for (std::int32_t value : {-1, 1}) {
        Server::Set("Blanker.Hardware", value);
        EXPECT_TRUE(hardware.IsBeamBlanked()) << value << " is a blanked beam";
    }
    Server::Set("Blanker.Hardware", std::int32_t{0});
    EXPECT_FALSE(hardware.IsBeamBlanked());
    shutter.SetSoftwareShutterControlOnly(true);
    // True is written as -1, the COM true value, and not as 1.
    EXPECT_EQ(Server::GetInt("BlankerShutter.SoftwareShutterControlOnly"), -1);
    EXPECT_TRUE(shutter.GetSoftwareShutterControlOnly());
    // Reading this flag is stricter than reading the blanked state: 1 is not true here.
    Server::Set("BlankerShutter.SoftwareShutterControlOnly", std::int32_t{1});
    EXPECT_FALSE(shutter.GetSoftwareShutterControlOnly()) << "only -1 is true";
    // Dropping the interface after the blanker has been made changes nothing, because the kept
    // object answers the question without another look at the server.
    Server::DropInterface("BlankerShutter", __uuidof(Optics::IGunBlanker));
    EXPECT_TRUE(shutter.IsGunHardwareBlankerSupported()) << "a made blanker stays";
}

TEST_F(ColumnDevicesFixture, TheBeamStopperMovesOverTheClockAndChecksItsStates)
{
    IBeamStopper& stopper = Column().GetBeamStopper();
    EXPECT_TRUE(Column().IsBeamStopperSupported());
    // The call returns only when the stopper has arrived: the state read directly after it is
    // already halfway.
    stopper.InsertHalfway();
    EXPECT_EQ(stopper.GetState(), BeamStopperHalfway);
    // The Begin form returns during the movement, so Moving can still be read; the wait that
    // follows takes it to its end.
    stopper.BeginRetraction();
    EXPECT_EQ(stopper.GetState(), BeamStopperMoving);
    stopper.WaitRetraction();
    EXPECT_EQ(stopper.GetState(), BeamStopperRetracted);
    EXPECT_EQ(Calls("BeamStopper", __uuidof(Optics::IBeamStopper), 5), 1) << "halfway is the server's fifth member";
    EXPECT_EQ(Calls("BeamStopper", __uuidof(Optics::IBeamStopper), 7), 1);
    EXPECT_EQ(Calls("BeamStopper", __uuidof(Optics::IBeamStopper), 10), 1);
    // Two raw states outside the enumeration, one of them negative. Both must fail with the number
    // in the text and not be passed on as an unnamed state.
    for (std::int32_t state : {5, -1}) {
        Server::Set("BeamStopper.State", state);
        EXPECT_EQ(FailureOf([&] { stopper.GetState(); }),
                  "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::BeamStopperState>(enum "
                  "Qyr::Tem::Rask4::Com::RaskOpticsLib::enBeamStopperState(" + std::to_string(state) + "))");
    }
    // Availability accepts any non-zero value, so 1 is enough.
    Server::Set("BeamStopper.Available", std::int32_t{1});
    EXPECT_TRUE(stopper.IsAvailable());
    // The stopper does not check availability itself before inserting: the refusal is the
    // server's, as the source in the text shows.
    Server::Set("BeamStopper.Available", std::int32_t{0});
    EXPECT_EQ(FailureOf([&] { stopper.Insert(); }), "HRESULT 80004005: Unspecified error: The beam stopper is not available.\nSource: InstrumentServer");
    // On the stopper a missing interface makes even the question fail, while the column's
    // IsBeamStopperSupported answers false in that case.
    Server::DropInterface("BeamStopper", __uuidof(Optics::IBeamStopper));
    EXPECT_EQ(FailureOf([&] { stopper.IsAvailable(); }), "Not Supported");
}

// ---- apertures and mechanisms -------------------------------------------------------------------

TEST_F(ColumnDevicesFixture, AperturesReportTheirValuesAndTheirLimits)
{
    IApertureCollection& apertures = C2().GetApertures();
    // The mechanism keeps one aperture collection, so references into it stay valid between the
    // calls below.
    EXPECT_EQ(&apertures, &C2().GetApertures());
    ASSERT_EQ(apertures.Count(), 4u);
    // Exact equality on purpose. The diameter is scaled by multiplying: 100 * 1e-6 is
    // 9.999999999999999e-05 in double arithmetic, while dividing 100 by 1e6 gives 0.0001. Changing
    // the arithmetic would change the last digit and fail here.
    EXPECT_EQ(apertures[1].GetDiameter(), std::optional<double>(100 * 1e-6));
    EXPECT_EQ(*apertures[1].GetDiameter(), 9.999999999999999e-05);
    EXPECT_EQ(apertures[0].GetDiameter(), std::optional<double>(0.00015));
    EXPECT_EQ(apertures[3].GetDiameter(), std::nullopt) << "0x8004FFFC: no diameter";
    EXPECT_EQ(apertures[3].GetType(), ApertureTypeFaradayCup);
    EXPECT_EQ(apertures[2].GetName(), L"C2 50");
    // There are four apertures, so index 4 is the first invalid one.
    EXPECT_EQ(FailureOf([&] { apertures[4]; }), "invalid vector<T> subscript");
    // The two components differ in size and sign, so a swap would show when they are read back.
    apertures[1].SetOffset({1.5e-6, -2e-6});
    EXPECT_EQ(apertures[1].GetOffset().x, 1.5e-6);
    EXPECT_EQ(apertures[1].GetOffset().y, -2e-6);
    EXPECT_EQ(apertures[0].GetOffset().x, 0.0) << "offsets are kept per aperture";
    EXPECT_EQ(apertures[2].GetReferencePosition().x, 2e-6);
    // In the key, the first number selects the mechanism and the second the aperture; C2 is
    // mechanism 1. The value 6 is outside the enumeration of types.
    Server::Set("Apertures.1.1.Type", std::int32_t{6});
    EXPECT_EQ(FailureOf([&] { apertures[1].GetType(); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::ApertureType>(enum Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::enApertureType(6))");
    // A diameter read failing otherwise is an error; a null aperture is "Not Supported".
    Server::FailMethod({"Aperture", __uuidof(ApertureLib::IAperture), 3}, E_FAIL, L"no reading");
    // Only the status for "no diameter" becomes an empty optional. Any other failure must throw,
    // so a failed reading is not taken for an aperture without a diameter.
    EXPECT_EQ(FailureOf([&] { apertures[0].GetDiameter(); }), "HRESULT 80004005: Unspecified error: no reading");
    EXPECT_EQ(FailureOf([] { Base::Aperture(nullptr).GetName(); }), "Not Supported");
    // A vector property the server hands out as a null object fails with its own text, for the
    // reads and for the offset's read-modify-write, and the offset stays.
    for (int getter : {4, 6}) {
        // Position 4 is the getter of the offset and position 6 that of the reference position.
        SCOPED_TRACE(getter);
        Server::HandOutNull({"Aperture", __uuidof(ApertureLib::IAperture), getter});
        const auto read = [&] { getter == 4 ? (void)apertures[1].GetOffset() : (void)apertures[1].GetReferencePosition(); };
        EXPECT_EQ(FailureOf(read), "The server handed out no vector object");
        if (getter == 4) {
            // Setting the offset first fetches the server's vector object, so a null there stops
            // the write before anything is stored.
            EXPECT_EQ(FailureOf([&] { apertures[1].SetOffset({1e-6, 1e-6}); }), "The server handed out no vector object");
        }
        // Clears the null answer for the next round. It also takes the server's values back to
        // their defaults, including the offset set earlier in this test.
        Server::Reset();
    }
    EXPECT_EQ(apertures[1].GetOffset().x, 0.0) << "the reset's default";
    int visited = 0;
    for (IAperture& aperture : apertures) {
        (void)aperture;
        ++visited;
    }
    EXPECT_EQ(visited, 4);
}

TEST_F(ColumnDevicesFixture, MechanismEnumerationLimits)
{
    IApertureMechanism& c2 = C2();
    struct Row {
        const char* field;
        std::int32_t value;
        std::function<void()> read;
        const char* names;
    };
    // Each value lies outside its enumeration. names is only the tail of the expected text; the
    // common beginning is added in the loop.
    const Row rows[] = {
        {"Id", 6, [&] { c2.GetId(); }, "EApertureMechanism>(enum Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::enApertureMechanism(6))"},
        {"Type", 3, [&] { c2.GetType(); }, "ApertureMechanismType>(enum Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::enApertureMechanismType(3))"},
        {"State", 8, [&] { c2.GetState(); }, "ApertureMechanismState>(enum Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::enApertureMechanismState(8))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        // The invalid value is not taken back afterwards. That does no harm, since each row reads
        // only the field it has set.
        Server::Set(std::string("Apertures.1.") + row.field, row.value);
        EXPECT_EQ(FailureOf(row.read), std::string("bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::") + row.names);
    }
}

TEST_F(ColumnDevicesFixture, TheC2MechanismMovesAndItsSubscribersHearEveryState)
{
    IApertureMechanism& c2 = C2();
    std::mutex mutex;
    // Two independent subscribers on the same mechanism; both must receive the complete sequence
    // in the same order.
    std::vector<ApertureMechanismState> first, second;
    Subscription a = c2.SubscribeStateChanged([&](ApertureMechanismState s) {
        std::lock_guard lock(mutex);
        first.push_back(s);
    });
    Subscription b = c2.SubscribeStateChanged([&](ApertureMechanismState s) {
        std::lock_guard lock(mutex);
        second.push_back(s);
    });
    EXPECT_TRUE(c2.IsRetractable());
    EXPECT_FALSE(c2.IsBlocked());
    // Retract returns before the movement ends, so the test polls the state. It must see Retracted
    // before calling Insert, or the second movement could cut the first one short and change the
    // sequence.
    c2.Retract();
    ASSERT_TRUE(Eventually([&] { return c2.GetState() == ApertureMechanismRetracted; }));
    c2.Insert();
    ASSERT_TRUE(Eventually([&] { return c2.GetState() == ApertureMechanismInserted; }));
    // The state can be reached before its event has been delivered, so the queue is drained before
    // the lists are compared.
    Server::DrainEvents();
    {
        std::lock_guard lock(mutex);
        // Each movement reports two states, its beginning and its end, which makes four for a
        // retraction followed by an insertion.
        const std::vector<ApertureMechanismState> expected{ApertureMechanismRetracting, ApertureMechanismRetracted, ApertureMechanismInserting,
                                                           ApertureMechanismInserted};
        EXPECT_EQ(first, expected);
        EXPECT_EQ(second, expected);
    }
    // Selecting: another aperture of this mechanism is taken, one of another mechanism refused.
    IApertureCollection& apertures = c2.GetApertures();
    c2.SelectAperture(apertures[2]);
    EXPECT_EQ(c2.GetSelectedAperture()->GetName(), L"C2 50");
    // Each request gives a new object for the selected aperture, so callers must not compare
    // apertures by address.
    EXPECT_NE(c2.GetSelectedAperture(), c2.GetSelectedAperture());
    IApertureMechanism& c1 = Column().GetApertureMechanismCollection()[0];
    // The aperture is a genuine one but belongs to C1; the server finds that out and refuses.
    EXPECT_EQ(FailureOf([&] { c2.SelectAperture(c1.GetApertures()[0]); }),
              "HRESULT 80070057: The parameter is incorrect.: The aperture belongs to another aperture mechanism.\nSource: InstrumentServer");
    // An implementation of the interface that does not come from this plugin. It has no server
    // object behind it, so it is refused with "Not Supported" and not with a server error.
    struct Foreign final : IAperture {
        std::wstring GetName() override { return L"foreign"; }
        ApertureType GetType() override { return ApertureTypeCircular; }
        Types::Vector2<double> GetOffset() override { return {}; }
        void SetOffset(Types::Vector2<double>) override {}
        Types::Vector2<double> GetReferencePosition() override { return {}; }
        std::optional<double> GetDiameter() override { return 1e-4; }
    } foreign;
    EXPECT_EQ(FailureOf([&] { c2.SelectAperture(foreign); }), "Not Supported");
    // With -1 as the selection no aperture is selected. The getter still gives an object, and its
    // first use fails like the aperture made from a null pointer in the test above.
    Server::Set("Apertures.1.Selected", std::int32_t{-1});
    EXPECT_EQ(FailureOf([&] { c2.GetSelectedAperture()->GetName(); }), "Not Supported");
}

TEST_F(ColumnDevicesFixture, MechanismEventsFromTheServerThread)
{
    IApertureMechanism& c2 = C2();
    std::atomic<int> firstCalls{0}, lastCalls{0};
    std::vector<ApertureMechanismState> states;
    std::mutex mutex;
    // A plain bool is enough, because it is changed only after the events have been drained, when
    // no handler is running.
    bool throwing = false;
    Subscription a = c2.SubscribeStateChanged([&](ApertureMechanismState s) {
        ++firstCalls;
        std::lock_guard lock(mutex);
        states.push_back(s);
    });
    // Subscribed between the two counting handlers, so a throw from here shows which of them still
    // gets called.
    Subscription b = c2.SubscribeStateChanged([&](ApertureMechanismState) {
        if (throwing)
            throw std::runtime_error("subscriber failed");
    });
    Subscription c = c2.SubscribeStateChanged([&](ApertureMechanismState) { ++lastCalls; });
    // The arguments are the mechanism, the position of the event in its interface and the value.
    // Value 3 arrives as Inserting.
    Server::FireApertureMechanismEvent(1, 1, 3);
    Server::DrainEvents();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(lastCalls, 1);
    EXPECT_EQ(states, (std::vector<ApertureMechanismState>{ApertureMechanismInserting}));
    EXPECT_TRUE(LogContains("(value=3);"));
    // 8 is no known state. The raw value is logged first, then the conversion fails and is logged
    // as an error; no subscriber is called, and the failure does not disturb later events.
    Server::FireApertureMechanismEvent(1, 1, 8);
    Server::DrainEvents();
    EXPECT_EQ(firstCalls, 1) << "state 8 reaches nobody";
    EXPECT_TRUE(LogContains("(value=8);"));
    EXPECT_TRUE(LogContains("Error occured in StateChanged . Details: bad_enum_cast: enum_cast<"));
    throwing = true;
    Server::FireApertureMechanismEvent(1, 1, 1);
    Server::DrainEvents();
    // Handlers run in the order of their subscription: the first is called and reaches 2, the
    // second throws, and the third stays at 1. The exception is caught and logged once, and does
    // not travel back to the server.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(lastCalls, 1) << "a throwing subscriber ends that emission";
    EXPECT_EQ(CountLog("Error occured in StateChanged . Details: subscriber failed"), 1u);
    // The mechanism uses only the event at position 1; the others must be accepted and ignored.
    for (int position : {2, 3, 4})
        Server::FireApertureMechanismEvent(1, position, 5);
    Server::DrainEvents();
    EXPECT_EQ(firstCalls, 2) << "the unused events reach nobody";
}

TEST_F(ColumnDevicesFixture, MechanismsDestroyedWhileEventsFireOrWithAFailingUnadviseGetNothing)
{
    // The fixture's own instrument goes first, so its sinks are not part of the baseline that is
    // compared at the end.
    m_instrument.reset();
    const int advisedBefore = Server::AdvisedSinkCount();   // sinks earlier tests could not reach to unadvise
    m_instrument = Instrument::GetInstance();
    std::atomic<int> calls{0};
    for (int round = 0; round < 10; ++round) {
        // A second pointer to the instrument. The fixture's pointer is dropped first, and this one
        // makes the final release happen at a known point, right after the events have been fired.
        auto instrument = Instrument::GetInstance();
        auto subscription = C2().SubscribeStateChanged([&](ApertureMechanismState) { ++calls; });
        // Twenty events alternate between states 5 and 1. How many arrive before the mechanism
        // goes depends on timing, so their number is not checked.
        for (int i = 0; i < 20; ++i)
            Server::FireApertureMechanismEvent(1, 1, i % 2 ? 1 : 5);
        m_instrument.reset();
        instrument.reset();   // the mechanism goes while events are on their way
        m_instrument = Instrument::GetInstance();
    }
    Server::DrainEvents();
    m_instrument.reset();
    Server::DrainEvents();
    // After ten rounds of building and releasing, no sink may be left over: each mechanism has to
    // unadvise its own even while events are pending.
    EXPECT_EQ(Server::AdvisedSinkCount(), advisedBefore);
    // A failing Unadvise: the connection point keeps calling a sink whose mechanism is gone.
    Server::FailUnadvise(__uuidof(ApertureLib::IApertureMechanismEvents));
    // The failure of Unadvise is arranged before this instrument is built, so it is in force when
    // its mechanisms are released.
    m_instrument = Instrument::GetInstance();
    calls = 0;
    C2().SubscribeStateChanged([&](ApertureMechanismState) { ++calls; });
    m_instrument.reset();
    // Fired after the instrument has been released. The sink the server still calls must not reach
    // into the mechanism that is gone.
    Server::FireApertureMechanismEvent(1, 1, 1);
    Server::DrainEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(ColumnDevicesFixture, AMechanismWhoseConnectionPointIsMissingFailsTheCollection)
{
    // The container interface exists but gives no connection point for the events. This has its
    // own text, different from the case below, where the container itself is missing.
    Server::AnswerWithoutConnectionPoint("ApertureMechanism");
    EXPECT_EQ(FailureOf([&] { Column().GetApertureMechanismCollection(); }), "Event interface not supported");
    Server::Reset();
    // A fresh instrument for the second case, so neither the first failure nor anything cached
    // from it has an influence.
    m_instrument.reset();
    m_instrument = Instrument::GetInstance();
    Server::DropInterface("ApertureMechanism", __uuidof(IConnectionPointContainer));
    EXPECT_EQ(FailureOf([&] { Column().GetApertureMechanismCollection(); }), "HRESULT 80004002: No such interface supported");
    Server::Reset();
    // Asked on the same column after the reset, without a new instrument: a failed build leaves
    // nothing behind that would block the next one.
    EXPECT_EQ(Column().GetApertureMechanismCollection().Count(), 3u) << "a failed build is tried again";
}

// ---- registry toolkit -------------------------------------------------------------------------

TEST_F(ColumnDevicesFixture, RegistryWritersAndReaders)
{
    // Creates the key if it does not exist, unlike OpenRegistryKey at the end of this test, which
    // throws for a missing key.
    RegistryKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qyr\\ToolkitTest", nullptr, 0, KEY_ALL_ACCESS, nullptr);
    RegistryValue value(key, "Number");
    // One number and the three texts made from it: the one WriteDouble stores, the compact
    // calibration form and the fixed form.
    struct Row {
        double value;
        const char* general;
        const char* calibration;
        const char* fixed;
    };
    // The general form has six significant digits, so 1234567 becomes 1.23457e+06 and loses the
    // last digit. The calibration form keeps it and writes exponents without plus sign or leading
    // zero, as in 1e-7. The fixed form has six decimals, so 1e-7 is stored as 0.000000.
    const Row rows[] = {
        {0.5, "0.5", "0.5", "0.500000"},
        {1234567, "1.23457e+06", "1234567", "1234567.000000"},
        {1e-7, "1e-07", "1e-7", "0.000000"},
        {0.000012345, "1.2345e-05", "1.2345e-5", "0.000012"},
        {1.25e-07, "1.25e-07", "1.25e-7", "0.000000"},
        {2e20, "2e+20", "2e20", "200000000000000000000.000000"},
        {-3.5e-05, "-3.5e-05", "-3.5e-5", "-0.000035"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.general);
        value.WriteDouble(row.value);
        EXPECT_EQ(ReadRegistryString(value), row.general);
        EXPECT_EQ(FormatCalibrationDouble(row.value), row.calibration);
        value.WriteFixed(row.value);
        EXPECT_EQ(ReadRegistryString(value), row.fixed);
        value.WriteString(FormatCalibrationDouble(row.value));
        // The number read back is compared with the calibration text and not with the original,
        // since the text may hold fewer digits than the double.
        EXPECT_EQ(value.ReadDoubleStrict(), std::stod(row.calibration));
    }
    // A subnormal keeps its value through the compact form (no scaling through 10^324).
    const double subnormal = 4.9406564584124654e-324;
    EXPECT_EQ(FormatCalibrationDouble(subnormal), "4.94065645841247e-324");
    // The smallest subnormal has to survive the way through text; an intermediate scaling by a
    // power of ten outside the range of double would lose it.
    EXPECT_EQ(std::strtod(FormatCalibrationDouble(subnormal).c_str(), nullptr), subnormal);
    // Fifteen significant digits, so this text is shorter than what an exact return to the double
    // would need.
    EXPECT_EQ(FormatCalibrationDouble(1.0 / 3), "0.333333333333333");
    // Lenient against strict, with and without a trailing NUL, and an empty value.
    struct Text {
        // A std::string with an explicit length, so that a trailing NUL counts as part of the
        // stored bytes.
        std::string bytes;
        bool lenientBool;
        double lenientDouble;
        const char* strict;   // the failure text, or null
    };
    // The lenient readers never throw: unreadable text gives false or 0. "1" is false as a boolean
    // but 1 as a number. The strict reader fails for the same texts and tells an invalid one from
    // one out of range, such as 1e999.
    const Text texts[] = {
        {"TRUE", true, 0, "invalid stod argument"},
        {std::string("true\0", 5), true, 0, "invalid stod argument"},
        {"1", false, 1, nullptr},
        {std::string("2.5\0", 4), false, 2.5, nullptr},
        {"", false, 0, "invalid stod argument"},
        {"1e999", false, 0, "stod argument out of range"},
        {"\xC4rger", false, 0, "invalid stod argument"},
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.bytes);
        // Written through the system call and not through RegistryValue, so that exactly these
        // bytes are stored, with or without the NUL.
        RegSetValueExA(key.Handle(), "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.bytes.data()), static_cast<DWORD>(text.bytes.size()));
        RegistryValue read(key, "Text");
        EXPECT_EQ(read.ReadBool(), text.lenientBool);
        EXPECT_EQ(read.ReadDouble(), text.lenientDouble);
        // Where no failure text is given, the strict reader must agree with the lenient one;
        // otherwise it must throw exactly this text.
        if (text.strict) {
            try {
                read.ReadDoubleStrict();
                // Reached only when nothing was thrown. It records a failure without throwing, so
                // the handler below does not see it.
                ADD_FAILURE() << "no failure";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), text.strict);
            }
        } else {
            EXPECT_EQ(read.ReadDoubleStrict(), text.lenientDouble);
        }
    }
    // A value of size 0 with no data at all must be read as an empty text and not as an error.
    RegSetValueExA(key.Handle(), "Empty", 0, REG_SZ, nullptr, 0);
    EXPECT_EQ(ReadRegistryString(RegistryValue(key, "Empty")), "");
    value.WriteBool(true);
    EXPECT_EQ(ReadRegistryString(value), "true");
    value.WriteInt(-42);
    EXPECT_EQ(value.ReadInt(), -42);
    DWORD type = 0, size = 0;
    // Asks only for type and size, with no buffer for the data. The last write was -42, three
    // characters, so a size of 3 shows that no NUL was stored, and the type shows that numbers are
    // kept as text.
    EXPECT_EQ(RegQueryValueExA(key.Handle(), "Number", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 3u) << "written without a terminating NUL";
    // The registry error with the system's texts of statuses 2 (a missing value) and 5 (a write
    // through a key opened for reading).
    RegistryKey readOnly = OpenRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qyr\\ToolkitTest", 0, KEY_READ);
    const std::pair<std::function<void()>, std::string> errors[] = {
        {[&] { ReadRegistryString(RegistryValue(key, "Missing")); }, "Registry operation failed: The system cannot find the file specified."},
        {[&] { RegistryValue(readOnly, "Number").WriteInt(1); }, "Registry operation failed: Access is denied."},
    };
    for (const auto& [operation, text] : errors) {
        try {
            operation();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            // Compares only the beginning, because the message may go on after the system's text.
            EXPECT_EQ(std::string(e.what()).substr(0, text.size()), text);
        }
    }
    // Opening does not create the key: a missing one is reported as an exception and not as an
    // empty handle.
    EXPECT_THROW(OpenRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qyr\\Missing", 0, KEY_READ), std::runtime_error);
}

} // namespace ColumnDevicesTests

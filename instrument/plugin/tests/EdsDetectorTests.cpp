// The X-ray (EDS) detector on the simulated server: the interface versions each operation uses,
// the lists, values and companions, the detector collection, the acquisition task with its stop
// criterion, refusals, failures and events, the contexts with their collection and segment
// contexts, the segments, and real acquisitions whose spectra reach the contexts' outputs.
#include "PluginTestSupport.h"

#include "Base/EdsTask.h"
#include "Base/Instrument.h"
#include "Kelvo/Eds.h"
#include "Kelvo/Scan.h"

#include <InstrumentServer/Eds.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/MultiThreadedApartment.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>
#include <RaskAcquisitionEdxLib/IEdsDetector3.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorContext2.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorContext3.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorContextCollection.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorSegmentContext.h>
#include <RaskAcquisitionEdxLib/IEdsShutter.h>
#include <RaskAcquisitionEdxLib/IEdxTask.h>
#include <RaskAcquisitionEdxLib/IEdxTaskEvents.h>
#include <chromaline/Chromaline.h>
#include <conduvia/EdxQuantification.h>
#include <flumen/Flumen.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace EdsDetectorTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace EdxLib = Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib;

using OrreryTest::TextOf;

// Takes the version as 1, 2 or 3 and looks it up at version - 1, so DetectorVersion(3) gives the
// id of IEdsDetector3. There is no range check: 0, the table's mark for "no contexts", must not be
// passed here.
const IID& DetectorVersion(int version)
{
    // Static, because the caller receives a reference into this array.
    static const IID versions[] = {__uuidof(EdxLib::IEdsDetector), __uuidof(EdxLib::IEdsDetector2), __uuidof(EdxLib::IEdsDetector3)};
    return versions[version - 1];
}

// Counts server calls by interface id and method position together, so position 26 of version 2
// and position 26 of version 3 are separate counters. That is how the tests tell which version an
// operation went through.
int Calls(const IID& iid, int position) { return Server::CallCount({"EdsDetector", iid, position}); }

// Gives each test a simulated server with the beam on the specimen, an instrument over it and
// simulated time. Tests change the server through the Server functions and then look at the
// wrapper objects reached from the instrument.
class EdsFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        // Set after the base SetUp. A test that calls Server::Reset and then needs the beam has to
        // set this again, as the version test and the refusal test do.
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});   // the beam reaches the specimen
        m_instrument = Base::Instrument::GetInstance();
    }
    void TearDown() override
    {
        // The instrument goes before the base fixture is torn down, so its objects are released
        // while the server side is still there.
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    // A new instrument over the server as it is now (the detector root builds its collections once).
    void Renew()
    {
        // The old instrument is let go before the next one is asked for. References taken earlier
        // from Collection() or Detector() belong to the old one and must be taken again after
        // Renew.
        m_instrument.reset();
        m_instrument = Base::Instrument::GetInstance();
    }
    IEdsDetectorCollection& Collection()
    {
        // A null pointer is turned into an exception, so a test without a collection fails with a
        // readable message instead of dereferencing null.
        IEdsDetectorCollection* eds = m_instrument->GetDetectors().GetEdsDetectors();
        if (!eds)
            throw std::logic_error("no EDS collection");
        return *eds;
    }
    // The first entry; on an empty collection the index throws, as the collection test shows for
    // an index past the end.
    IEdsDetector& Detector() { return Collection()[0]; }
    // Inserted, cold and with its shutter open, in simulated time.
    void Ready(IEdsDetector& detector)
    {
        detector.Insert();
        detector.GetTemperatureControl()->GotoOperationalTemperature();
        detector.GetShutterControl()->Open();
        // Leaves insertion, cooling and the shutter time to finish. Start refuses a detector that
        // is not inserted or not cold, and a closed shutter gives an empty spectrum, so the rate
        // and acquisition tests depend on all three.
        Qyr::Clock::SleepFor(std::chrono::seconds(10));
    }
    // Declared before the instrument, so simulated time is in force before the instrument is made
    // and until after it is gone.
    Qyr::Clock::ScopedSimulatedTime m_time;
    std::shared_ptr<Base::Instrument> m_instrument;
};

// ---- versions ---------------------------------------------------------------------------------------

TEST_F(EdsFixture, EachOperationUsesItsVersionOrder)
{
    struct Row {
        int versions;     // offered: bit 0 version 1, bit 1 version 2, bit 2 version 3
        int common;       // the version the common operations use (2, 3, 1)
        int contexts;     // the version contexts and companions come from (3, 2), 0 for none
    };
    // All seven non-empty combinations of the three bits. For example 5 is versions 1 and 3: the
    // common order 2, 3, 1 finds no version 2 and settles on 3. With 6, versions 2 and 3, the
    // common operations use 2 while contexts come from 3.
    const Row rows[] = {{1, 1, 0}, {2, 2, 2}, {4, 3, 3}, {3, 2, 2}, {5, 3, 3}, {6, 2, 3}, {7, 2, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE("versions " + std::to_string(row.versions));
        // Each row starts from zeroed call counts; without this the expected counts of 1 would add
        // up over rows that share a version. The reset also undoes the valve setting, hence the
        // next line.
        Server::Reset();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::SetEdsDetectors({{L"EDS", true, row.versions, false}});
        Renew();
        IEdsDetector& detector = Detector();
        EXPECT_EQ(detector.Name(), L"EDS");
        // Exactly one call in all, so building the collection must not have read the name through
        // this version as well.
        EXPECT_EQ(Calls(DetectorVersion(row.common), 1), 1);
        EXPECT_EQ(detector.GetBinCounts(), (std::vector<std::int32_t>{1024, 2048, 4096}));
        EXPECT_EQ(Calls(DetectorVersion(row.common), 16), 1);
        (void)detector.CreateTask();
        EXPECT_EQ(Calls(DetectorVersion(row.common), 23), 1);
        EXPECT_EQ(detector.IsContextSupported(), row.contexts != 0);
        EXPECT_EQ(detector.IsShutterControlSupported(), row.contexts != 0);
        EXPECT_EQ(detector.IsTemperatureControlSupported(), row.contexts != 0);
        EXPECT_EQ(detector.IsDetectorSegmentSupported(), row.contexts != 0);
        if (row.contexts == 0) {
            // With version 1 alone the calls throw; none of them hands back a null object or a
            // default answer.
            EXPECT_EQ(TextOf([&] { (void)detector.CreateContext(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { (void)detector.IsConnected(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { (void)detector.GetShutterControl(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { (void)detector.GetTemperatureControl(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { (void)detector.GetSegments(); }), "Not Supported");
            // The checks below would call DetectorVersion(row.contexts) with 0, which lies outside
            // its table.
            continue;
        }
        EXPECT_TRUE(detector.CreateContext());
        // Creating a context sits at position 29 in version 3 and 24 in version 2. A sum of 1
        // here, with 1 for the expected version on the next line, proves the other version was not
        // called at all.
        EXPECT_EQ(Calls(DetectorVersion(3), 29) + Calls(DetectorVersion(2), 24), 1);
        EXPECT_EQ(row.contexts == 3 ? Calls(DetectorVersion(3), 29) : Calls(DetectorVersion(2), 24), 1);
        EXPECT_TRUE(detector.IsConnected());
        EXPECT_EQ(Calls(DetectorVersion(row.contexts), 25), 1);
        // The shutter was only asked about above, through IsShutterControlSupported. The count of
        // 1 shows that the support query itself fetches the companion from the server.
        EXPECT_EQ(Calls(DetectorVersion(row.contexts), 26), 1);
        EXPECT_EQ(detector.GetSegments().Count(), 4u);
    }
}

TEST_F(EdsFixture, AnInterfaceVanishingBetweenTheQueryAndTheCallGivesTheDerivativeTexts)
{
    Server::SetEdsDetectors({{L"EDS", true, 4, false}});   // version 3 alone
    Renew();
    IEdsDetector& detector = Detector();
    // Made while version 3 still answers, because the second half of the test needs a living
    // context.
    auto context = detector.CreateContext();
    // One more query for version 3 succeeds and the next fails. The support check uses up the good
    // one, so the failure falls on the query made for the call itself, which has its own text
    // instead of "Not Supported".
    Server::DropInterfaceAfter("EdsDetector", __uuidof(EdxLib::IEdsDetector3), 1);   // the support query still sees it
    EXPECT_EQ(TextOf([&] { (void)detector.CreateContext(); }), "Unsupported or Unknown EdsDetector derivative");
    // Version 2 of the context is removed outright so that it cannot stand in for version 3, which
    // again answers just one more query: the one of the support check.
    Server::DropInterface("EdsDetectorContext", __uuidof(EdxLib::IEdsDetectorContext2));
    Server::DropInterfaceAfter("EdsDetectorContext", __uuidof(EdxLib::IEdsDetectorContext3), 1);
    EXPECT_EQ(TextOf([&] { (void)context->GetSegmentContexts(); }), "Detector Segment Context Not Supported");
}

// ---- lists, values and companions ---------------------------------------------------------------------

TEST_F(EdsFixture, ListsAreCheckedForShapeAndTypeAndReadFromTheirFirstElement)
{
    IEdsDetector& detector = Detector();
    EXPECT_EQ(detector.GetShapingTimes(), (std::vector<double>{1e-6, 2e-6, 4e-6, 8e-6}));
    EXPECT_EQ(detector.GetDispersions(), (std::vector<double>{5.0, 10.0, 20.0}));
    struct Row {
        const char* name;
        Server::EdsListForm form;
        std::string failure;   // empty: the lists are read
        bool empty;
    };
    // The form's fields are null or not, number of dimensions, lower bound and element type;
    // VT_EMPTY leaves the element type as it is. With lower bound 1 the same three values are
    // expected, so a reader that assumed index 0 would fail that row.
    const Row rows[] = {
        {"null", {true, 1, 0, VT_EMPTY}, "", true},
        {"two dimensions", {false, 2, 0, VT_EMPTY}, "SafeArray dimension mismatch", false},
        {"lower bound 1", {false, 1, 1, VT_EMPTY}, "", false},
        {"another element type", {false, 1, 0, VT_R4}, "SafeArray element type mismatch", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Server::SetEdsListForm(row.form);
        if (!row.failure.empty()) {
            // Bin counts are 32-bit integers and the other two lists are doubles. VT_R4 matches
            // neither, so the one row tests the type check of all three.
            EXPECT_EQ(TextOf([&] { (void)detector.GetBinCounts(); }), row.failure);
            EXPECT_EQ(TextOf([&] { (void)detector.GetShapingTimes(); }), row.failure);
            EXPECT_EQ(TextOf([&] { (void)detector.GetDispersions(); }), row.failure);
        } else if (row.empty) {
            // A null array counts as an empty list, not as an error.
            EXPECT_TRUE(detector.GetBinCounts().empty());
            EXPECT_TRUE(detector.GetDispersions().empty());
        } else {
            EXPECT_EQ(detector.GetBinCounts(), (std::vector<std::int32_t>{1024, 2048, 4096}));
            EXPECT_EQ(detector.GetDispersions(), (std::vector<double>{5.0, 10.0, 20.0}));
        }
    }
}

TEST_F(EdsFixture, ValuesPassAsTheServerGivesThem)
{
    IEdsDetector& detector = Detector();
    // The canonical VARIANT_TRUE is -1, so the conversion has to test for non-zero; a comparison
    // with VARIANT_TRUE would give false here.
    EXPECT_TRUE(detector.IsRetractable());   // the server answers 1, not its canonical true
    EXPECT_EQ(detector.GetInsertionState(), DetectorInsertionState::Retracted);
    // No insertion state has the value 5. The conversion throws and names the value instead of
    // passing an unknown enumerator on.
    Server::ReportEdsInsertionState(5);
    EXPECT_NE(TextOf([&] { (void)detector.GetInsertionState(); }).find("Qyr::Tem::Kelvo::Convert: Unable to map value 5"),
              std::string::npos);
    Server::ReportEdsInsertionState(-1);
    // Retracted, no counts; inserted with the shutter open, the rates follow the dead-time model.
    EXPECT_EQ(detector.GetInputCountRate(), 0);
    // With no input, 1 - out / in would divide zero by zero; the fraction is expected to be a
    // plain 0.
    EXPECT_DOUBLE_EQ(detector.GetDeadTimeFraction(), 0.0);
    Ready(detector);
    const double in = detector.GetInputCountRate();
    const double out = detector.GetOutputCountRate();
    EXPECT_EQ(in, 50000);
    // 2e-6 s is twice the shaping time of 1e-6 s. The exponent is -0.1, so about 45,242 of the
    // 50,000 counts per second come out; the tolerance of 1 allows for whole counts.
    EXPECT_NEAR(out, 50000 * std::exp(-50000 * 2e-6), 1);
    // About 0.0952. Rounding the output rate to a whole count shifts the quotient by at most 2e-5,
    // well inside the tolerance.
    EXPECT_NEAR(detector.GetDeadTimeFraction(), 1 - out / in, 1e-4);
    EXPECT_DOUBLE_EQ(detector.GetShapingTime(), 1e-6);
    // No beam: nothing comes in.
    Server::Set("Vacuum.ColumnValves", std::int32_t{1});
    EXPECT_EQ(detector.GetInputCountRate(), 0);
    // The insertion-state signal is never raised.
    int heard = 0;
    // The subscription is held in a variable so that it stays in force through the retraction, a
    // real change of state that could have raised the signal.
    auto subscription = detector.SubscribeInsertionStateChanged([&](DetectorInsertionState) { ++heard; });
    detector.Retract();
    // Waits for events still queued; without it a count of 0 could merely mean that nothing had
    // been delivered yet.
    Server::DrainEvents();
    EXPECT_EQ(heard, 0);
}

// The input rate follows the server's one beam at the specimen: the set 50,000 per second at a
// fresh instrument's beam, half of it at half the beam, none while the source does not emit or
// the beam is blanked.
TEST_F(EdsFixture, TheInputRateFollowsTheBeamAtTheSpecimen)
{
    IEdsDetector& detector = Detector();
    Ready(detector);
    using Setting = std::pair<const char*, Server::Value>;
    struct Row {
        const char* name;
        std::vector<Setting> settings;
        double input;
    };
    // Each expected rate is 50,000 times the ratio of the beam to that of a fresh instrument. The
    // aperture passes beam by its area: (50 / 150)^2 is 1/9, which gives about 5,556 counts per
    // second.
    const std::vector<Row> rows = {
        {"a fresh instrument", {}, 50000},
        {"spot 4 instead of 3", {{"Optics.SpotSizeIndex", std::int32_t{4}}}, 25000},
        {"half the source's brightness", {{"Beam.Brightness", 0.5}}, 25000},
        {"a C2 aperture of 50 um instead of 150", {{"Apertures.1.Selected", std::int32_t{2}}}, 50000.0 / 9},
        {"the filament off", {{"Thermionic.FilamentControlState", std::int32_t{1}}}, 0},
        {"blanked", {{"Column.Blanked", std::int32_t{-1}}}, 0},
        // 75 nA x (2/3)^3 x 0.25 = 5.5556 nA of a field-emission gun in operate: 1/4 of 22.222 nA.
        {"a field-emission gun in operate", {{"Source.Type", std::int32_t{1}}}, 12500},
        {"a field-emission gun out of operate", {{"Source.Type", std::int32_t{1}}, {"Feg.SourceState", std::int32_t{7}}}, 0},
    };
    // Every setting that a row changes must be listed here. One left out would not be restored and
    // would leak into the rows after it.
    const char* const touched[] = {"Optics.SpotSizeIndex", "Beam.Brightness", "Apertures.1.Selected", "Thermionic.FilamentControlState",
                                   "Column.Blanked", "Source.Type", "Feg.SourceState"};
    // The values are read after Ready and before any row runs. Restoring them one by one keeps the
    // detector inserted and cold, which Server::Reset would not: after it the server refuses a
    // start because the detector is not inserted.
    std::map<std::string, Server::Value> fresh;
    for (const char* name : touched)
        fresh[name] = Server::Get(name);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Everything is put back before the row's own settings go in, so that "blanked", for
        // instance, does not inherit the filament that the row before it switched off.
        for (const char* name : touched)
            Server::Set(name, fresh.at(name));
        for (const auto& [name, value] : row.settings)
            Server::Set(name, value);
        // The rates come as whole counts per second.
        EXPECT_NEAR(detector.GetInputCountRate(), row.input, 0.5);
        // The output follows the input through the dead time of twice the 1 us shaping time.
        EXPECT_NEAR(detector.GetOutputCountRate(), row.input * std::exp(-row.input * 2e-6), 0.5);
    }
}

TEST_F(EdsFixture, ACompanionFoundOnceStaysFoundAndVersion2StandsInForAMissingOne)
{
    IEdsDetector& detector = Detector();
    // Version 3 still exists but returns a null shutter at position 26, which is a different case
    // from the interface being absent.
    Server::HandOutNull({"EdsDetector", __uuidof(EdxLib::IEdsDetector3), 26});   // version 3 has no shutter
    ASSERT_TRUE(detector.IsShutterControlSupported());
    EXPECT_EQ(Calls(DetectorVersion(2), 26), 1);   // version 2 gave it
    // From here on a fresh request would fail in both versions, so the support answer and the
    // object below can only come from what the detector kept.
    Server::HandOutNull({"EdsDetector", __uuidof(EdxLib::IEdsDetector2), 26});   // now neither would
    auto shutter = detector.GetShutterControl();
    EXPECT_TRUE(detector.IsShutterControlSupported());
    EXPECT_EQ(detector.GetShutterControl(), shutter);
    // Two calls in total: the fruitless one to version 3 and the successful one to version 2. The
    // later queries added none.
    EXPECT_EQ(Calls(DetectorVersion(3), 26) + Calls(DetectorVersion(2), 26), 2);
    shutter->Open();
    shutter->Open();
    // Only the companion object is kept, not its state: the second Open reaches the server
    // although the shutter was already opened.
    EXPECT_EQ(Server::CallCount({"EdsShutter", __uuidof(EdxLib::IEdsShutter), 2}), 2);
    Server::ReportEdsShutterState(6);
    // rfind with position 0 is a test for a prefix. An unknown shutter state fails with a
    // different text from an unknown insertion state, which reports through Convert.
    EXPECT_EQ(TextOf([&] { (void)shutter->GetState(); }).rfind("bad_enum_cast: enum_cast<", 0), 0u);
}

// Eight threads ask for three companions at the same moment. Every thread must see the same object
// per companion, and the server must be asked just once for each.
TEST_F(EdsFixture, ConcurrentFirstQueriesEndWithOneCompanion)
{
    IEdsDetector& detector = Detector();
    // Holds the threads back until all of them exist, so that their first queries overlap as far
    // as possible.
    std::atomic<bool> go{false};
    // Sized before the threads start and never resized; each thread writes only its own slot, so
    // the vector needs no lock.
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            // Threads 0, 3 and 6 take the temperature control, 1, 4 and 7 the segments, 2 and 5
            // the shutter control.
            switch (i % 3) {
            case 0: seen[i] = detector.GetTemperatureControl().get(); break;
            case 1: seen[i] = &detector.GetSegments(); break;
            default: seen[i] = detector.GetShutterControl().get(); break;
            }
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Slots 0 to 2 hold the first answer for each companion, and every later slot is compared with
    // the one of its kind: slot 7, for example, with slot 1.
    for (std::size_t i = 3; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i % 3]);
    // Equal pointers alone would not rule out a second request whose result was thrown away; the
    // call counts do.
    EXPECT_EQ(Calls(DetectorVersion(3), 26), 1);
    EXPECT_EQ(Calls(DetectorVersion(3), 27), 1);
    EXPECT_EQ(Calls(DetectorVersion(3), 28), 1);
}

// ---- the collection -----------------------------------------------------------------------------------

TEST_F(EdsFixture, TheCollectionKeepsTheFirstEdsDetectorOnly)
{
    Server::SetEdsDetectors({{L"Other", false, 0, false}, {L"EDS 1", true, 7, false}, {L"EDS 2", true, 7, false}});
    Renew();
    ASSERT_EQ(Collection().Count(), 1u);
    EXPECT_EQ(Collection()[0].Name(), L"EDS 1");
    EXPECT_EQ(TextOf([&] { (void)Collection()[1]; }), "invalid vector<T> subscript");

    // With no EDS detector among the entries the collection still exists and is empty.
    Server::SetEdsDetectors({{L"Other", false, 0, false}, {L"", false, 0, true}});
    Renew();
    EXPECT_EQ(Collection().Count(), 0u);

    // Here the server's detector list lacks the collection interface altogether, and that is an
    // error, unlike a list without EDS entries.
    Server::DropInterface("XrayDetectors", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection));
    Renew();
    EXPECT_EQ(TextOf([&] { (void)m_instrument->GetDetectors().GetEdsDetectors(); }), "Not Supported");
}

// ---- the task -------------------------------------------------------------------------------------------

TEST_F(EdsFixture, TheStopCriterionIsWrittenAndReadBack)
{
    auto task = Detector().CreateTask();
    // Written and read differ for None: the time of 3 s is logged but reads back as 0, since
    // without a criterion there is no time to hold.
    struct Row {
        StopCriterionParameters written;
        StopCriterionParameters read;
        std::string logged;
    };
    const Row rows[] = {
        {{StopCriterion::Real, 10.0}, {StopCriterion::Real, 10.0}, "(stopCriterion={ stopCriterion=Real, stopTime=10 });"},
        {{StopCriterion::Live, 10.0}, {StopCriterion::Live, 10.0}, "(stopCriterion={ stopCriterion=Live, stopTime=10 });"},
        {{StopCriterion::None, 3.0}, {StopCriterion::None, 0.0}, "(stopCriterion={ stopCriterion=None, stopTime=3 });"},
        // Outside 0 to 2: logged, nothing sent (the criterion stays None).
        {{static_cast<StopCriterion>(7), 5.0}, {StopCriterion::None, 0.0}, "(stopCriterion={ stopCriterion=?, stopTime=5 });"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logged);
        // The counter runs on over all rows, so each row compares with the value just before its
        // own call.
        const int sets = Server::CallCount({"EdsTask", __uuidof(EdxLib::IEdxTask), 11});
        task->SetStopCriterion(row.written);
        EXPECT_TRUE(LogContains(row.logged));
        // None is sent to the server like Real and Live; only the value 7 makes no call.
        EXPECT_EQ(Server::CallCount({"EdsTask", __uuidof(EdxLib::IEdxTask), 11}), sets + (static_cast<int>(row.written.stopCriterion) == 7 ? 0 : 1));
        const auto read = task->GetStopCriterion();
        EXPECT_EQ(read.stopCriterion, row.read.stopCriterion);
        EXPECT_DOUBLE_EQ(read.stopTime, row.read.stopTime);
    }
    // An object offering both interfaces reads as Real; one offering neither as None.
    task->SetStopCriterion({StopCriterion::Live, 4.0});
    Server::SetEdsCriterionAnswer(Server::EdsCriterionAnswer::Both);
    // The task still holds the Live criterion of 4 s. Real wins because it is recognised first,
    // and the time still comes through as 4.
    EXPECT_EQ(task->GetStopCriterion().stopCriterion, StopCriterion::Real);
    EXPECT_DOUBLE_EQ(task->GetStopCriterion().stopTime, 4.0);
    Server::SetEdsCriterionAnswer(Server::EdsCriterionAnswer::Neither);
    // The criterion object is there but of no known kind, so the time is reported as 0 even though
    // 4 s is set.
    EXPECT_EQ(task->GetStopCriterion().stopCriterion, StopCriterion::None);
    EXPECT_DOUBLE_EQ(task->GetStopCriterion().stopTime, 0.0);
    Server::SetEdsCriterionAnswer(Server::EdsCriterionAnswer::Own);
    // The criterion object cannot be made, or comes back null.
    Server::SetEdsCriterionCreation(E_FAIL);
    // The error text carries the class id, which shows that Real and Live each create their own
    // class of criterion object.
    EXPECT_NE(TextOf([&] { task->SetStopCriterion({StopCriterion::Real, 1.0}); }).find("CoCreateInstance({F43F3A4E-E575-476B-8686-08B76C40537D})"),
              std::string::npos);
    EXPECT_NE(TextOf([&] { task->SetStopCriterion({StopCriterion::Live, 1.0}); }).find("CoCreateInstance({767109F5-1B76-4467-BE9B-F388D33EA746})"),
              std::string::npos);
    Server::SetEdsCriterionCreation(S_FALSE);
    // S_FALSE is a success code, so checking the HRESULT alone would let a null criterion through;
    // the pointer has to be checked too.
    EXPECT_EQ(TextOf([&] { task->SetStopCriterion({StopCriterion::Real, 1.0}); }), "Not Supported");
    // The Live criterion set before the failures is still in place: a failed creation ends the
    // call before the task is touched.
    EXPECT_EQ(task->GetStopCriterion().stopCriterion, StopCriterion::Live);   // the earlier one stays
}

// The task has no context, so the server refuses the start. The exception must carry only the
// server's description, empty if there is none, while the log gets the text with the HRESULT.
TEST_F(EdsFixture, ARefusedStartCarriesTheDescriptionAloneAndWarnsWithTheFullText)
{
    auto task = Detector().CreateTask();
    const char* const description = "An X-ray acquisition needs at least one detector context.";
    for (bool withDescription : {true, false}) {
        SCOPED_TRACE(withDescription ? "with a description" : "without one");
        if (!withDescription)
            Server::RefuseEdsStartWithoutDescription();
        // Neither value can come from a refusal, so an exception with an empty text is told apart
        // from a Start that did not throw.
        std::string text = "(none)";
        int code = 0;
        try {
            task->Start();
        } catch (const KelvoScanNotStartedException& refused) {
            text = refused.what();
            code = refused.ErrorCode();
        }
        EXPECT_EQ(text, withDescription ? description : "");
        EXPECT_EQ(code, 2004);
        std::size_t warnings = 0;
        // Counts lines that begin with the E_FAIL code and whose description is present or absent
        // as this pass expects. In the second pass the warnings of the first contain the
        // description and so do not count.
        for (const auto& line : LogMessages())
            warnings += line.rfind("HRESULT 80004005", 0) == 0 && (line.find(description) != std::string::npos) == withDescription;
        EXPECT_GE(warnings, 1u);
    }
    // The other refusals of the simulated server: not inserted, not cold.
    auto context = Detector().CreateContext();
    // With a context in the collection the first refusal no longer applies, and the next condition
    // can show itself.
    task->GetEdsDetectorContexts().Add(*context);
    // Returns the detector to its retracted, warm state. The task and its added context live on,
    // so Start gets past the context check.
    Server::Reset();
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});
    EXPECT_EQ(TextOf([&] { task->Start(); }), "The X-ray detector is not inserted.");
    // Inserted but not cooled. The server's conditions thus come in the order context, insertion,
    // temperature; each hides the ones after it.
    Detector().Insert();
    EXPECT_EQ(TextOf([&] { task->Start(); }), "The X-ray detector is not at its operating temperature.");
}

// Stop, Abort and Wait sit at positions 4, 5 and 6 of the task interface. Each is made to fail on
// its own, and the server's description must appear in the exception.
TEST_F(EdsFixture, FailingWaitStopAndAbortAreReported)
{
    auto task = Detector().CreateTask();
    const struct {
        int position;
        std::function<void()> call;
    } rows[] = {{4, [&] { task->Stop(); }}, {5, [&] { task->Abort(); }}, {6, [&] { task->Wait(); }}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        Server::FailMethod({"EdsTask", __uuidof(EdxLib::IEdxTask), row.position}, E_FAIL, L"the detector does not answer");
        EXPECT_NE(TextOf(row.call).find("the detector does not answer"), std::string::npos);
    }
}

// ---- contexts ------------------------------------------------------------------------------------------

TEST_F(EdsFixture, ContextsOfEveryVersionKeepTheirSettings)
{
    struct Row {
        int versions;           // of the detector making the context
        bool segmentContexts;   // versions 2 and 3 have them
    };
    // Masks 4 and 2 offer version 3 alone and version 2 alone, so the same checks run on a context
    // from each of the two creation paths.
    for (const Row row : {Row{4, true}, Row{2, true}}) {
        SCOPED_TRACE(row.versions);
        // The valves are not set again, because nothing below needs a beam. The call counts
        // restart too, which the count of 3 at the end of the loop relies on.
        Server::Reset();
        Server::SetEdsDetectors({{L"EDS", true, row.versions, false}});
        Renew();
        auto context = Detector().CreateContext();
        context->SetBinCount(4096);
        context->SetDispersion(20.0);
        context->SetShapingTime(4e-6);
        EXPECT_EQ(context->GetBinCount(), 4096);
        EXPECT_DOUBLE_EQ(context->GetDispersion(), 20.0);
        EXPECT_DOUBLE_EQ(context->GetShapingTime(), 4e-6);
        EXPECT_DOUBLE_EQ(context->GetOffset(), 0.0);
        // 3000 is not among 1024, 2048 and 4096. The server refuses it, and the value set before
        // stays.
        EXPECT_NE(TextOf([&] { context->SetBinCount(3000); }).find("The bin count is not one the detector offers."), std::string::npos);
        EXPECT_EQ(context->GetBinCount(), 4096);
        EXPECT_TRUE(context->IsSegmentContextSupported());
        // The older collection is read as the newer one.
        IEdsDetectorSegmentContextCollection& segments = context->GetSegmentContexts();
        ASSERT_EQ(segments.Count(), 4u);
        EXPECT_EQ(&context->GetSegmentContexts(), &segments);
        EXPECT_EQ(segments[2].Segment().Name(), L"Segment 3");
        EXPECT_TRUE(segments[1].IsEnabled());
        segments[1].Disable();
        EXPECT_FALSE(segments[1].IsEnabled());
        segments[1].Enable();
        EXPECT_TRUE(segments[1].IsEnabled());
        // One call for each of the three IsEnabled checks: the enabled state is read from the
        // server each time and not kept.
        EXPECT_EQ(Server::CallCount({"EdsDetectorSegmentContext", __uuidof(EdxLib::IEdsDetectorSegmentContext), 2}), 3);
    }
    // A context of the first version alone: every setting works, no segment contexts.
    Server::DropInterface("EdsDetectorContext", __uuidof(EdxLib::IEdsDetectorContext2));
    auto plain = Detector().CreateContext();
    EXPECT_FALSE(plain->IsSegmentContextSupported());
    EXPECT_EQ(TextOf([&] { (void)plain->GetSegmentContexts(); }), "Not Supported");
    plain->SetDispersion(5.0);
    EXPECT_DOUBLE_EQ(plain->GetDispersion(), 5.0);
    // The detector asked once; the latency mode only kept.
    IDetector& detector = plain->GetDetector();
    // The wrapper keeps the detector object, so both calls return the same reference and the
    // server is asked once.
    EXPECT_EQ(&plain->GetDetector(), &detector);
    EXPECT_EQ(detector.Name(), L"EDS");
    EXPECT_EQ(Server::CallCount({"EdsDetectorContext", __uuidof(EdxLib::IEdsDetectorContext), 1}), 1);
    EXPECT_EQ(plain->GetLatencyPerformanceMode(), LatencyPerformanceMode::Disabled);
    plain->SetLatencyPerformanceMode(LatencyPerformanceMode::HighPrecision);
    EXPECT_EQ(plain->GetLatencyPerformanceMode(), LatencyPerformanceMode::HighPrecision);
    // No version at all: setters log their argument first.
    Server::DropInterface("EdsDetectorContext", __uuidof(EdxLib::IEdsDetectorContext));
    // The context was made before its last interface was dropped, and yet its setters fail now:
    // the interface is queried at the call, not once at creation.
    EXPECT_EQ(TextOf([&] { plain->SetBinCount(2048); }), "Not Supported");
    EXPECT_TRUE(LogContains("::SetBinCount::<lambda_1>::operator ()(binCount=2048);"));
    EXPECT_EQ(TextOf([&] { plain->SetShapingTime(2e-6); }), "Not Supported");
    EXPECT_TRUE(LogContains("(shapingTime=2e-06);"));
}

TEST_F(EdsFixture, TheTasksContextCollection)
{
    auto task = Detector().CreateTask();
    IEdsDetectorContextCollection& contexts = task->GetEdsDetectorContexts();
    EXPECT_EQ(&task->GetEdsDetectorContexts(), &contexts);
    auto first = Detector().CreateContext();
    auto second = Detector().CreateContext();
    contexts.Add(*first);
    contexts.Add(*second);
    ASSERT_EQ(contexts.Count(), 2u);
    // The collection makes its own wrapper and does not point at the caller's context.
    EXPECT_NE(static_cast<void*>(&contexts[0]), static_cast<void*>(first.get()));   // an entry of its own
    EXPECT_EQ(contexts[1].GetDetector().Name(), L"EDS");
    // The local entries are matched by their detector, not by the context object, so removing one
    // context drops every entry of that detector.
    contexts.Remove(*first);   // both entries are of the one detector: both go
    EXPECT_EQ(TextOf([&] { (void)contexts[0]; }), "invalid vector<T> subscript");
    // Count is the server's number, whereas the index reads the local entries. After this Remove
    // the two disagree: count 1, yet index 0 throws.
    EXPECT_EQ(contexts.Count(), 1u);   // the server removed the one object
    contexts.Clear();
    EXPECT_EQ(contexts.Count(), 0u);

    // A context that does not come from a detector of this library, so there is no server object
    // behind it that could be added or removed.
    class Foreign final : public IEdsDetectorContext {
    public:
        // Throws with a text of its own. If Add or Remove asked the foreign context for its
        // detector before rejecting it, "unused" would show up in place of "Not Supported".
        IDetector& GetDetector() override { throw std::logic_error("unused"); }
        ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override { return nullptr; }
        void SetLatencyPerformanceMode(LatencyPerformanceMode) override {}
        LatencyPerformanceMode GetLatencyPerformanceMode() override { return LatencyPerformanceMode::Disabled; }
        std::int32_t GetBinCount() override { return 0; }
        void SetBinCount(std::int32_t) override {}
        double GetDispersion() override { return 0; }
        void SetDispersion(double) override {}
        double GetShapingTime() override { return 0; }
        void SetShapingTime(double) override {}
        double GetOffset() override { return 0; }
        bool IsSegmentContextSupported() override { return false; }
        IEdsDetectorSegmentContextCollection& GetSegmentContexts() override { throw std::logic_error("unused"); }
    } foreign;
    EXPECT_EQ(TextOf([&] { contexts.Add(foreign); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { contexts.Remove(foreign); }), "Not Supported");

    struct Row {
        const char* name;
        std::function<void()> control;
        std::size_t count;
    };
    // Contexts that the server already holds count but get no local entry, so the index throws
    // although the count is 2. A count below zero is read as 0.
    const Row rows[] = {{"a server collection already holding two", [] { Server::PrefillEdsTaskContexts(2); }, 2},
                        {"a negative count", [] { Server::ReportEdsCount("EdsDetectorContexts", -4); }, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.control();
        // A new task for each row, made after the control is set, because a task keeps the
        // collection it has once handed out.
        auto other = Detector().CreateTask();
        EXPECT_EQ(other->GetEdsDetectorContexts().Count(), row.count);
        EXPECT_EQ(TextOf([&] { (void)other->GetEdsDetectorContexts()[0]; }), "invalid vector<T> subscript");
    }
}

TEST_F(EdsFixture, SegmentsReportTheDetectorsShareAndCollectionsTakeTheirCount)
{
    IEdsDetector& detector = Detector();
    Ready(detector);
    IEdsDetectorSegmentCollection& segments = detector.GetSegments();
    ASSERT_EQ(segments.Count(), 4u);
    EXPECT_TRUE(segments[3].IsAvailable());
    // Segment ids and names count from 1 and the index from 0, so index 3 is segment 4.
    EXPECT_EQ(segments[3].GetSegmentId(), 4);
    EXPECT_EQ(segments[0].Name(), L"Segment 1");
    EXPECT_DOUBLE_EQ(segments[0].GetTemperature(), -130.0);
    // Each of the four segments sees an equal share, 12,500 counts per second. The dead-time
    // fraction is not divided; it equals the detector's.
    EXPECT_EQ(segments[0].GetInputCountRate(), 50000 / 4);
    EXPECT_NEAR(segments[0].GetDeadTimeFraction(), detector.GetDeadTimeFraction(), 1e-9);
    EXPECT_EQ(TextOf([&] { (void)segments[4]; }), "invalid vector<T> subscript");
    for (std::int32_t reported : {0, -2}) {
        SCOPED_TRACE(reported);
        Server::ReportEdsCount("EdsDetectorSegments", reported);
        Server::ReportEdsCount("EdsDetectorSegmentContexts", reported);
        // The detector keeps its segments once it has them, so the new count shows only on a fresh
        // instrument. The references taken above are not used from here on.
        Renew();
        EXPECT_EQ(Detector().GetSegments().Count(), 0u);
        EXPECT_EQ(TextOf([&] { (void)Detector().GetSegments()[0]; }), "invalid vector<T> subscript");
        EXPECT_EQ(Detector().CreateContext()->GetSegmentContexts().Count(), 0u);
    }
}

// ---- events and destruction ----------------------------------------------------------------------------

TEST_F(EdsFixture, TheSinkCatchesWhatItsPathRaises)
{
    // The task is built directly on a server object that the test holds, so the test can fire
    // events at it without running an acquisition.
    ATL::CComPtr<IUnknown> server;
    ASSERT_EQ(Server::NewEdsTask(&server), S_OK);
    Base::EdsTask task(server.p);
    std::vector<TaskState> heard;
    auto subscription = task.SubscribeTaskStateChanged([&](TaskState state) {
        heard.push_back(state);
        // Thrown after the state was recorded, so the list below still shows Idle. The exception
        // must end in the sink and the log, not travel back into the server.
        if (state == TaskState::Idle)
            throw std::runtime_error("a subscriber broke");
    });
    // One event with the value 3. The sink logs the raw argument, fails to convert it and calls no
    // subscriber, which is why the list holds only the two states fired next.
    ASSERT_EQ(Server::FireEdsTaskStates(server, 1, 3), S_OK);   // no task state of that number
    ASSERT_EQ(Server::FireEdsTaskStates(server, 2), S_OK);      // 1, then 0 reaching the throwing subscriber
    Server::DrainEvents();
    EXPECT_EQ(heard, (std::vector<TaskState>{TaskState::Active, TaskState::Idle}));
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Convert: Unable to map value 3"));
    EXPECT_TRUE(LogContains("a subscriber broke"));
    EXPECT_TRUE(LogContains("(taskState=3);"));
}

TEST_F(EdsFixture, ATaskWithoutAConnectionPointIsNotMade)
{
    IEdsDetector& detector = Detector();
    Server::AnswerWithoutConnectionPoint("EdsTask");
    // Compared after the failure: a construction that breaks off must leave no sink registered at
    // the server.
    const int before = Server::AdvisedSinkCount();
    EXPECT_EQ(TextOf([&] { (void)detector.CreateTask(); }), "Event interface not supported");
    EXPECT_EQ(Server::AdvisedSinkCount(), before);
}

// Repeats the destruction of a task while its events are still in transit, with an Unadvise that
// fails each time. The destructor has to log that failure, since an exception leaving a destructor
// would end the process.
TEST_F(EdsFixture, DestructionWhileEventsArriveAndWithAFailingUnadviseIsClean)
{
    Server::FailUnadvise(__uuidof(EdxLib::IEdxTaskEvents));
    ATL::CComPtr<IUnknown> server;
    ASSERT_EQ(Server::NewEdsTask(&server), S_OK);
    for (int round = 0; round < 20; ++round) {
        auto task = std::make_unique<Base::EdsTask>(server.p);
        // Declared before the subscription, whose callback refers to it, so the counter outlives
        // the subscription in every round.
        std::atomic<int> heard{0};
        auto subscription = task->SubscribeTaskStateChanged([&](TaskState) { ++heard; });
        ASSERT_EQ(Server::FireEdsTaskStates(server, 50), S_OK);
        // Destroyed without draining first, so some of the 50 events may still be queued. The
        // subscription outlives its task here and must cope with that.
        task.reset();   // events still on their way reach no destroyed task
    }
    Server::DrainEvents();
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::EdsTask::~EdsTask"));
}

// ---- real acquisitions ------------------------------------------------------------------------------------

class Spectra {
public:
    // Connects a spectrum filter to a context's output. It has to be made before the acquisition
    // starts, or the spectrum would have no receiver. The filter is created and called inside the
    // multithreaded apartment, through Invoke.
    explicit Spectra(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_EdxSpectrumFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IEdxSpectrumFilter),
                                       reinterpret_cast<void**>(&m_filter)),
                      S_OK);
            ATL::CComPtr<Flumen::IPipelineInput> input;
            EXPECT_EQ(m_filter->get_Input(&input), S_OK);
            EXPECT_EQ(input->Connect(output), S_OK);
        });
    }
    // The spectrum last received (empty when none) and its calibration.
    std::vector<float> Last(double* dispersion = nullptr)
    {
        std::vector<float> values;
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            // Lets the filter finish a spectrum in progress before the result is read.
            m_filter->Wait();
            ATL::CComPtr<Chromaline::ISpectrum> spectrum;
            // Leaves only the lambda: Last then returns an empty vector and the caller's
            // dispersion keeps its value.
            if (FAILED(m_filter->GetSpectrum(&spectrum)) || !spectrum)
                return;
            LONG bins = 0;
            Chromaline::SpectrumEncoding encoding{};
            spectrum->get_BinCount(&bins);
            spectrum->get_Encoding(&encoding);
            ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
            void* data = nullptr;
            spectrum->get_Buffer(&buffer);
            buffer->GetData(&data);
            if (dispersion) {
                ATL::CComPtr<Chromaline::ISpectrumInfo> info;
                spectrum->get_SpectrumInfo(&info);
                info->get_Dispersion(dispersion);
            }
            // The counts are copied while the buffer is still held, since data points into it. Any
            // encoding other than Float32 is read as unsigned 32-bit integers.
            for (LONG i = 0; i < bins; ++i)
                values.push_back(encoding == Chromaline::SpectrumEncoding_Float32 ? static_cast<const float*>(data)[i]
                                                                                   : static_cast<float>(static_cast<const std::uint32_t*>(data)[i]));
        });
        return values;
    }

    // Forgets the spectrum received so far.
    void Forget()
    {
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            // Waits first, so that a spectrum still being processed cannot arrive after the reset
            // and count as new.
            m_filter->Wait();
            m_filter->ResetAccumulatedSpectrum();
        });
    }

private:
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> m_filter;
};

// Declared before the subscriptions, so they go first: the task's last state changes, posted to
// the server's event thread after a Wait, are delivered before the log goes.
struct Heard {
    ~Heard() { Server::DrainEvents(); }
    // Callbacks add events on the server's event thread while the test reads them on its own, so
    // both sides take this lock. Tests drain the events before locking, because a pending callback
    // needs the mutex to finish.
    std::mutex mutex;
    std::vector<std::string> events;
    void Add(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

TEST_F(EdsFixture, ALiveTimeAcquisitionLastsItsRealTimeAndItsSpectrumShowsTheSpecimensLines)
{
    IEdsDetector& detector = Detector();
    Ready(detector);
    auto context = detector.CreateContext();
    context->SetBinCount(2048);
    context->SetDispersion(10.0);
    context->SetShapingTime(detector.GetShapingTimes().front());
    Spectra spectra(context->GetOutput());
    auto task = detector.CreateTask();
    task->GetEdsDetectorContexts().Add(*context);
    task->SetStopCriterion({StopCriterion::Live, 2.0});
    Heard heard;
    auto states = task->SubscribeTaskStateChanged([&](TaskState s) { heard.Add("state " + std::to_string(static_cast<int>(s))); });
    // Both rates are read before the start, under the same beam and shaping time as the
    // acquisition, and serve as the expected values below.
    const double deadTime = detector.GetDeadTimeFraction();
    const double output = detector.GetOutputCountRate();

    const auto started = Qyr::Clock::SteadyNow();
    task->Start();
    task->Wait();
    const double elapsed = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - started).count();
    // A live time of 2 s lasts longer in real time, as the dead time does not count: with a
    // fraction of about 0.0952 it is 2 / 0.9048, about 2.21 s.
    EXPECT_NEAR(elapsed, 2.0 / (1.0 - deadTime), 0.01);
    Server::DrainEvents();
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.events, (std::vector<std::string>{"state 1", "state 2", "state 0"}));
    }
    EXPECT_TRUE(LogContains("(taskState=1);"));

    double dispersion = 0;
    const auto counts = spectra.Last(&dispersion);
    // Asserted, because the line checks below index the vector up to channel 812 without a check
    // of their own.
    ASSERT_EQ(counts.size(), 2048u);
    EXPECT_DOUBLE_EQ(dispersion, 10.0);
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    // About 45,242 counts per second over 2 s, so some 90,500 counts, with a tenth either way for
    // the statistics and the model.
    EXPECT_NEAR(total, output * 2.0, 0.1 * output * 2.0);
    // Each line's peak lies within one channel of its energy (10 eV channels from 0 eV): the
    // centroid of the counts above the continuum within 8 channels of it (the highest channel of a
    // peak of a few hundred counts a channel wanders by the counting noise).
    for (double energy : {525.0, 6404.0, 8048.0}) {
        SCOPED_TRACE(energy);
        const auto expected = static_cast<long>(energy / 10.0);
        // The lower of the two edge channels, so that a neighbouring peak at one edge does not
        // raise the background that is subtracted.
        const double continuum = std::min(counts[static_cast<std::size_t>(expected - 8)], counts[static_cast<std::size_t>(expected + 8)]);
        double sum = 0, moment = 0;
        for (long j = expected - 8; j <= expected + 8; ++j) {
            const double net = std::max(0.0, static_cast<double>(counts[static_cast<std::size_t>(j)]) - continuum);
            sum += net;
            // Channel j covers the energies from 10 j to 10 (j + 1) eV, so its centre is j + 0.5.
            // For 525 eV the window centres on channel 52, and counts in that channel alone give
            // 52.5, exactly 525 / 10.
            moment += net * (static_cast<double>(j) + 0.5);
        }
        // Guards the division below: without counts above the continuum there is no centroid.
        ASSERT_GT(sum, 0.0);
        EXPECT_NEAR(moment / sum, energy / 10.0, 1.0);
    }

    // A closed shutter: an empty spectrum.
    detector.GetShutterControl()->Close();
    // Gives the shutter time to close before the next start.
    Qyr::Clock::SleepFor(std::chrono::seconds(1));
    task->SetStopCriterion({StopCriterion::Real, 1.0});
    task->Start();
    task->Wait();
    const auto dark = spectra.Last();
    // Last returns the spectrum received last, so had this run delivered nothing, the counts of
    // the first run would still be there and the sum would not be 0.
    EXPECT_EQ(std::accumulate(dark.begin(), dark.end(), 0.0), 0.0);
}

TEST_F(EdsFixture, AnEdsContextInAScanTaskGetsNoFrames)
{
    IEdsDetector& detector = Detector();
    Ready(detector);
    auto context = detector.CreateContext();
    Spectra spectra(context->GetOutput());
    auto scan = m_instrument->GetScan().CreateTask();
    auto haadf = m_instrument->GetDetectors().GetStemDetectors()->GetStemDetector(L"HAADF").CreateContext();
    scan->GetScanningDetectorContexts().Add(*haadf);
    // Added second, so it is entry 1 behind the HAADF context. The scan task accepts an EDS
    // context, but its output receives nothing from the scan.
    scan->GetScanningDetectorContexts().Add(*context);
    EXPECT_EQ(scan->GetScanningDetectorContexts()[1].GetDetector().Name(), L"EDS");
    RasterScanParameters raster;
    raster.Size = {16, 16};
    raster.DwellTime = 1e-6;
    scan->SetScanPattern(ScanPattern(raster));
    scan->SetEndPosition({1, 0, 0});
    scan->Start();
    scan->Wait();
    EXPECT_TRUE(spectra.Last().empty());
}

TEST_F(EdsFixture, StopEndsAnOpenAcquisitionAndAFailureFollowsIdle)
{
    IEdsDetector& detector = Detector();
    Ready(detector);
    auto context = detector.CreateContext();
    Spectra spectra(context->GetOutput());
    auto task = detector.CreateTask();
    task->GetEdsDetectorContexts().Add(*context);
    Heard heard;
    auto failed = task->SubscribeTaskFailed([&](std::int32_t code, const std::string& text) { heard.Add(std::to_string(code) + " " + text); });

    task->Start();   // no criterion: until stopped
    Qyr::Clock::SleepFor(std::chrono::milliseconds(500));
    EXPECT_EQ(task->GetState(), TaskState::Active);
    task->Stop();
    // Stop is followed by Wait, so the state and the spectrum are checked only once the task has
    // ended.
    task->Wait();
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    // Stop delivers what was gathered in the half second, in contrast to Abort below.
    EXPECT_FALSE(spectra.Last().empty());

    // Abort ends at once and sends no spectrum.
    spectra.Forget();
    task->Start();
    task->Abort();
    task->Wait();
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    EXPECT_TRUE(spectra.Last().empty());

    // Set before Start, so the next acquisition fails under way. Start and Wait do not throw; the
    // failure arrives only as an event.
    Server::FailEdsAcquisition(static_cast<HRESULT>(0x80004005), L"detector saturated");
    task->SetStopCriterion({StopCriterion::Real, 0.5});
    task->Start();
    task->Wait();
    Server::DrainEvents();
    {
        std::lock_guard lock(heard.mutex);
        // 0x80004005 read as a signed 32-bit number is -2147467259. The list covers the whole
        // test, so it also shows that the stopped and the aborted run reported no failure.
        EXPECT_EQ(heard.events, (std::vector<std::string>{"-2147467259 detector saturated"}));
    }
    EXPECT_TRUE(LogContains("(hr=-2147467259, description=\"detector saturated\");"));
}

// A spectrum that cannot be delivered is not lost without a word: the task still goes idle and its
// subscribers hear the failure.
TEST_F(EdsFixture, ASpectrumThatCannotBeDeliveredIsTheTasksFailure)
{
    IEdsDetector& detector = Detector();
    Ready(detector);
    auto context = detector.CreateContext();
    Spectra spectra(context->GetOutput());
    auto task = detector.CreateTask();
    task->GetEdsDetectorContexts().Add(*context);
    Heard heard;
    auto failed = task->SubscribeTaskFailed([&](std::int32_t code, const std::string& text) { heard.Add(std::to_string(code) + " " + text); });
    // The acquisition itself succeeds here and only handing over the spectrum fails. The code
    // 0x8007000E is E_OUTOFMEMORY, -2147024882 as a signed number.
    Server::FailEdsDelivery(static_cast<HRESULT>(0x8007000E));
    task->SetStopCriterion({StopCriterion::Real, 0.5});
    task->Start();
    task->Wait();
    Server::DrainEvents();
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    EXPECT_TRUE(spectra.Last().empty());
    // Declared last and so released first, before the subscription goes and before Heard drains
    // the events in its destructor; a callback still pending then can take the mutex.
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"-2147024882 The spectrum could not be delivered."}));
}

} // namespace EdsDetectorTests

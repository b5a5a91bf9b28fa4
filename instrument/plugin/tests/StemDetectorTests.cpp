// The STEM detectors on the simulated server: the detector's events, its operations without the
// STEM interface, its values, ranges, geometry and movements, its destruction while events
// arrive; the plain and segmented collections' lookups; the contexts' bit depth, detector and
// output.
#include "PluginTestSupport.h"

#include "Base/Detectors.h"
#include "Base/Instrument.h"
#include "Base/Segment.h"
#include "Base/SegmentContext.h"
#include "Base/StemDetectorSegmentContext.h"
#include "Kelvo/StemDetectors.h"

#include <InstrumentServer/StemDetectors.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionCoreLib/IDetectorSegmentContext.h>
#include <RaskAcquisitionScanLib/IScanningDetectorContext.h>
#include <RaskAcquisitionStemLib/IStemDetector.h>
#include <RaskAcquisitionStemLib/IMultiSegmentDetector.h>
#include <RaskAcquisitionStemLib/IStemDetectorCollection.h>
#include <RaskAcquisitionStemLib/IStemDetectorContext.h>
#include <RaskAcquisitionStemLib/IStemDetectorEvents.h>
#include <RaskAcquisitionStemLib/IStemDetectorGeometry.h>
#include <RaskAcquisitionStemLib/IMultiSegmentStemDetectorContext.h>
#include <RaskAcquisitionStemLib/IStemDetectorSegmentCollection.h>
#include <RaskAcquisitionStemLib/IStemDetectorSegmentContext.h>
#include <RaskAcquisitionStemLib/IStemDetectorSegmentContextCollection.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <flumen/Flumen.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace StemDetectorTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace StemLib = Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib;
namespace ScanLib = Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib;
using GenericDetector = Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IDetector;

using OrreryTest::TextOf;

// What the subscribers heard, in order, as "<who>=<value>".
class Heard {
public:
    // The returned callback holds a plain pointer to this object, so a Heard has to outlive the
    // subscriptions fed from it. The tests declare it before them, and locals are destroyed in
    // reverse order. Values go through double and std::to_string, which prints six decimals: a
    // gain of 2.5 is kept as "gain=2.500000", an insertion state of 3 as "state=3.000000".
    template <typename T>
    std::function<void(T)> Slot(std::string who)
    {
        return [this, who](T value) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(who + "=" + std::to_string(static_cast<double>(value)));
        };
    }
    // Returns a copy made under the lock, so a caller can compare or slice it while callbacks are
    // still appending.
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Guards m_lines, because events can be fired from a second thread, as the destruction test
    // does, while the test thread reads.
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Takes the instrument on first use rather than in SetUp. That lets a test replace the server's
// detectors or drop an interface before the plugin reads them; such calls have to come before the
// first Root() or Stem().
class StemFixture : public OrreryTest::ServerFixture {
protected:
    // The instrument goes first, so that the plugin objects it owns are released while the
    // simulated server of the base fixture is still up.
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
    // The root answers with a pointer that may be null. Throwing here makes that case a readable
    // test failure and lets the tests work with a reference.
    IStemDetectorCollection& Stem()
    {
        IStemDetectorCollection* stem = Root().GetStemDetectors();
        if (!stem)
            throw std::runtime_error("no STEM detectors");
        return *stem;
    }
    // Counts log lines, not occurrences: a line that contains the text twice still adds one.
    std::size_t CountLines(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& m : LogMessages())
            n += m.find(part) != std::string::npos;
        return n;
    }
    std::shared_ptr<Base::Instrument> m_instrument;
};

// ---- the detector's events ------------------------------------------------------------------------

TEST_F(StemFixture, EachServerEventReachesOnlyItsOwnSubscribers)
{
    // HAADF is the detector at index 1 of the server's default list and BF the one at index 0; the
    // fired events below address detectors by that index.
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    Heard heard;
    const Subscription g1 = haadf.SubscribeGainChanged(heard.Slot<double>("gain1"));
    const Subscription g2 = haadf.SubscribeGainChanged(heard.Slot<double>("gain2"));
    const Subscription o = haadf.SubscribeOffsetChanged(heard.Slot<double>("offset"));
    const Subscription s = haadf.SubscribeInsertionStateChanged(heard.Slot<DetectorInsertionState>("state"));
    // One fired event: its position in the server's event interface, the value it carries, the
    // lines the subscribers should add, and the trace expected in the log.
    struct Row {
        int position;
        double value;
        std::vector<std::string> heard;
        const char* logged;   // a part of the handler's log line, or null for none
    };
    // Positions 4, 5 and 3 arrive as gain, offset and insertion state. Positions 1, 2 and 6 reach
    // no subscriber and leave no handler line. The last row uses position 3 again, with a value
    // that has no insertion state.
    const Row rows[] = {
        {4, 2.5, {"gain1=2.500000", "gain2=2.500000"}, "(gainChanged=2.5);"},
        {5, -0.25, {"offset=-0.250000"}, "(offsetChanged=-0.25);"},
        {3, 3, {"state=3.000000"}, "(value=3);"},
        {1, 1, {}, nullptr},
        {2, 0, {}, nullptr},
        {6, 7, {}, nullptr},
        {3, 5, {}, "(value=5);"},   // no insertion state 5: logged and dropped
    };
    // The number of lines already seen, so that a row is compared with its own additions only.
    // After the gain row two lines exist, and the offset row is checked from index 2 on.
    std::size_t before = heard.Lines().size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        const std::size_t logBefore = CountLines("StemDetector::{ctor}");
        Server::FireStemDetectorEvent(1, row.position, row.value);
        // Drained before anything is read, so that an event still on its way cannot be missed here
        // and then be counted for the next row.
        Server::DrainEvents();
        const auto lines = heard.Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), row.heard);
        before = lines.size();
        if (row.logged) {
            // The count covers the whole log so far, not just this row, so the logged texts must
            // differ between rows. That is why the two insertion state rows carry 3 and 5.
            EXPECT_EQ(CountLines(row.logged), 1u);
        } else {
            EXPECT_EQ(CountLines("StemDetector::{ctor}"), logBefore);
        }
    }
    // The failed conversion shows up as a log text; it neither reached the subscriber nor broke
    // the event delivery.
    EXPECT_TRUE(LogContains("Unable to map value 5"));
}

TEST_F(StemFixture, SettingGainAndOffsetOnTheServerFiresTheirEvents)
{
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    IStemDetector& bf = Stem().GetStemDetector(L"BF");
    Heard heard;
    const Subscription g = haadf.SubscribeGainChanged(heard.Slot<double>("gain"));
    const Subscription o = haadf.SubscribeOffsetChanged(heard.Slot<double>("offset"));
    // The subscription on the other detector is there to stay silent: a "bf" line would break the
    // exact comparison of the heard lines below.
    const Subscription other = bf.SubscribeGainChanged(heard.Slot<double>("bf"));
    // Nothing is fired by hand in this test. The setters write to the server, and the server's own
    // change events bring the values back to the subscribers.
    haadf.SetGain(2.5);
    haadf.SetOffset(0.125);
    Server::DrainEvents();
    EXPECT_EQ(heard.Lines(), (std::vector<std::string>{"gain=2.500000", "offset=0.125000"}));
    EXPECT_EQ(haadf.GetGain(), 2.5);
    EXPECT_EQ(haadf.GetOffset(), 0.125);
    EXPECT_EQ(bf.GetGain(), 1.0);
    EXPECT_TRUE(LogContains("StemDetector::SetGain(gain=2.5);"));
    // A refused value carries the server's text and changes nothing.
    EXPECT_NE(TextOf([&] { haadf.SetGain(11.0); }).find("The gain is outside its range."), std::string::npos);
    EXPECT_EQ(haadf.GetGain(), 2.5);
}

TEST_F(StemFixture, ADestroyedSubscriptionHearsNothingMore)
{
    IStemDetector& bf = Stem().GetStemDetector(L"BF");
    Heard heard;
    {
        // The first event is delivered while the subscription lives, which proves the route works;
        // without it the later silence would prove nothing.
        const Subscription gone = bf.SubscribeGainChanged(heard.Slot<double>("gone"));
        Server::FireStemDetectorEvent(0, 4, 1.5);
        // Has to stay inside the block: an event delivered after the subscription's end would not
        // be heard, and the expected "gone=1.500000" would be missing.
        Server::DrainEvents();
    }
    Server::FireStemDetectorEvent(0, 4, 2.5);
    Server::DrainEvents();
    EXPECT_EQ(heard.Lines(), (std::vector<std::string>{"gone=1.500000"}));
}

TEST_F(StemFixture, AThrowingSubscriberStaysInsideTheSink)
{
    IStemDetector& bf = Stem().GetStemDetector(L"BF");
    Heard heard;
    // The exception leaves the subscriber in the middle of an event delivery. It must be caught
    // and logged on the plugin's side, and the same detector must go on delivering, which the gain
    // event below checks.
    const Subscription a = bf.SubscribeOffsetChanged([](double) { throw std::runtime_error("subscriber broke"); });
    Server::FireStemDetectorEvent(0, 5, 0.5);
    Server::DrainEvents();
    EXPECT_TRUE(LogContains("subscriber broke"));
    const Subscription b = bf.SubscribeGainChanged(heard.Slot<double>("gain"));
    Server::FireStemDetectorEvent(0, 4, 3.0);
    Server::DrainEvents();
    EXPECT_EQ(heard.Lines(), (std::vector<std::string>{"gain=3.000000"}));
}

// ---- without the STEM interface ------------------------------------------------------------------

TEST_F(StemFixture, WithoutTheStemInterfaceEveryOperationIsNotSupportedAndNoSinkIsAdvised)
{
    // Has to come before the detectors are made, because a detector looks for this interface and
    // advises its sink when it is created.
    Server::DropInterface("StemDetector", __uuidof(StemLib::IStemDetector));
    const int before = Server::AdvisedSinkCount();
    // Taken by index, since a lookup by name asks the detectors for their names, and Name() is
    // itself one of the calls that fail here.
    IStemDetector& bf = Stem()[0];
    EXPECT_EQ(Server::AdvisedSinkCount(), before);
    // The calls of the detector's interface, each wrapped so that one loop can run them. Results
    // are cast to void because the failure text is all that counts.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"Name", [&] { (void)bf.Name(); }},
        {"IsRetractable", [&] { (void)bf.IsRetractable(); }},
        {"GetInsertionState", [&] { (void)bf.GetInsertionState(); }},
        {"Insert", [&] { bf.Insert(); }},
        {"BeginInsert", [&] { bf.BeginInsert(); }},
        {"WaitForInsert", [&] { bf.WaitForInsert(); }},
        {"Retract", [&] { bf.Retract(); }},
        {"BeginRetract", [&] { bf.BeginRetract(); }},
        {"WaitForRetract", [&] { bf.WaitForRetract(); }},
        {"WaitForSettling", [&] { bf.WaitForSettling(); }},
        {"IsAvailable", [&] { (void)bf.IsAvailable(); }},
        {"IsEnabled", [&] { (void)bf.IsEnabled(); }},
        {"Enable", [&] { bf.Enable(); }},
        {"Disable", [&] { bf.Disable(); }},
        {"CreateContext", [&] { (void)bf.CreateContext(); }},
        {"GetGain", [&] { (void)bf.GetGain(); }},
        {"SetGain", [&] { bf.SetGain(4.0); }},
        {"GetGainRange", [&] { (void)bf.GetGainRange(); }},
        {"GetOffset", [&] { (void)bf.GetOffset(); }},
        {"SetOffset", [&] { bf.SetOffset(0.5); }},
        {"GetOffsetRange", [&] { (void)bf.GetOffsetRange(); }},
        {"GetCollectionAngleRange", [&] { (void)bf.GetCollectionAngleRange(); }},
        {"GetGeometry", [&] { (void)bf.GetGeometry(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // TextOf turns a thrown exception into its text and yields "(no exception)" when nothing
        // is thrown, so a call that quietly succeeds fails this comparison too.
        EXPECT_EQ(TextOf(operation), "Not Supported");
    }
    // The setter logs its argument before it asks for the interface.
    EXPECT_TRUE(LogContains("StemDetector::SetGain(gain=4);"));
    EXPECT_TRUE(LogContains("StemDetector::SetOffset(offset=0.5);"));
    Heard heard;
    // Subscribing still works and hands out a subscription. With no sink advised, no event can
    // reach it, so it stays silent instead of failing.
    const Subscription s = bf.SubscribeGainChanged(heard.Slot<double>("gain"));
    Server::FireStemDetectorEvent(0, 4, 1.0);
    Server::DrainEvents();
    EXPECT_TRUE(heard.Lines().empty());
}

// ---- values, ranges, geometry and movements -----------------------------------------------------

TEST_F(StemFixture, RangesAndGeometryAreTheServersAndNewObjectsEveryCall)
{
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    EXPECT_EQ(haadf.GetGainRange(), (Qyr::Imaging::range<double>{0.0, 10.0}));
    EXPECT_EQ(haadf.GetOffsetRange(), (Qyr::Imaging::range<double>{-1.0, 1.0}));
    EXPECT_EQ(haadf.GetCollectionAngleRange(), (Qyr::Imaging::range<double>{0.05, 0.2}));
    EXPECT_EQ(Stem().GetStemDetector(L"BF").GetCollectionAngleRange(), (Qyr::Imaging::range<double>{0.0, 0.01}));
    auto geometry = haadf.GetGeometry();
    ASSERT_TRUE(geometry);
    // The first geometry is still held while the second is made, so the two addresses can differ
    // only because the objects do.
    EXPECT_NE(haadf.GetGeometry(), geometry);
    EXPECT_EQ(geometry->GetRadiusRange(), (Qyr::Imaging::range<double>{0.001, 0.05}));
    EXPECT_EQ(geometry->GetHoleRadius(), 0.001);
    EXPECT_EQ(geometry->GetDistanceToCrossOver(), 0.25);

    // The triple selects one server method by class, interface and position, here the one behind
    // GetGainRange. The server then answers with a null object, which must become an error text
    // and not a dereference. The same getter succeeded above, so this also shows that ranges are
    // not cached.
    Server::HandOutNull({"StemDetector", __uuidof(StemLib::IStemDetector), 20});
    EXPECT_EQ(TextOf([&] { (void)haadf.GetGainRange(); }), "COM pointer is null");
    // The geometry object was made earlier and has already answered once. That it fails now shows
    // it reads the server again on each call and keeps no copy of the range.
    Server::HandOutNull({"StemDetectorGeometry", __uuidof(StemLib::IStemDetectorGeometry), 2});
    EXPECT_EQ(TextOf([&] { (void)geometry->GetRadiusRange(); }), "COM pointer is null");
}

TEST_F(StemFixture, InsertionMovesOnTheServersClockAndEveryChangeFiresItsEvent)
{
    // Put in place before any movement starts. Time then advances only as the waits move it, so
    // the test does not sleep and the durations below can be compared exactly.
    Qyr::Clock::ScopedSimulatedTime time;
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    Heard heard;
    const Subscription s = haadf.SubscribeInsertionStateChanged(heard.Slot<DetectorInsertionState>("state"));
    EXPECT_EQ(haadf.GetInsertionState(), DetectorInsertionState::Retracted);
    EXPECT_TRUE(haadf.IsRetractable());
    auto start = Qyr::Clock::SteadyNow();
    haadf.BeginInsert();
    // BeginInsert returns at once: no simulated time has passed, so the detector is still on its
    // way.
    EXPECT_EQ(haadf.GetInsertionState(), DetectorInsertionState::Moving);
    haadf.WaitForInsert();   // the moving time on the clock
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(haadf.GetInsertionState(), DetectorInsertionState::Inserted);
    start = Qyr::Clock::SteadyNow();
    // Unlike BeginInsert, Retract comes back only when the movement is over, so the full 200 ms
    // lie between the two clock readings.
    haadf.Retract();
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(haadf.GetInsertionState(), DetectorInsertionState::Retracted);
    Server::DrainEvents();
    // One event for each change of state: moving (3), inserted (1), moving (3), retracted (2).
    // Both movements report their start as well as their end.
    EXPECT_EQ(heard.Lines(), (std::vector<std::string>{"state=3.000000", "state=1.000000", "state=3.000000", "state=2.000000"}));
    haadf.Disable();
    EXPECT_FALSE(haadf.IsEnabled());
    haadf.Enable();
    EXPECT_TRUE(haadf.IsEnabled());

    // A wait for the insertion waits for the detector to be in: retracted, or on its way out, fails.
    EXPECT_NE(TextOf([&] { haadf.WaitForInsert(); }).find("The detector is not inserted and is not on its way there."), std::string::npos);
    haadf.Insert();
    // Starts the way out without waiting, so the next wait for insertion meets a moving detector
    // rather than a retracted one.
    haadf.BeginRetract();
    EXPECT_NE(TextOf([&] { haadf.WaitForInsert(); }).find("The detector is not inserted"), std::string::npos);
    // Nothing else waited since BeginRetract, so the refused wait itself let the movement run to
    // its end before it failed.
    EXPECT_EQ(haadf.GetInsertionState(), DetectorInsertionState::Retracted);
    haadf.BeginInsert();
    haadf.WaitForInsert();
    EXPECT_EQ(haadf.GetInsertionState(), DetectorInsertionState::Inserted);
    // The same rule the other way round: waiting for the retraction of an inserted detector fails
    // instead of starting the movement or blocking.
    EXPECT_NE(TextOf([&] { haadf.WaitForRetract(); }).find("The detector is not retracted"), std::string::npos);
}

// ---- destruction ------------------------------------------------------------------------------------

TEST_F(StemFixture, DestructionOffTheApartmentWithAFailingUnadviseLetsNoEventThrough)
{
    // Declared outside the block, so it is still there for an event that slips in after the
    // subscription and the detector have gone.
    Heard heard;
    {
        // Replaces the default list before the instrument is first asked for, so that index 0 is
        // BF for the subscription and for the fired events alike.
        Server::SetStemDetectors({{L"BF"}});
        auto* stem = Root().GetStemDetectors();
        ASSERT_TRUE(stem);
        const Subscription s = (*stem)[0].SubscribeGainChanged(heard.Slot<double>("gain"));
        // From here on the server refuses to release the sink and may keep calling it after the
        // detector is gone. Silence then depends on the plugin's sink and not on the server
        // letting go.
        Server::FailUnadvise(__uuidof(StemLib::IStemDetectorEvents));
        // Events keep arriving while the detector goes.
        std::atomic<bool> stop{false};
        // Up to 200 gain events overlap with the destruction; the flag ends the loop early once
        // the destruction is through. The lambda refers to locals of this block, hence the join
        // before the block ends.
        std::thread firing([&] {
            for (int i = 0; i < 200 && !stop; ++i)
                Server::FireStemDetectorEvent(0, 4, 1.0);
        });
        // The release runs on a thread of its own, not on the one that created the objects, and
        // must not throw there either. The subscription is still alive at this point and is
        // destroyed only at the end of the block, after the release.
        std::thread([&] { EXPECT_NO_THROW(m_instrument.reset()); }).join();
        stop = true;
        firing.join();
    }
    Server::DrainEvents();
    // How many events got through before the detector went depends on timing, so no fixed number
    // is expected. The queue is emptied first, then the count serves as the baseline for one more
    // event.
    const std::size_t heardBefore = heard.Lines().size();
    Server::FireStemDetectorEvent(0, 4, 2.0);
    Server::DrainEvents();
    EXPECT_EQ(heard.Lines().size(), heardBefore);
}

// ---- the collections -----------------------------------------------------------------------------

TEST_F(StemFixture, LookupByNameIsCaseSensitiveAndNamesTheAvailableDetectors)
{
    // The entries give a name, then whether the detector is segmented, then whether the server
    // hands out null in its place. The two HAADF entries differ in the second field, which makes
    // the duplicate lookup below decidable.
    Server::SetStemDetectors({{L"BF"}, {L"HAADF"}, {L"HAADF", true}});
    IStemDetectorCollection& stem = Stem();
    ASSERT_EQ(stem.Count(), 3u);
    EXPECT_EQ(TextOf([&] { (void)stem.GetStemDetector(L"haadf"); }),
              "Specified detector is not available. Available detectors: BF, HAADF, HAADF");
    EXPECT_EQ(&stem.GetStemDetector(L"HAADF"), &stem[1]);   // duplicates: the first
    // Valid indexes are 0 to 2. The operator checks its index and throws, so one past the end is
    // an error and not undefined behaviour.
    EXPECT_EQ(TextOf([&] { (void)stem[3]; }), "invalid vector<T> subscript");
    // The first HAADF is plain.
    EXPECT_NE(TextOf([&] { (void)stem.GetMultiSegmentStemDetector(L"HAADF"); }), "(no exception)");
    // Adds one for each detector with a name of some length, so 3 means that the iteration visits
    // all entries, duplicates included.
    int seen = 0;
    for (IStemDetector& detector : stem)
        seen += detector.Name().size() > 0;
    EXPECT_EQ(seen, 3);

    // An empty name fails before any detector is asked its name.
    const int names = Server::CallCount({"StemDetector", __uuidof(GenericDetector), 1});
    // Compared through the number of server calls for the name: the count taken before this lookup
    // must be unchanged after it.
    EXPECT_EQ(TextOf([&] { (void)stem.GetStemDetector(L""); }), "No STEM detector specified.");
    EXPECT_EQ(Server::CallCount({"StemDetector", __uuidof(GenericDetector), 1}), names);
}

TEST_F(StemFixture, ANullEntryIsADetectorAnsweringNotSupported)
{
    Server::SetStemDetectors({{L"", false, true}, {L"BF"}});
    IStemDetectorCollection& stem = Stem();
    // The null entry keeps its place in the collection, so the indexes still match the server's.
    ASSERT_EQ(stem.Count(), 2u);
    EXPECT_EQ(TextOf([&] { (void)stem[0].GetGain(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { (void)stem.GetStemDetector(L"BF"); }), "Not Supported");   // reached the null one first
    // Neither the null entry nor the plain BF is segmented. The collection itself exists and is
    // empty, so the pointer can be followed.
    EXPECT_EQ(Root().GetMultiSegmentStemDetectors()->Count(), 0u);
}

TEST_F(StemFixture, TheSegmentedCollectionKeepsTheSegmentedDetectorsInOrder)
{
    // A and C are segmented and the plain B stands between them, so the segmented collection has
    // to close the gap: C is index 2 on the server and index 1 here.
    Server::SetStemDetectors({{L"A", true}, {L"B"}, {L"C", true}});
    IMultiSegmentStemDetectorCollection& segmented = *Root().GetMultiSegmentStemDetectors();
    ASSERT_EQ(segmented.Count(), 2u);
    EXPECT_EQ(segmented[0].Name(), L"A");
    EXPECT_EQ(segmented[1].Name(), L"C");
    EXPECT_EQ(TextOf([&] { (void)segmented[2]; }), "invalid vector<T> subscript");
    // Equal addresses: the lookup by name hands out the collection's own object and makes no new
    // one.
    EXPECT_EQ(&segmented.GetMultiSegmentStemDetector(L"C"), &segmented[1]);
    // B does exist on the server but is unknown to this collection, and the message lists only the
    // names that can be asked for here.
    EXPECT_EQ(TextOf([&] { (void)segmented.GetMultiSegmentStemDetector(L"B"); }),
              "Specified detector is not available. Available detectors: A, C");

    IStemDetectorCollection& stem = Stem();
    IMultiSegmentStemDetector& a = stem.GetMultiSegmentStemDetector(L"A");
    // The segmented lookup returns the very object the plain collection holds, seen through its
    // wider interface. The cast brings both pointers to the same base before the addresses are
    // compared.
    EXPECT_EQ(static_cast<IStemDetector*>(&a), &stem[0]);
    // A name that exists is not enough: B is found but is not segmented, so the lookup throws.
    EXPECT_NE(TextOf([&] { (void)stem.GetMultiSegmentStemDetector(L"B"); }), "(no exception)");
}

// ---- contexts --------------------------------------------------------------------------------------

TEST_F(StemFixture, ContextsAreNewEveryCallAndKeepTheirBitDepthModeAndDetector)
{
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    auto first = haadf.CreateContext();
    auto second = haadf.CreateContext();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);

    struct Row {
        std::int32_t bitDepth;
        std::string failure;   // "" when it passes
        const char* logged;
    };
    // 8 and 16 have enumerators and reach the server. 12 has none: it is logged as "?" and refused
    // by the conversion.
    const Row rows[] = {
        {8, "", "(bitDepth=BitDepth_8);"},
        {16, "", "(bitDepth=BitDepth_16);"},
        {12, "bad_enum_cast: enum_cast<", "(bitDepth=?);"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bitDepth);
        // Number of calls so far to the server method that SetBitDepth uses. An accepted value
        // raises it by exactly one, even though GetBitDepth is called in between; a refused value
        // must leave it as it was.
        const int calls = Server::CallCount({"StemDetectorContext", __uuidof(StemLib::IStemDetectorContext), 2});
        // The cast lets the table put a number without an enumerator into the enum, which the
        // compiler accepts; the check has to happen at run time.
        const std::string text = TextOf([&] { first->SetBitDepth(static_cast<StemDetectorBitDepth>(row.bitDepth)); });
        if (row.failure.empty()) {
            EXPECT_EQ(text, "(no exception)");
            EXPECT_EQ(static_cast<std::int32_t>(first->GetBitDepth()), row.bitDepth);
            EXPECT_EQ(Server::CallCount({"StemDetectorContext", __uuidof(StemLib::IStemDetectorContext), 2}), calls + 1);
        } else {
            // rfind with position 0 is a test for "starts with". The rest of the message holds
            // type names and is left open.
            EXPECT_EQ(text.rfind(row.failure, 0), 0u) << text;
            EXPECT_EQ(Server::CallCount({"StemDetectorContext", __uuidof(StemLib::IStemDetectorContext), 2}), calls);
        }
        // Exactly one line per row, the refused one included: the setter logs its argument before
        // it converts it.
        EXPECT_EQ(CountLines(row.logged), 1u);
    }
    EXPECT_EQ(static_cast<std::int32_t>(second->GetBitDepth()), 16);   // each context its own
    // A bit depth the server reports outside 8 and 16 is refused on the way in, not passed on.
    Server::ReportStemContextBitDepth(32);
    EXPECT_EQ(TextOf([&] { second->GetBitDepth(); }).rfind("bad_enum_cast: enum_cast<", 0), 0u);
    // Reporting 0 ends the override, after which the context's own 16 is read again. The failed
    // read has left nothing behind.
    Server::ReportStemContextBitDepth(0);
    EXPECT_EQ(static_cast<std::int32_t>(second->GetBitDepth()), 16);

    EXPECT_EQ(first->GetLatencyPerformanceMode(), LatencyPerformanceMode::Disabled);
    first->SetLatencyPerformanceMode(LatencyPerformanceMode::HighPrecision);
    EXPECT_EQ(first->GetLatencyPerformanceMode(), LatencyPerformanceMode::HighPrecision);
    // The mode was set on the first context only, so the second must still have its initial one.
    EXPECT_EQ(second->GetLatencyPerformanceMode(), LatencyPerformanceMode::Disabled);

    // The detector is a generic one over the server context's detector, asked for once.
    IDetector& detector = first->GetDetector();
    // The context makes its detector on the first call and returns the same object afterwards. The
    // server call count below confirms that several calls cost one request.
    EXPECT_EQ(&first->GetDetector(), &detector);
    EXPECT_NE(static_cast<void*>(&detector), static_cast<void*>(&haadf));
    EXPECT_EQ(detector.Name(), L"HAADF");
    EXPECT_EQ(Server::CallCount({"StemDetectorContext", __uuidof(ScanLib::IScanningDetectorContext), 1}), 1);

    EXPECT_TRUE(first->GetOutput());
    // The scanning context is not on the public interface; the internal one is reached by a cast
    // on the same object, and the smart pointer keeps ownership.
    auto* internal = dynamic_cast<IScanningDetectorContextInternal*>(first.get());
    ASSERT_TRUE(internal);
    EXPECT_TRUE(internal->GetScanningContext());
}

TEST_F(StemFixture, ConcurrentFirstDetectorCallsOfAContextEndWithOneObject)
{
    auto context = Stem().GetStemDetector(L"BF").CreateContext();
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<IDetector*> seen;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Called before the lock is taken, on purpose: the mutex protects the set, and holding
            // it here would line the threads up and remove the race under test.
            IDetector* detector = &context->GetDetector();
            std::lock_guard lock(mutex);
            seen.insert(detector);
        });
    for (auto& thread : threads)
        thread.join();
    // A set keeps equal addresses once, so a size of 1 means that all four threads got the same
    // object.
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace StemDetectorTests

namespace StemDetectorTests {

// ---- the generic segment and segment context -----------------------------------------------------

TEST_F(StemFixture, SegmentNamesEndAtTheirFirstNulAndANullNameIsEmpty)
{
    struct Row {
        const char* case_;
        std::wstring name;
        bool null;
        std::wstring expected;
    };
    // The explicit length of 3 keeps the character after the NUL in the wstring; without it the
    // literal would already end at B and the row would test nothing. The null row makes the server
    // return no string at all, which reads as an empty name.
    const Row rows[] = {
        {"plain", L"A", false, L"A"},
        {"embedded NUL", std::wstring(L"B\0C", 3), false, L"B"},
        {"null", L"", true, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.case_);
        ATL::CComPtr<IUnknown> object;
        ASSERT_EQ(Server::NewDetectorSegment(row.name, row.null, &object), S_OK);
        // Built straight over a server object, without an instrument or a detector around it.
        Base::Segment segment(object);
        EXPECT_EQ(segment.Name(), row.expected);
    }
    // A segment without a server object can be constructed; the failure comes with the first call
    // on it.
    Base::Segment none(nullptr);
    EXPECT_EQ(TextOf([&] { (void)none.Name(); }), "Not Supported");
}

TEST_F(StemFixture, ASegmentContextMakesItsSegmentOnceAcrossConcurrentFirstCalls)
{
    ATL::CComPtr<IUnknown> object;
    ASSERT_EQ(Server::NewDetectorSegmentContext(L"C", &object), S_OK);
    Base::SegmentContext context(object);
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<ISegment*> seen;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            ISegment* segment = &context.Segment();
            std::lock_guard lock(mutex);
            seen.insert(segment);
        });
    for (auto& thread : threads)
        thread.join();
    // Asserted rather than expected, because the next line dereferences the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ((*seen.begin())->Name(), L"C");
    // Four racing threads cost one server request, so the request itself is covered by the
    // once-only step and not just the storing of the result.
    EXPECT_EQ(Server::CallCount({"DetectorSegmentContext", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IDetectorSegmentContext), 1}), 1);

    Base::SegmentContext none(nullptr);
    EXPECT_EQ(TextOf([&] { (void)none.Segment(); }), "Not Supported");
}

} // namespace StemDetectorTests

namespace StemDetectorTests {

// ---- segmented detectors: segments, segmented contexts, segment contexts -------------------------

TEST_F(StemFixture, SegmentsAreReadOnceInServerOrder)
{
    IMultiSegmentStemDetector& df4 = Stem().GetMultiSegmentStemDetector(L"DF4");
    IStemDetectorSegmentCollection& segments = df4.Segments();
    EXPECT_EQ(&df4.Segments(), &segments);
    EXPECT_EQ(Server::CallCount({"StemDetector", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentDetector), 2}), 1);
    // Joining the names in iteration order checks content and order in one comparison: A, B, C and
    // D give "ABCD".
    std::wstring names;
    for (IStemDetectorSegment& segment : segments)
        names += segment.Name();
    EXPECT_EQ(names, L"ABCD");
    ASSERT_EQ(segments.Count(), 4u);
    EXPECT_EQ(TextOf([&] { (void)segments[4]; }), "invalid vector<T> subscript");

    // Through the root's segmented collection: another object over the same server detector.
    IMultiSegmentStemDetector& other = Root().GetMultiSegmentStemDetectors()->GetMultiSegmentStemDetector(L"DF4");
    // The segments are cached in the plugin's detector object, not per server detector, so the two
    // facades over DF4 each hold a collection of their own.
    EXPECT_NE(&other.Segments(), &segments);
}

TEST_F(StemFixture, SegmentedContextsAreNewEveryCallAndOfferTheirSegmentContexts)
{
    IMultiSegmentStemDetector& df4 = Stem().GetMultiSegmentStemDetector(L"DF4");
    auto first = df4.CreateMultiSegmentContext();
    auto second = df4.CreateMultiSegmentContext();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The plain CreateContext of a segmented detector makes a segmented context too.
    std::shared_ptr<IStemDetectorContext> plain = static_cast<IStemDetector&>(df4).CreateContext();
    // A caller who knows only the plain interface still gets the segmented context and can reach
    // it by a cast.
    EXPECT_TRUE(std::dynamic_pointer_cast<IMultiSegmentStemDetectorContext>(plain));
    EXPECT_EQ(plain->GetDetector().Name(), L"DF4");

    IStemDetectorSegmentContextCollection& contexts = first->SegmentContexts();
    EXPECT_EQ(&first->SegmentContexts(), &contexts);
    EXPECT_EQ(Server::CallCount({"StemDetectorContext", __uuidof(StemLib::IMultiSegmentStemDetectorContext), 1}), 1);
    ASSERT_EQ(contexts.Count(), 4u);
    // The segment contexts follow the order of the segments: index 2 belongs to C, just as in the
    // detector's segment collection.
    EXPECT_EQ(contexts[2].Segment().Name(), L"C");

    // Settings live in the server context: a second read of the collection sees them, the other
    // context keeps its own.
    contexts[1].Disable();
    contexts[2].SetPositivePolarity(false);
    EXPECT_FALSE(contexts[1].IsEnabled());
    EXPECT_FALSE(contexts[2].IsPositivePolarity());
    // The same indexes in the other context of the same detector are untouched, so a setting
    // belongs to one context and not to the segment.
    EXPECT_TRUE(second->SegmentContexts()[1].IsEnabled());
    EXPECT_TRUE(second->SegmentContexts()[2].IsPositivePolarity());
    contexts[1].Enable();
    EXPECT_TRUE(contexts[1].IsEnabled());
}

TEST_F(StemFixture, PolarityIsPositiveOnlyForOneAndIsWrittenAsPlusOrMinusOne)
{
    ATL::CComPtr<IUnknown> object;
    ASSERT_EQ(Server::NewDetectorSegmentContext(L"A", &object), S_OK);
    // A second way to the same server object, past the class under test, so that the stored
    // polarity can be set and read back directly.
    ATL::CComQIPtr<StemLib::IStemDetectorSegmentContext> server(object);
    ASSERT_TRUE(server);
    Base::StemDetectorSegmentContext context(object);

    // Only an exact 1 counts as positive. The server stores other numbers such as 0 and 2 as well,
    // and they read as not positive rather than as an error.
    const std::pair<LONG, bool> reads[] = {{-1, false}, {0, false}, {1, true}, {2, false}};
    for (const auto& [stored, positive] : reads) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(server->SetPolarity(stored), S_OK);
        EXPECT_EQ(context.IsPositivePolarity(), positive);
    }
    const std::pair<bool, LONG> writes[] = {{true, 1}, {false, -1}};
    for (const auto& [positive, written] : writes) {
        SCOPED_TRACE(positive);
        context.SetPositivePolarity(positive);
        // Starts at 0, a number that neither write produces, so a value left unset could not pass.
        LONG polarity = 0;
        ASSERT_EQ(server->GetPolarity(&polarity), S_OK);
        EXPECT_EQ(polarity, written);
    }
}

TEST_F(StemFixture, SegmentContextWithoutTheStemInterfaceStillAnswersItsSegment)
{
    ATL::CComPtr<IUnknown> object;
    ASSERT_EQ(Server::NewDetectorSegmentContext(L"B", &object), S_OK);
    // Dropped before the context is built over the object. The segment comes through the generic
    // context interface, which stays, so Segment() works while the STEM operations below do not.
    Server::DropInterface("DetectorSegmentContext", __uuidof(StemLib::IStemDetectorSegmentContext));
    Base::StemDetectorSegmentContext context(object);
    EXPECT_EQ(context.Segment().Name(), L"B");
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"IsEnabled", [&] { (void)context.IsEnabled(); }},
        {"Enable", [&] { context.Enable(); }},
        {"Disable", [&] { context.Disable(); }},
        {"IsPositivePolarity", [&] { (void)context.IsPositivePolarity(); }},
        {"SetPositivePolarity", [&] { context.SetPositivePolarity(true); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TextOf(operation), "Not Supported");
    }
}

TEST_F(StemFixture, SegmentCollectionsTakeNullItemsAndAFailedFirstReadLeavesTheCacheEmpty)
{
    using Segmented = Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentDetector;
    IMultiSegmentStemDetector& df4 = Stem().GetMultiSegmentStemDetector(L"DF4");

    // The next read of the segments fails with this text. It must reach the caller, and no
    // half-built collection may stay cached.
    Server::FailMethod({"StemDetector", __uuidof(Segmented), 2}, E_FAIL, L"segments are gone");
    EXPECT_NE(TextOf([&] { (void)df4.Segments(); }).find("segments are gone"), std::string::npos);
    Server::HandOutNull({"StemDetectorSegments", __uuidof(StemLib::IStemDetectorSegmentCollection), 2});
    IStemDetectorSegmentCollection& segments = df4.Segments();   // asked again after the failure
    // Null items are kept as entries, so the count and the indexes stay those of the server; the
    // entry fails only when it is used.
    ASSERT_EQ(segments.Count(), 4u);
    EXPECT_EQ(TextOf([&] { (void)segments[0].Name(); }), "Not Supported");

    auto context = df4.CreateMultiSegmentContext();
    Server::HandOutNull({"StemDetectorSegmentContexts", __uuidof(StemLib::IStemDetectorSegmentContextCollection), 2});
    IStemDetectorSegmentContextCollection& contexts = context->SegmentContexts();
    ASSERT_EQ(contexts.Count(), 4u);
    EXPECT_EQ(TextOf([&] { (void)contexts[3].IsEnabled(); }), "Not Supported");
    // Here even Segment() fails, unlike in a context that merely lacks the STEM interface, because
    // there is no server object behind the entry at all.
    EXPECT_EQ(TextOf([&] { (void)contexts[3].Segment(); }), "Not Supported");
}

TEST_F(StemFixture, APlainDetectorsContextHasNoSegmentContexts)
{
    // A segmented facade over a server detector whose contexts lack the segmented interface.
    Server::DropInterface("StemDetectorContext", __uuidof(StemLib::IMultiSegmentStemDetectorContext));
    // Creating the context succeeds even so; the missing interface is noticed when the segment
    // contexts are asked for.
    auto context = Stem().GetMultiSegmentStemDetector(L"DF4").CreateMultiSegmentContext();
    EXPECT_EQ(TextOf([&] { (void)context->SegmentContexts(); }), "Not Supported");
}

TEST_F(StemFixture, ConcurrentFirstSegmentCallsEndWithOneCollection)
{
    IMultiSegmentStemDetector& df4 = Stem().GetMultiSegmentStemDetector(L"DF4");
    auto context = df4.CreateMultiSegmentContext();
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<const void*> segments;
    std::set<const void*> contexts;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Both first calls are made outside the lock so that they can overlap. The detector
            // and the context each have a cache of their own, and the two sets check them
            // separately.
            const void* s = &df4.Segments();
            const void* c = &context->SegmentContexts();
            std::lock_guard lock(mutex);
            segments.insert(s);
            contexts.insert(c);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(segments.size(), 1u);
    EXPECT_EQ(contexts.size(), 1u);
}

} // namespace StemDetectorTests

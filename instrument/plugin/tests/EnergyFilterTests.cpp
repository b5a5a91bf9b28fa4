// The energy filter on the simulated server: the facade across server shapes, set-and-verify,
// cached companions (also under concurrent first calls), lists and items with odd server answers,
// the slit's moves in simulated time, AC compensation, alignment, measurement results, service
// access and the energy model the tuning tasks rely on.
#include "PluginTestSupport.h"

#include "Base/EnergyFilter.h"
#include "Base/EnergyFilterAcCompensation.h"
#include "Base/EnergyFilterAlignment.h"
#include "Base/EnergyFilterDispersion.h"
#include "Base/EnergyFilterDriftTubeSetting.h"
#include "Base/EnergyFilterMagnification.h"
#include "Base/EnergyFilterMeasurementResult.h"

#include <Kelvo/KelvoExceptions.h>
#include <QyrClock/Clock.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilter.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterSlit.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

namespace EnergyFilterTestsDetail {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;

// Turns a call's outcome into a string: the what() text of a std::exception, or an empty string
// when the call returned. Comparing with "" therefore asserts success. Anything not derived from
// std::exception passes through and fails the test by itself.
template <typename F>
std::string ThrownText(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Kind, interface and position must all match, because a position number only has meaning within
// its interface: position 1 is checked below on both the high tension shift interface and the slit
// interface. Each comparison yields a bool that adds 0 or 1.
std::size_t CountCalls(const std::vector<Server::Call>& calls, const std::string& kind, const IID& iid, int position)
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.kind == kind && call.iid == iid && call.position == position;
    return n;
}

// The server's filter object, reached through a connection of its own.
Qyr::MtaComPtr<IUnknown> ServerFilterObject()
{
    namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
    Qyr::MtaComPtr<IUnknown> filter;
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        // All COM work on the connection stays inside this call. A failed ASSERT leaves only the
        // lambda, not the helper or the test, so the helper then hands back an empty pointer and
        // the facade built on it behaves as the Null shape does.
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                         reinterpret_cast<void**>(&connection));
        ASSERT_TRUE(connection);
        ASSERT_EQ(connection->Connect(), S_OK);
        ATL::CComPtr<IUnknown> object, raw;
        ASSERT_EQ(connection->GetInstrument(&object), S_OK);
        ATL::CComPtr<InstrumentLib::IInstrument> instrument;
        object->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&instrument));
        ASSERT_EQ(instrument->GetEnergyFilter(&raw), S_OK);
        filter = raw.p;
    });
    return filter;
}

// A microscope with the energy filter.
class EnergyFilterFixture : public OrreryTest::ServerFixture {
protected:
    // The unit is switched on before any instrument exists. A test that calls Server::Reset must
    // switch it on again, as the two tests with a reset in their row loop do.
    void SetUp() override
    {
        ServerFixture::SetUp();
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
    }
    // The instrument is created on first use rather than in SetUp, so a test can still change
    // server settings or the server version beforehand. After m_instrument.reset() the next call
    // asks GetInstance again; references taken from the earlier filter should not be used past
    // that point.
    IEnergyFilter& Filter()
    {
        if (!m_instrument)
            m_instrument = Base::Instrument::GetInstance();
        return m_instrument->GetEnergyFilter();
    }
    std::shared_ptr<Base::Instrument> m_instrument;
};

// Names one method of the main filter interface by its position, in the form HandOutNull expects.
// Main(34), for instance, makes the read of the current magnification come back null.
const Server::Method Main(int position) { return {"EnergyFilter", __uuidof(FilterLib::IEnergyFilter2), position}; }


// ---- facade shapes ----------------------------------------------------------------------------------

TEST_F(EnergyFilterFixture, OperationsFollowTheInterfacesTheServerObjectOffers)
{
    // Main leaves the server object as it is, SecondOnly takes away IEnergyFilter2, None takes
    // away the high tension shift interface as well, and Null passes no object at all.
    enum class Shape { Main, SecondOnly, None, Null };
    struct Row {
        Shape shape;
        std::string available, hasSlit, opticsSupported, opticsState, prismShift, wait;
    };
    const std::string notSupported = "Not Supported";
    const std::string version = "This function is not supported by the ZIV server version";
    // Two different refusals are expected: reading the optics state reports the server version,
    // while the other operations say "Not Supported". The capability queries HasSlit and
    // IsOpticsStateSupported never throw and answer 0 instead. The wait needs only the second
    // interface, so it fails in the last two rows alone.
    const Row rows[] = {
        {Shape::Main, "1", "1", "1", "0", "0", ""},
        {Shape::SecondOnly, notSupported, "0", "0", version, notSupported, ""},
        {Shape::None, notSupported, "0", "0", version, notSupported, notSupported},
        {Shape::Null, notSupported, "0", "0", version, notSupported, notSupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.shape));
        // Interfaces dropped for one row must not carry over into the next, so each row starts
        // from a reset server with the unit switched on again.
        Server::Reset();
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        if (row.shape == Shape::SecondOnly || row.shape == Shape::None)
            Server::DropInterface("EnergyFilter", __uuidof(FilterLib::IEnergyFilter2));
        if (row.shape == Shape::None)
            Server::DropInterface("EnergyFilter", __uuidof(FilterLib::IEnergyFilterHighTensionShift));
        // The facade is built directly on the object instead of through the instrument, which
        // gives each row a new one without companions kept from the row before.
        Base::EnergyFilter filter(row.shape == Shape::Null ? nullptr : ServerFilterObject().Get());
        // Brings bool, enum and double results into one string column by way of int, so true reads
        // "1" and a shift of 0.0 reads "0". Fractions would be cut off, which is why the rows hold
        // whole numbers only.
        const auto text = [](auto call) {
            try {
                return std::to_string(static_cast<int>(call()));
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        };
        EXPECT_EQ(text([&] { return filter.IsAvailable(); }), row.available);
        EXPECT_EQ(text([&] { return filter.HasSlit(); }), row.hasSlit);
        EXPECT_EQ(text([&] { return filter.IsOpticsStateSupported(); }), row.opticsSupported);
        EXPECT_EQ(text([&] { return filter.GetOpticsState(); }), row.opticsState);
        EXPECT_EQ(text([&] { return filter.GetPrismEnergyShift(); }), row.prismShift);
        EXPECT_EQ(ThrownText([&] { filter.WaitForHighTensionEnergyShiftSettled(); }), row.wait);
        // The expected slit error is derived from the hasSlit column: GetSlit must succeed exactly
        // where HasSlit answers 1.
        EXPECT_EQ(ThrownText([&] { filter.GetSlit(); }), row.hasSlit == "1" ? "" : "The energy filter has no supported slit.");
    }
}

TEST_F(EnergyFilterFixture, TheSettleWaitUsesTheFurtherInterfaceWithoutTheMainOne)
{
    Server::DropInterface("EnergyFilter", __uuidof(FilterLib::IEnergyFilter2));
    Base::EnergyFilter filter(ServerFilterObject().Get());
    // Recording starts after the facade is built, so the count below covers the wait alone.
    Server::StartRecording();
    filter.WaitForHighTensionEnergyShiftSettled();
    const auto calls = Server::StopRecording();
    EXPECT_EQ(CountCalls(calls, "EnergyFilter", __uuidof(FilterLib::IEnergyFilterHighTensionShift), 1), 1u);
}

TEST_F(EnergyFilterFixture, TheHighTensionShiftWaitBlocksUntilTheShiftHasSettled)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    Server::Set("EnergyFilter.HighTensionShiftSettleSeconds", 2.0);
    IEnergyFilter& filter = Filter();
    filter.SetHighTensionEnergyShift(12.5);
    // The start is taken after the set, so the 2.0 seconds measured are those of the wait and not
    // of the setter. The clock is simulated, so the test does not sleep for that long.
    const auto start = Qyr::Clock::SteadyNow();
    filter.WaitForHighTensionEnergyShiftSettled();
    EXPECT_NEAR(std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(), 2.0, 1e-6);
    EXPECT_EQ(filter.GetHighTensionEnergyShift(), 12.5);
    // Only a fragment of the range error is compared, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(ThrownText([&] { filter.SetHighTensionEnergyShift(5000); }).find("outside its range") != std::string::npos, true);
}

// ---- set and verify ---------------------------------------------------------------------------------

TEST_F(EnergyFilterFixture, ModesOutsideTheEnumerationAreRefusedBothWays)
{
    IEnergyFilter& filter = Filter();
    // Reading: the server reports a number with no counterpart in the plug-in's enumeration. The
    // whole message is compared, including the type names as Visual C++ spells them, so renaming
    // either enum or its namespace breaks this expectation.
    Server::Set("EnergyFilter.Mode", std::int32_t{2});
    EXPECT_EQ(ThrownText([&] { filter.GetEnergyFilterMode(); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EnergyFilterMode>(enum "
              "Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::enEnergyFilterMode(2))");
    // Puts back a valid mode, so the refusal that follows can only come from the argument.
    Server::Set("EnergyFilter.Mode", std::int32_t{0});
    Server::StartRecording();
    EXPECT_EQ(ThrownText([&] { filter.SetEnergyFilterMode(static_cast<EnergyFilterMode>(2)); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::enEnergyFilterMode>(enum "
              "Qyr::Tem::Kelvo::EnergyFilterMode(2))");
    // The conversion has to fail before the server is touched, so the set method at position 15
    // must not have been called.
    EXPECT_EQ(CountCalls(Server::StopRecording(), "EnergyFilter", __uuidof(FilterLib::IEnergyFilter2), 15), 0u);
}

TEST_F(EnergyFilterFixture, AModeSetTakesOnlyWithItsFollowUpAndIsVerified)
{
    IEnergyFilter& filter = Filter();
    filter.SetEnergyFilterMode(EnergyFilterMode::Spectroscopy);
    EXPECT_EQ(filter.GetEnergyFilterMode(), EnergyFilterMode::Spectroscopy);
    // From here the server accepts a set without applying it. Spectroscopy is still in force when
    // Imaging is requested, so the setter can notice only by comparing the server's state after
    // the set with the request.
    Server::Set("EnergyFilter.SetsTake", std::int32_t{0});
    EXPECT_EQ(ThrownText([&] { filter.SetEnergyFilterMode(EnergyFilterMode::Imaging); }), "EnergyFilter: SetMode error");
    EXPECT_EQ(filter.GetEnergyFilterMode(), EnergyFilterMode::Spectroscopy);
}

TEST_F(EnergyFilterFixture, MagnificationsAreVerifiedByNameAndExactValueDispersionsByNameOnly)
{
    IEnergyFilter& filter = Filter();
    // Entry 1 carries the current entry's name with a value off in its last digit.
    Server::Set("EnergyFilter.Magnification.1.Name", std::wstring(L"x10"));
    // The next double above 10.0, so entries 0 and 1 share the name x10 and differ by the smallest
    // possible step. A comparison by name, or with a tolerance, could not tell them apart.
    Server::Set("EnergyFilter.Magnification.1.Value", std::nextafter(10.0, 20.0));
    Server::Set("EnergyFilter.Dispersion.2.Name", std::wstring(L"0.1 eV/channel"));
    auto magnifications = filter.GetSupportedMagnifications();
    auto dispersions = filter.GetSupportedDispersions();
    filter.SetMagnification((*magnifications)[2]);
    EXPECT_EQ(filter.GetMagnification()->GetValue(), 40.0);
    // Makes entry 0 current again, which the next block needs: entry 1 must differ from the
    // current entry in its value only.
    filter.SetMagnification((*magnifications)[0]);

    Server::Set("EnergyFilter.SetsTake", std::int32_t{0});
    // The set is not applied, so x10 with exactly 10.0 stays current. Entry 1 has the same name
    // but the neighbouring value, and the exact comparison reports the error.
    EXPECT_EQ(ThrownText([&] { filter.SetMagnification((*magnifications)[1]); }), "EnergyFilter: SetMagnification error");
    // The set is lost here too, but entry 2 was given the current dispersion's name and passes, as
    // only names are compared. Entry 0 has another name and fails.
    EXPECT_EQ(ThrownText([&] { filter.SetEnergyFilterDispersion((*dispersions)[2]); }), "");
    EXPECT_EQ(ThrownText([&] { filter.SetEnergyFilterDispersion((*dispersions)[0]); }), "EnergyFilter: SetDispersion error");

    // No current magnification after the set: a clear error, no null reached through.
    Server::Set("EnergyFilter.SetsTake", std::int32_t{-1});
    // Sets are applied again, so only the null answer to the read of the current magnification can
    // cause the error below. The getter itself passes null on as a null pointer instead of
    // throwing.
    Server::HandOutNull(Main(34));
    EXPECT_EQ(ThrownText([&] { filter.SetMagnification((*magnifications)[2]); }), "EnergyFilter: SetMagnification error");
    EXPECT_EQ(filter.GetMagnification(), nullptr);
}

TEST_F(EnergyFilterFixture, SettersRefuseItemsThePlugInDidNotMake)
{
    IEnergyFilter& filter = Filter();
    // Recorded to show that refusal happens before the main interface is used. Any call on it, a
    // getter included, would fail the loop at the end of this test.
    Server::StartRecording();
    EXPECT_EQ(ThrownText([&] { filter.SetEnergyFilterDispersion(nullptr); }), "Wrong use of EnergyFilterDispersion ");
    EXPECT_EQ(ThrownText([&] { filter.SetMagnification(nullptr); }), "Wrong use of EnergyFilterMagnification ");
    EXPECT_EQ(ThrownText([&] { filter.SetAperture(nullptr); }), "Wrong use of EnergyFilterAperture");
    EXPECT_EQ(ThrownText([&] { filter.SetActiveDriftTubeSetting(nullptr); }), "Wrong use of EnergyFilterDriftTubeSetting ");
    // A complete aperture that is not of the plug-in's own class. It can be used through the
    // interface, yet SetAperture must refuse it with the same text as null, because the setter
    // depends on more than the interface offers.
    struct Foreign : IEnergyFilterAperture {
        std::wstring GetName() override { return L"foreign"; }
        double GetDiameter() override { return 1; }
        GUID GetType() override { return {}; }
    };
    EXPECT_EQ(ThrownText([&] { filter.SetAperture(std::make_shared<Foreign>()); }), "Wrong use of EnergyFilterAperture");
    for (const auto& call : Server::StopRecording())
        EXPECT_NE(call.iid, __uuidof(FilterLib::IEnergyFilter2));
}

TEST_F(EnergyFilterFixture, ApertureAndDriftTubeSelectionsReachTheServer)
{
    IEnergyFilter& filter = Filter();
    auto& apertures = filter.GetSupportedApertures();
    filter.SetAperture(apertures[2]);
    EXPECT_EQ(filter.GetSelectedAperture()->GetName(), L"Entrance 1 mm");
    EXPECT_EQ(filter.GetSelectedAperture()->GetType(), FilterLib::ApertureTypeRound);
    auto settings = filter.GetSupportedDriftTubeSettings();
    auto adjustable = (*settings)[1];
    // The value is given to the setting before it becomes active. Once selected, it shows up both
    // in the active setting and in the total shift, which is 10.0 because the other contributions
    // are zero here.
    adjustable->SetValue(10.0);
    filter.SetActiveDriftTubeSetting(adjustable);
    EXPECT_EQ(filter.GetActiveDriftTubeSetting()->GetValue(), 10.0);
    EXPECT_EQ(filter.GetTotalEnergyShift(), 10.0);
    EXPECT_EQ(ThrownText([&] { adjustable->SetValue(1000.0); }).find("outside its range") != std::string::npos, true);
    // With no drift tube setting active, the getter answers null and does not throw.
    Server::Set("EnergyFilter.DriftTube.Active", std::int32_t{-1});
    EXPECT_EQ(filter.GetActiveDriftTubeSetting(), nullptr);
}

// ---- caches ------------------------------------------------------------------------------------------

TEST_F(EnergyFilterFixture, KeptCompanionsStayAndCollectionsAreNewEachTime)
{
    IEnergyFilter& filter = Filter();
    ASSERT_TRUE(filter.HasSlit());
    IEnergyFilterSlit* slit = &filter.GetSlit();
    // The server now denies having a slit. Because the slit was already obtained, HasSlit must
    // answer from what the facade keeps, without a call at position 25, and GetSlit must return
    // the same object.
    Server::Set("EnergyFilter.Slit.Present", std::int32_t{0});
    Server::StartRecording();
    EXPECT_TRUE(filter.HasSlit());
    EXPECT_EQ(CountCalls(Server::StopRecording(), "EnergyFilter", __uuidof(FilterLib::IEnergyFilter2), 25), 0u);
    EXPECT_EQ(&filter.GetSlit(), slit);

    IEnergyFilterApertureCollection* apertures = &filter.GetSupportedApertures();
    // The aperture collection is a snapshot kept by the facade: the server's list shrinks to one
    // entry, yet the same collection with its three entries is returned.
    Server::Set("EnergyFilter.Aperture.Count", std::int32_t{1});
    EXPECT_EQ(&filter.GetSupportedApertures(), apertures);
    EXPECT_EQ(apertures->Count(), 3u);
    // Both pointers live until the comparison is done, so different addresses prove two separate
    // collections and not memory that was used again.
    EXPECT_NE(filter.GetSupportedDispersions(), filter.GetSupportedDispersions());
    EXPECT_EQ(&filter.GetEnergyFilterZeroLossPeakCalibration(), &filter.GetEnergyFilterZeroLossPeakCalibration());
    EXPECT_EQ(&filter.GetEnergyFilterService(), &filter.GetEnergyFilterService());
}

TEST_F(EnergyFilterFixture, ConcurrentFirstCallsEndWithOneCompanion)
{
    // The filter is fetched before the threads start, since creating m_instrument in the fixture
    // is not guarded. Only the facade's own first calls are meant to race.
    IEnergyFilter& filter = Filter();
    constexpr int threads = 8;
    std::vector<std::thread> workers;
    // One slot per thread and companion, at t * 6 + k: thread 3 writes companion 4 to slot 22. No
    // two threads share a slot, and the slots are read only after the join, so no lock is needed.
    // A seventh companion means changing each 6 below as well.
    std::vector<const void*> seen(threads * 6);
    std::atomic<int> ready{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ++ready;
            // Holds each thread until all eight have started, so that their first calls overlap.
            // Without it, an early thread could have created everything before the others begin.
            while (ready.load() < threads)
                std::this_thread::yield();
            seen[t * 6 + 0] = &filter.GetEnergyFilterService();
            seen[t * 6 + 1] = &filter.GetEnergyFilterZeroLossPeakCalibration();
            seen[t * 6 + 2] = &filter.GetSupportedApertures();
            seen[t * 6 + 3] = &filter.GetSlit();
            IQyrEnergyFilterService& service = filter.GetEnergyFilterService().GetQyrEnergyFilterService();
            seen[t * 6 + 4] = &service;
            seen[t * 6 + 5] = &service.GetPrism().GetCalibration();
        });
    for (auto& worker : workers)
        worker.join();
    // Compares each companion with the address thread 0 saw. A thread that was given a second
    // instance, even briefly, shows up as a different pointer.
    for (int k = 0; k < 6; ++k)
        for (int t = 1; t < threads; ++t)
            EXPECT_EQ(seen[t * 6 + k], seen[k]) << "companion " << k;
}

// ---- lists and items -----------------------------------------------------------------------------------

TEST_F(EnergyFilterFixture, ModeArraysOfEveryFormAreReadOrRefused)
{
    IEnergyFilter& filter = Filter();
    // An empty array (form 1) is a valid answer with no modes, while a wrong dimension count or
    // element type must throw. Form 3 has to give the same two modes as form 0.
    struct Row {
        std::int32_t form;
        std::size_t count;
        std::string text;
    };
    const Row rows[] = {
        {0, 2, ""},
        {1, 0, ""},
        {2, 0, "SafeArray dimension mismatch"},
        {3, 2, ""},
        {4, 0, "GetSupportedEnergyFilterModes: the server's array holds elements of another type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        Server::Set("EnergyFilter.ModesArrayForm", row.form);
        // Declared anew for each row: when the call throws, the assignment never happens and the
        // vector stays empty, which matches the count of 0 in the throwing rows.
        std::vector<EnergyFilterMode> modes;
        EXPECT_EQ(ThrownText([&] { modes = filter.GetSupportedEnergyFilterModes(); }), row.text);
        ASSERT_EQ(modes.size(), row.count);
        if (row.count == 2) {
            EXPECT_EQ(modes, (std::vector{EnergyFilterMode::Imaging, EnergyFilterMode::Spectroscopy}));
        }
    }
    Server::Set("EnergyFilter.ModesArrayForm", std::int32_t{0});
    // Here the array is well formed but one element is unknown. The whole read is refused instead
    // of skipping the 5, and the message ends in the offending value.
    Server::Set("EnergyFilter.SupportedModes", std::vector<double>{1, 5});
    EXPECT_NE(ThrownText([&] { filter.GetSupportedEnergyFilterModes(); }).find("(5))"), std::string::npos);
}

TEST_F(EnergyFilterFixture, CollectionsSnapshotTheServerListWithItsOddEntries)
{
    IEnergyFilter& filter = Filter();
    // Entry 0 reports 1 and the current dispersion reports -1, and both must read as true.
    // Comparing the server's value with a single "true" constant would break one of them.
    Server::Set("EnergyFilter.Dispersion.0.SlitInFocus", std::int32_t{1});
    // The explicit length of 8 keeps the embedded null and the text after it in the string;
    // without it the constructor would stop at "cut". The plug-in's name is expected to end at
    // that null.
    Server::Set("EnergyFilter.Dispersion.1.Name", std::wstring(L"cut\0here", 8));
    auto dispersions = filter.GetSupportedDispersions();
    ASSERT_EQ(dispersions->Count(), 3u);
    EXPECT_TRUE((*dispersions)[0]->GetSlitInFocus());
    EXPECT_TRUE(filter.GetEnergyFilterDispersion()->GetSlitInFocus());   // -1 by default
    EXPECT_FALSE((*dispersions)[2]->GetSlitInFocus());
    EXPECT_EQ((*dispersions)[1]->GetName(), L"cut");
    // Index 3 is one past the last of three entries. Access is bounds-checked, and the text is the
    // one Visual C++ gives for vector::at.
    EXPECT_EQ(ThrownText([&] { (*dispersions)[3]; }), "invalid vector<T> subscript");
    // Asking twice for an index yields the same item, so the items belong to the collection and
    // are not made on each access.
    EXPECT_EQ((*dispersions)[2], (*dispersions)[2]);
    std::size_t walked = 0;
    for (auto it = dispersions->begin(); it != dispersions->end(); ++it)
        ++walked;
    EXPECT_EQ(walked, 3u);

    // A negative count must give an empty collection, and must not be turned into a huge unsigned
    // size.
    Server::Set("EnergyFilter.Magnification.Count", std::int32_t{-4});
    auto none = filter.GetSupportedMagnifications();
    EXPECT_EQ(none->Count(), 0u);
    EXPECT_TRUE(none->begin() == none->end());

    // Null entries still become items, whose operations are not supported.
    Server::HandOutNull({"EnergyFilterDriftTubeSettingList", __uuidof(FilterLib::IDriftTubeSettingList), 2});
    // The list still reports two entries, so the collection has two items even though the server
    // hands out null for them. The failure is put off until an item is used.
    auto settings = filter.GetSupportedDriftTubeSettings();
    ASSERT_EQ(settings->Count(), 2u);
    EXPECT_EQ(ThrownText([&] { (*settings)[0]->GetName(); }), "Not Supported");
    EXPECT_EQ(ThrownText([&] { (*settings)[0]->GetRange(); }), "Not Supported");
    EXPECT_EQ(ThrownText([&] { (*settings)[0]->SetValue(1.0); }), "This function is not supported by the ZIV server version");
    // Checks the type as well as the text, since callers may catch this exception class on its
    // own.
    EXPECT_THROW((*settings)[0]->SetValue(1.0), KelvoNotSupportedByServerVersion);
    auto* setting = dynamic_cast<Base::EnergyFilterDriftTubeSetting*>((*settings)[0].get());
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetComPtr().Get(), nullptr);

    // No list object: no collection.
    Server::HandOutNull(Main(4));
    // A missing list differs from null entries in a list: it throws at once, and no empty
    // collection is returned.
    EXPECT_EQ(ThrownText([&] { filter.GetSupportedDispersions(); }), "Not Supported");
}

TEST_F(EnergyFilterFixture, RangesComeFromTheServersRangeObjects)
{
    IEnergyFilter& filter = Filter();
    auto range = filter.GetPrismEnergyShiftRange();
    EXPECT_EQ(range.minimum, -500.0);
    EXPECT_EQ(range.maximum, 500.0);
    auto settings = filter.GetSupportedDriftTubeSettings();
    EXPECT_EQ((*settings)[1]->GetRange().maximum, 200.0);
    // Only the range object of the setting is missing now. GetRange must throw instead of
    // returning made-up limits, while the value of the same setting stays readable.
    Server::HandOutNull({"EnergyFilterDriftTubeSetting", __uuidof(FilterLib::IDriftTubeSetting), 3});
    EXPECT_EQ(ThrownText([&] { (*settings)[1]->GetRange(); }), "COM pointer is null");
    EXPECT_EQ((*settings)[1]->GetValue(), 0.0);
    Server::HandOutNull(Main(26));
    EXPECT_EQ(ThrownText([&] { filter.GetSupportedHighTensionEnergyShiftRange(); }), "COM pointer is null");
}

// ---- slit in simulated time -------------------------------------------------------------------------

TEST_F(EnergyFilterFixture, SlitMovesTakeTheirTimeOnTheServersClock)
{
    // Must be in place before the slit moves: server and plug-in then share the simulated clock,
    // and elapsed times can be compared almost exactly.
    Qyr::Clock::ScopedSimulatedTime simulated;
    IEnergyFilterSlit& slit = Filter().GetSlit();
    ASSERT_TRUE(slit.IsInserted());
    auto start = Qyr::Clock::SteadyNow();
    slit.Insert();   // already there: no sleep
    EXPECT_EQ(Qyr::Clock::SteadyNow(), start);
    // The server's default move lasts 1.5 seconds, and Retract returns only once the slit has
    // arrived, so the clock shows just that time since the start.
    slit.Retract();
    EXPECT_FALSE(slit.IsInserted());
    EXPECT_NEAR(std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(), 1.5, 1e-9);

    // Arrival during the last sleep before the deadline still counts.
    Server::Set("EnergyFilter.Slit.MoveSeconds", 10.04);
    // The limit is 10 seconds and the slit is polled about every 0.05 seconds. A sleep begun just
    // before the limit ends after 10.04, so the position has to be checked once more before giving
    // up.
    slit.Insert();
    EXPECT_TRUE(slit.IsInserted());
}

TEST_F(EnergyFilterFixture, AStuckSlitFailsAfterTenSecondsAndAFailingCheckAtOnce)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    IEnergyFilterSlit& slit = Filter().GetSlit();
    // With this value the slit never arrives, so Retract has to run into its time limit.
    Server::Set("EnergyFilter.Slit.MoveSeconds", -1.0);
    Server::StartRecording();
    const auto start = Qyr::Clock::SteadyNow();
    EXPECT_EQ(ThrownText([&] { slit.Retract(); }), "EnergyFilterSlit: Retract error");
    const double waited = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count();
    EXPECT_GE(waited, 10.0);
    EXPECT_LE(waited, 10.1);
    const auto checks = CountCalls(Server::StopRecording(), "EnergyFilterSlit", __uuidof(FilterLib::IEnergyFilterSlit), 1);
    // About 200 checks in 10 seconds means one every 0.05 seconds. The upper bound catches a busy
    // loop and the lower one a coarser interval; the small margin allows for the checks at the
    // start and the end.
    EXPECT_GE(checks, 200u);
    EXPECT_LE(checks, 204u);
    EXPECT_TRUE(LogContains("EnergyFilterSlit: Retract error"));
    EXPECT_EQ(CountLog(">> Qyr::Tem::Kelvo::Base::EnergyFilterSlit::Retract"), 1u);
    // A failing Retract leaves one entry line and one exit line marked as unwinding, so the log
    // shows that it ended with an exception.
    EXPECT_EQ(CountLog("<< during stack unwinding: Qyr::Tem::Kelvo::Base::EnergyFilterSlit::Retract"), 1u);

    Server::Set("EnergyFilter.Slit.MoveSeconds", 1.5);
    // The position check itself now fails during the move. That error must reach the caller right
    // away, within 0.1 seconds, and must not be retried until the ten seconds are over.
    Server::Set("EnergyFilter.Slit.FailAfterPolls", std::int32_t{1});
    const auto failing = Qyr::Clock::SteadyNow();
    EXPECT_EQ(ThrownText([&] { slit.Insert(); }).find("The slit position cannot be read.") != std::string::npos, true);
    EXPECT_LT(std::chrono::duration<double>(Qyr::Clock::SteadyNow() - failing).count(), 0.1);
}

TEST_F(EnergyFilterFixture, SlitWidthAndCentreLogTheirValueAndRefuseWhatLiesOutside)
{
    IEnergyFilterSlit& slit = Filter().GetSlit();
    slit.SetWidth(3.5);
    EXPECT_EQ(slit.GetWidth(), 3.5);
    EXPECT_TRUE(LogContains("value=3.5"));
    EXPECT_EQ(slit.WidthRange().minimum, 0.5);
    EXPECT_NE(ThrownText([&] { slit.SetCenter(80.0); }).find("outside its range"), std::string::npos);
    // A refused centre leaves the old value in force.
    EXPECT_EQ(slit.GetCenter(), 0.0);

    // This also affects the slit obtained earlier: its SetWidth is refused further down, although
    // the same call worked at the top of the test.
    Server::DropInterface("EnergyFilterSlit", __uuidof(FilterLib::IEnergyFilterSlit));
    Base::EnergyFilter bare(ServerFilterObject().Get());
    EXPECT_FALSE(bare.HasSlit());
    // Without the slit interface: "Not Supported" and no parameter line.
    const auto widthLines = [&] {
        // Both fragments must occur in one message, so plain entry and exit lines of SetWidth are
        // not counted.
        std::size_t n = 0;
        for (const auto& message : LogMessages())
            n += message.find("SetWidth") != std::string::npos && message.find("(value=") != std::string::npos;
        return n;
    };
    // The successful SetWidth above has already logged a parameter line, so the test compares
    // counts and cannot simply look for the text.
    const std::size_t before = widthLines();
    EXPECT_EQ(ThrownText([&] { slit.SetWidth(4.0); }), "Not Supported");
    EXPECT_EQ(widthLines(), before);
}

// ---- energy model -----------------------------------------------------------------------------------

TEST_F(EnergyFilterFixture, TheZeroLossEdgeLiesWhereTheHiddenPositionAndTheCalibrationPutIt)
{
    IEnergyFilter& filter = Filter();
    IEnergyFilterSlit& slit = filter.GetSlit();
    slit.SetWidth(3.0);
    Server::Set("EnergyFilter.ZeroLossPosition", 7.5);
    filter.GetEnergyFilterZeroLossPeakCalibration().SetValue(2.0);
    // The peak passes while the prism shift lies within (7.5 - 2) +- 1.5.
    const auto transmitted = [&](double prism) {
        // Each sample first moves the prism shift and then asks the server's model how much
        // passes, so the shift stays at the last sampled value afterwards.
        filter.SetPrismEnergyShift(prism);
        return Server::EnergyFilterTransmission();
    };
    // The centre is 7.5 - 2.0 = 5.5 and the edges are 4.0 and 7.0. Exactly on an edge half the
    // peak passes; 2 eV outside, at 2.0 and 9.0, almost nothing does.
    EXPECT_GT(transmitted(5.5), 0.99);
    EXPECT_NEAR(transmitted(4.0), 0.5, 0.01);
    EXPECT_NEAR(transmitted(7.0), 0.5, 0.01);
    EXPECT_LT(transmitted(2.0), 0.01);
    EXPECT_LT(transmitted(9.0), 0.01);

    // +10 V on the drift tube moves the edge by 10 eV.
    auto settings = filter.GetSupportedDriftTubeSettings();
    (*settings)[1]->SetValue(10.0);
    filter.SetActiveDriftTubeSetting((*settings)[1]);
    // The centre moves from 5.5 to -4.5, so the old centre is now blocked and the lower edge lies
    // at -4.5 - 1.5 = -6.0.
    EXPECT_LT(transmitted(5.5), 0.01);
    EXPECT_GT(transmitted(-4.5), 0.99);
    EXPECT_NEAR(transmitted(-6.0), 0.5, 0.01);

    // Folding the prism shift into the calibration value changes nothing.
    const double before = transmitted(-5.0);
    // Prism shift and calibration act only through their sum: -5.0 + 2.0 before and 0.0 - 3.0 now
    // are both -3.0. Tuning can therefore move a shift it has found into the calibration and set
    // the prism back to zero.
    filter.GetEnergyFilterZeroLossPeakCalibration().SetValue(2.0 - 5.0);
    EXPECT_DOUBLE_EQ(transmitted(0.0), before);

    // Retracted: everything passes; a smaller aperture passes less.
    Server::Set("EnergyFilter.Slit.MoveSeconds", 0.0);
    // The move time was set to zero because this test runs without simulated time, where Retract
    // would otherwise really wait.
    slit.Retract();
    EXPECT_DOUBLE_EQ(Server::EnergyFilterTransmission(), 1.0);
    // With the slit out, the aperture is the only thing that limits transmission, so 0.25 is its
    // share alone.
    filter.SetAperture(filter.GetSupportedApertures()[1]);
    EXPECT_DOUBLE_EQ(Server::EnergyFilterTransmission(), 0.25);
}

// ---- prism, AC compensation, alignment, results, services ------------------------------------------------

TEST_F(EnergyFilterFixture, PrismCurrentFollowsCalibrationAndShiftThroughTheFactor)
{
    IEnergyFilter& filter = Filter();
    IEnergyFilterPrism& prism = filter.GetEnergyFilterService().GetQyrEnergyFilterService().GetPrism();
    IEnergyFilterPrismCalibration& calibration = prism.GetCalibration();
    EXPECT_EQ(&prism.GetCalibration(), &calibration);
    EXPECT_GT(calibration.GetEvToAmpere(), 0.0);
    filter.GetEnergyFilterZeroLossPeakCalibration().SetValue(4.0);
    filter.SetPrismEnergyShift(6.0);
    // The current is the factor times the sum of calibration and shift: 0.0125 * (4.0 + 6.0) =
    // 0.125.
    EXPECT_DOUBLE_EQ(prism.GetTotalCurrent(), 0.0125 * 10.0);
    Server::Set("EnergyFilter.Prism.Sign", std::int32_t{-1});
    EXPECT_LT(calibration.GetEvToAmpere(), 0.0);
    // Zero is accepted as a factor. The sign is still reversed here, but -0.0 compares equal to
    // 0.0, so the check holds either way.
    calibration.SetEvToAmpere(0.0);
    EXPECT_EQ(calibration.GetEvToAmpere(), 0.0);
    EXPECT_EQ(filter.GetEnergyFilterZeroLossPeakCalibration().GetRange().maximum, 1000.0);
}

TEST_F(EnergyFilterFixture, AcCompensationUsesVersionAThenVersionB)
{
    struct Row {
        // Selects what the server offers: 1 is version A, 2 is version B, 3 is both and 0 is
        // neither.
        std::int32_t versions;
        std::string range;
        bool rangeCallsServer;
        std::string value;
    };
    // Version A reads its range from the server, here -5 to 5, while version B answers a fixed
    // -100 to 100 without a range call. Row 3 must match row 1, which shows that A is preferred
    // when both exist.
    const Row rows[] = {
        {1, "-5,5", true, "0.5"},
        {2, "-100,100", false, "0.5"},
        {3, "-5,5", true, "0.5"},
        {0, "Not Supported", false, "Not Supported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.versions);
        Server::Reset();
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        Server::Set("EnergyFilter.AcCompensation.Versions", row.versions);
        Server::Set("EnergyFilter.AcCompensation.Cos3Min", -5.0);
        Server::Set("EnergyFilter.AcCompensation.Cos3Max", 5.0);
        Server::Set("EnergyFilter.AcCompensation.Cos3", 0.0);
        // Drops the instrument of the previous row, so the next Filter() call does not go on with
        // companions that belong to the state before the reset.
        m_instrument.reset();
        IEnergyFilterAcCompensation& compensation = Filter().GetEnergyFilterService().GetQyrEnergyFilterService().GetAcCompensation();
        Server::StartRecording();
        std::string range;
        try {
            const auto r = compensation.GetCos3rdHarmonicRange();
            range = std::to_string(static_cast<int>(r.minimum)) + "," + std::to_string(static_cast<int>(r.maximum));
        } catch (const std::exception& e) {
            range = e.what();
        }
        EXPECT_EQ(range, row.range);
        // The count is compared with 1 and the result with the row's flag, so a second read of the
        // range would fail the rows that expect a call.
        EXPECT_EQ(CountCalls(Server::StopRecording(), "EnergyFilterRange", __uuidof(FilterLib::IRange), 5) == 1, row.rangeCallsServer);
        const auto parameterLines = [&] {
            std::size_t n = 0;
            for (const auto& message : LogMessages())
                n += message.find("SetCos3rdHarmonic") != std::string::npos && message.find("(value=0.5);") != std::string::npos;
            return n;
        };
        // The log keeps the lines of earlier rows, so only the difference counts: one parameter
        // line where a version exists, none where the call is refused.
        const std::size_t before = parameterLines();
        std::string value;
        try {
            compensation.SetCos3rdHarmonic(0.5);
            value = "0.5";
            EXPECT_EQ(compensation.GetCos3rdHarmonic(), 0.5);
        } catch (const std::exception& e) {
            value = e.what();
        }
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(parameterLines() - before, row.versions != 0 ? 1u : 0u);
    }
}

TEST_F(EnergyFilterFixture, AlignmentContentAndSectionsTravelUnchanged)
{
    IEnergyFilterAlignment& alignment = Filter().GetEnergyFilterService().GetQyrEnergyFilterService().GetAlignment();
    EXPECT_EQ(alignment.GetSections(), std::vector<std::string>{"Energy Filter"});
    // The escapes are UTF-8 sequences of two and three bytes. They must come back byte for byte,
    // so a conversion that loses characters on the way to the server and back would show here.
    const std::string content = "[Prism]\nName=Zerlegung \xC3\xA4\xC3\xB6\xE2\x82\xAC\n";
    // The last section name is empty on purpose: it has to survive as an entry and must not be
    // dropped.
    alignment.SetContent(content, {"Prism", "Spektrum \xC3\xBC", ""});
    EXPECT_EQ(alignment.GetContent(), content);
    EXPECT_EQ(alignment.GetSections(), (std::vector<std::string>{"Prism", "Spektrum \xC3\xBC", ""}));
    // The one-argument form writes the content only. The three sections stay on the server, as the
    // size check at the end of this test relies on.
    alignment.SetContent("");
    EXPECT_EQ(alignment.GetContent(), "");

    // Odd section arrays.
    const std::pair<std::int32_t, std::string> forms[] = {
        {1, ""}, {2, "SafeArray dimension mismatch"}, {4, "GetSections: the server's array holds elements of another type"}};
    for (const auto& [form, text] : forms) {
        Server::Set("EnergyFilter.Alignment.SectionsArrayForm", form);
        EXPECT_EQ(ThrownText([&] { alignment.GetSections(); }), text);
    }
    Server::Set("EnergyFilter.Alignment.SectionsArrayForm", std::int32_t{3});
    EXPECT_EQ(alignment.GetSections().size(), 3u);
}

TEST_F(EnergyFilterFixture, TheTwoArgumentWriteFallsBackToTheContentAlone)
{
    // Leaves only the interface without the two-argument write. Content can still be written, but
    // the sections cannot, so the server's default section must remain.
    Server::Set("EnergyFilter.Alignment.Interfaces", std::int32_t{1});
    IEnergyFilterAlignment& alignment = Filter().GetEnergyFilterService().GetQyrEnergyFilterService().GetAlignment();
    EXPECT_EQ(alignment.GetSections(), std::vector<std::string>{"Energy Filter"});
    alignment.SetContent("[A]\n", {"A", "B"});
    EXPECT_EQ(alignment.GetContent(), "[A]\n");
    EXPECT_EQ(Server::GetText("EnergyFilter.Alignment.Sections"), L"Energy Filter");
    // Both lines are expected because the two-argument call logs its own content parameter and
    // then goes through the one-argument write, which logs it as value.
    EXPECT_TRUE(LogContains("(content=\"[A]"));
    EXPECT_TRUE(LogContains("(value=\"[A]"));
    // Takes the interface away from an alignment object already in use. The fallback then has
    // nothing left to write through, and the refusal reaches the caller even with an empty section
    // list.
    Server::Set("EnergyFilter.Alignment.Interfaces", std::int32_t{0});
    EXPECT_EQ(ThrownText([&] { alignment.SetContent("x", {}); }), "Not Supported");
    EXPECT_EQ(ThrownText([&] { alignment.GetContent(); }), "Not Supported");
}

TEST_F(EnergyFilterFixture, MeasurementResultsReadTheirItemsOnce)
{
    IQyrEnergyFilterService& service = Filter().GetEnergyFilterService().GetQyrEnergyFilterService();
    auto result = service.CreateEnergyFilterMeasurementResult();
    result->Add("Defocus", 1.5);
    // The length 14 covers the six letters, the null and the seven letters after it. The name read
    // back below ends at the null.
    result->Add(std::string("Spread\0ignored", 14), 0.25);
    Server::StartRecording();
    IEnergyFilterMeasurementResultItemCollection& items = result->GetResults();
    // Clearing after the first read shows what is kept: the collection, its count and the names
    // stay, and the list is fetched from the server just once.
    result->Clear();
    EXPECT_EQ(&result->GetResults(), &items);
    EXPECT_EQ(CountCalls(Server::StopRecording(), "EnergyFilterMeasurementResult", __uuidof(QyrLib::IMeasurementResult), 4), 1u);
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0].GetName(), L"Defocus");
    EXPECT_EQ(items[1].GetName(), L"Spread");
    EXPECT_EQ(ThrownText([&] { items[2]; }), "invalid vector<T> subscript");
    // Unlike the name, a value is tied to the live result, so reading it after Clear fails instead
    // of returning an old number.
    EXPECT_NE(ThrownText([&] { items[0].GetValue(); }).find("no longer holds"), std::string::npos);

    auto second = service.CreateEnergyFilterMeasurementResult();
    second->Add("Shift", 2.0);
    // The item belongs to the collection that the result keeps, so this reference is valid only as
    // long as second lives.
    IEnergyFilterMeasurementResultItem& shift = second->GetResults()[0];
    shift.SetValue(3.0);
    EXPECT_EQ(shift.GetValue(), 3.0);
    EXPECT_TRUE(LogContains("EnergyFilterMeasurementResultItem::SetValue"));
    // Building on null is allowed; the refusal comes with the first use.
    Base::EnergyFilterMeasurementResult empty(nullptr);
    EXPECT_EQ(ThrownText([&] { empty.GetResults(); }), "Not Supported");
}

TEST_F(EnergyFilterFixture, ServiceAccessFollowsTheInstalledFilterType)
{
    struct Row {
        // Chooses which services the simulated server offers and whether the type can be read.
        // Form 3 shows that the two are independent: the type cannot be determined, yet the Qyr
        // service is still handed out.
        std::int32_t services;
        std::string type, gatan, qyr;
    };
    const std::string missing = "Required energy filter type is not installed.";
    const Row rows[] = {
        {2, "0", "", ""},
        {0, "0", "", missing},
        {1, "1", missing, ""},
        {3, "Unable to determine energy filter type.", missing, ""},
        {4, "Unable to determine energy filter type.", missing, missing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.services);
        Server::Set("EnergyFilter.Services", row.services);
        // A new facade per row is needed because services, once obtained, are kept and would hide
        // the changed setting.
        Base::EnergyFilter filter(ServerFilterObject().Get());
        IEnergyFilterService& service = filter.GetEnergyFilterService();
        std::string type;
        try {
            type = std::to_string(static_cast<int>(service.GetEnergyFilterType()));
        } catch (const std::exception& e) {
            type = e.what();
        }
        EXPECT_EQ(type, row.type);
        // Asked twice, so a first failure must not leave something behind that makes the second
        // call succeed or fail differently.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(ThrownText([&] { service.GetGatanEnergyFilterService(); }), row.gatan);
            EXPECT_EQ(ThrownText([&] { service.GetQyrEnergyFilterService(); }), row.qyr);
        }
        if (row.qyr.empty()) {
            EXPECT_EQ(&service.GetQyrEnergyFilterService(), &service.GetQyrEnergyFilterService());
        }
    }
}

TEST_F(EnergyFilterFixture, OlderServersOfferTheFilterInterfacesOfTheirVersion)
{
    struct Row {
        Server::ServerVersion version;
        // Whether the main interface is expected; slit, optics state and service access all follow
        // from it. The prism has a later limit of its own: V7_0 and V7_6 have the service but no
        // prism, which is there from V7_7 on.
        bool main;
        std::string prism;
    };
    const Row rows[] = {
        {Server::ServerVersion::V6x, false, "Not Supported"},
        {Server::ServerVersion::V7_0, true, "Not Supported"},
        {Server::ServerVersion::V7_6, true, "Not Supported"},
        {Server::ServerVersion::V7_7, true, ""},
        {Server::ServerVersion::V7_9, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.version));
        Server::SetServerVersion(row.version);
        // The version was just changed, so the instrument is dropped and the next Filter() call
        // works against the new one.
        m_instrument.reset();
        IEnergyFilter& filter = Filter();
        EXPECT_EQ(filter.IsOpticsStateSupported(), row.main);
        EXPECT_EQ(filter.HasSlit(), row.main);
        // Holds for the oldest version too, because the wait manages without the main interface.
        EXPECT_NO_THROW(filter.WaitForHighTensionEnergyShiftSettled());
        if (!row.main) {
            // The service hangs off the main interface.
            EXPECT_EQ(ThrownText([&] { filter.GetEnergyFilterService(); }), "Not Supported");
            continue;
        }
        IEnergyFilterService& service = filter.GetEnergyFilterService();
        EXPECT_EQ(service.GetEnergyFilterType(), EnergyFilterType::Qyr);
        IQyrEnergyFilterService& qyr = service.GetQyrEnergyFilterService();
        EXPECT_EQ(ThrownText([&] { qyr.GetPrism(); }), row.prism);
    }
}

} // namespace EnergyFilterTestsDetail

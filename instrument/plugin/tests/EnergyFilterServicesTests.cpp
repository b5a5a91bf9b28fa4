// The energy filter's services on the simulated server: the in-column service across server
// generations, its caches (also under concurrent first calls), the conversion tables, the
// correction-name translation, the collections, the slit, restore points and learn on the server's
// state, the parameter records, and the post-column service's lenses.
#include "PluginTestSupport.h"

#include "Base/EnergyFilter.h"
#include "Base/EnergyFilterCorrectionNames.h"
#include "Base/GatanEnergyFilterService.h"
#include "Base/QyrEnergyFilterHighTensionCollection.h"
#include "Base/QyrEnergyFilterMultipole.h"
#include "Base/QyrEnergyFilterNormalization.h"
#include "Base/QyrEnergyFilterService.h"
#include "Base/QyrEnergyFilterSlit.h"
#include "Core/FacadeLog.h"

#include <Kelvo/KelvoExceptions.h>
#include <QyrClock/Clock.h>
#include <RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace EnergyFilterServicesTestsDetail {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;

// Runs the call and returns the text of what it threw, or an empty string if it returned normally.
// An exception with an empty text looks the same as success, so a test proves a throw by comparing
// with a non-empty text. Anything not derived from std::exception passes through and fails the
// test.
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

// A call is told apart by object kind, interface and position together, because one operation can
// sit at different positions on different interfaces: creating a restore point is 15 on the undo
// interface and 16 on the filter interface.
std::size_t CountCalls(const std::vector<Server::Call>& calls, const std::string& kind, const IID& iid, int position)
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.kind == kind && call.iid == iid && call.position == position;
    return n;
}

// Calls of methods (not AddRef, Release or QueryInterface) of objects of `kind`.
std::size_t CountMethodCalls(const std::vector<Server::Call>& calls, const std::string& kind)
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.kind == kind && call.iid != IID_IUnknown;
    return n;
}

// The filter object's interfaces. The generation test drops some of them to make the server look
// older, and the recorded calls carry the same ids, so a test can tell which interface served an
// operation.
const IID FilterIid = __uuidof(QyrLib::IQyrEnergyFilter);
const IID UndoIid = __uuidof(QyrLib::IQyrEnergyFilterUndo);
const IID EarlierIid = __uuidof(QyrLib::IQyrEnergyFilter2);
const IID ThirdIid = __uuidof(QyrLib::IQyrEnergyFilter3);
const IID OldestIid = __uuidof(QyrLib::IQyrEnergyFilter1);

// The server's filter object, reached through a connection of its own.
Qyr::MtaComPtr<IUnknown> ServerFilterObject()
{
    namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
    Qyr::MtaComPtr<IUnknown> filter;
    // ASSERT_* returns only from the lambda, so after a failed step the outer function still runs
    // on and returns a null pointer. A caller sees both the recorded failure and whatever the null
    // then causes.
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        // The result code is not looked at: a failed creation leaves the pointer null, and the
        // next line catches that.
        CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                         reinterpret_cast<void**>(&connection));
        ASSERT_TRUE(connection);
        ASSERT_EQ(connection->Connect(), S_OK);
        ATL::CComPtr<IUnknown> object, raw;
        ASSERT_EQ(connection->GetInstrument(&object), S_OK);
        ATL::CComPtr<InstrumentLib::IInstrument> instrument;
        object->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&instrument));
        ASSERT_EQ(instrument->GetEnergyFilter(&raw), S_OK);
        // The CComPtrs release their references when the lambda ends, still inside the apartment,
        // so from there on the object is held through the MtaComPtr alone.
        filter = raw.p;
    });
    return filter;
}

// The server's slit-service object.
Qyr::MtaComPtr<IUnknown> ServerSlitObject()
{
    Qyr::MtaComPtr<IUnknown> filter = ServerFilterObject();
    Qyr::MtaComPtr<IUnknown> slit;
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<QyrLib::IQyrEnergyFilter> typed;
        // The slit service is reached through the current filter interface, so this helper works
        // only while FilterIid has not been dropped from the filter object. Dropping interfaces of
        // the slit object does not disturb it.
        filter.Get()->QueryInterface(FilterIid, reinterpret_cast<void**>(&typed));
        ASSERT_TRUE(typed);
        ATL::CComPtr<IUnknown> raw;
        ASSERT_EQ(typed->GetSlitService(&raw), S_OK);
        slit = raw.p;
    });
    return slit;
}

// Builds the service under test on first use. A test can therefore arrange the server first, by
// settings, dropped interfaces or version, and then call Service(). Resetting m_service gives the
// next call a new service with empty caches, while the server keeps its settings.
class ServiceFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // Server::Reset() does not leave this in place for the tests, so each test that resets the
        // server sets it again before it asks for the filter object.
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
    }
    // A service over the server's filter object as it now answers.
    Base::QyrEnergyFilterService& Service()
    {
        // Creation is not synchronised. A test that uses threads has to call Service() once on its
        // own thread before it starts them.
        if (!m_service)
            m_service = std::make_unique<Base::QyrEnergyFilterService>(ServerFilterObject().Get());
        return *m_service;
    }
    void TearDown() override
    {
        // The member would otherwise live until the fixture's destructor, which runs after the
        // base class's tear-down. Releasing it here lets go of the server's objects first.
        m_service.reset();
        ServerFixture::TearDown();
    }
    // Owns the service and with it the cached objects it hands out by reference. After a reset,
    // references taken from the earlier service, such as a multipole or the slit, must not be
    // used.
    std::unique_ptr<Base::QyrEnergyFilterService> m_service;
};

// Names a method of the current filter interface for Server::FailMethod. The positions used below
// are 10 for the multipoles, 11 for the tunings and 27 for a normalization.
Server::Method FilterMethod(int position) { return {"EnergyFilter", FilterIid, position}; }

// ---- server generations -------------------------------------------------------------------------

TEST_F(ServiceFixture, EachGenerationOfTheServerServesTheOperationsItOffers)
{
    // Each value is an index both into `dropped` and into every row's `expect`, and ShapeCount is
    // the array length and the loop's limit. A new shape needs an entry in the same place in both;
    // a column left out of a row would silently become an empty answer with a null iid.
    enum Shape { WithUndo, WithoutUndo, EarlierOnly, ThirdOnly, OldestOnly, ShapeCount };
    // What each shape takes away, in the order of the enum. EarlierOnly, for example, drops four
    // of the five interfaces and leaves IQyrEnergyFilter2 as the only one to serve. WithoutUndo
    // still has the current filter interface and the older ones.
    const std::vector<std::vector<IID>> dropped = {
        {},
        {UndoIid},
        {FilterIid, UndoIid, ThirdIid, OldestIid},
        {FilterIid, UndoIid, EarlierIid, OldestIid},
        {FilterIid, UndoIid, EarlierIid, ThirdIid},
    };
    // The answer (a value or the failure's text) and the server method it reaches (none: iid null).
    struct Expect {
        std::string answer;
        // With a null iid the test demands that no method of the filter object is called at all,
        // and the position is then ignored.
        IID iid;
        int position;
    };
    struct Row {
        const char* operation;
        // Turns the operation's outcome into text, so that booleans, numbers, descriptions and
        // failures can share one expectation column.
        std::function<std::string(IQyrEnergyFilterService&)> call;
        Expect expect[ShapeCount];
    };
    // Two texts for an operation the server lacks. Most rows give the general one; the virtual
    // multipoles and the spectroscopy mode give the one that names the server version. Callers can
    // see the difference, so the table fixes which operation uses which.
    const std::string ns = "Not Supported";
    const std::string version = "This function is not supported by the ZIV server version";
    const IID none = GUID_NULL;
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // The rows run in this order on one service and one server state, and later rows rely on
    // earlier ones. The first row's single call fetches the slit service, which is why
    // GetSlitService then expects none. CreateRestorePoint("before") supplies the description and
    // the enabled flag read after it, and the revert is what makes the redo rows answer.
    // ClearUndoHistory has to follow them.
    const Row rows[] = {
        {"IsSlitServiceSupported", [&](IQyrEnergyFilterService& s) { return flag(s.IsSlitServiceSupported()); },
         {{"true", FilterIid, 4}, {"true", FilterIid, 4}, {"false", none, 0}, {"false", none, 0}, {"false", none, 0}}},
        {"GetSlitService", [](IQyrEnergyFilterService& s) { return std::to_string(s.GetSlitService().GetPosition(0)); },
         {{"12.500000", none, 0}, {"12.500000", none, 0}, {"Slit service is not supported", none, 0},
          {"Slit service is not supported", none, 0}, {"Slit service is not supported", none, 0}}},
        {"IsNormalizationSupported", [&](IQyrEnergyFilterService& s) { return flag(s.IsNormalizationSupported()); },
         {{"true", none, 0}, {"true", none, 0}, {"false", none, 0}, {"false", none, 0}, {"false", none, 0}}},
        {"IsVirtualMultipoleCollectionSupported", [&](IQyrEnergyFilterService& s) { return flag(s.IsVirtualMultipoleCollectionSupported()); },
         {{"true", none, 0}, {"true", none, 0}, {"false", none, 0}, {"false", none, 0}, {"false", none, 0}}},
        {"GetVirtualMultipoleCollection", [](IQyrEnergyFilterService& s) { return std::to_string(s.GetVirtualMultipoleCollection().Count()); },
         {{"4", FilterIid, 28}, {"4", FilterIid, 28}, {"4", EarlierIid, 27}, {version, none, 0}, {version, none, 0}}},
        {"IsEnableSpectroscopyModeSupported", [&](IQyrEnergyFilterService& s) { return flag(s.IsEnableSpectroscopyModeSupported()); },
         {{"true", none, 0}, {"true", none, 0}, {"false", none, 0}, {"false", none, 0}, {"false", none, 0}}},
        {"EnableSpectroscopyMode", [](IQyrEnergyFilterService& s) { s.EnableSpectroscopyMode(); return std::to_string(Server::GetInt("EnergyFilter.Mode")); },
         {{"1", FilterIid, 29}, {"1", FilterIid, 29}, {version, none, 0}, {version, none, 0}, {version, none, 0}}},
        {"GetQyrEnergyFilterType", [](IQyrEnergyFilterService& s) { return std::to_string(static_cast<int>(s.GetQyrEnergyFilterType())); },
         {{"1", FilterIid, 10}, {"1", FilterIid, 10}, {"0", none, 0}, {"0", none, 0}, {"0", none, 0}}},
        {"SupportsRedoRestorePoint", [&](IQyrEnergyFilterService& s) { return flag(s.SupportsRedoRestorePoint()); },
         {{"true", none, 0}, {"false", none, 0}, {"false", none, 0}, {"false", none, 0}, {"false", none, 0}}},
        {"CreateRestorePoint", [](IQyrEnergyFilterService& s) { s.CreateRestorePoint("before"); return std::string("done"); },
         {{"done", UndoIid, 15}, {"done", FilterIid, 16}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"GetIsRestorePointEnabled", [&](IQyrEnergyFilterService& s) { return flag(s.GetIsRestorePointEnabled()); },
         {{"true", UndoIid, 18}, {"true", FilterIid, 17}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"GetLastRestorePointDescription", [](IQyrEnergyFilterService& s) { return s.GetLastRestorePointDescription(); },
         {{"before", UndoIid, 19}, {"before", FilterIid, 18}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"RevertToLastRestorePoint", [](IQyrEnergyFilterService& s) { s.RevertToLastRestorePoint(); return std::string("done"); },
         {{"done", UndoIid, 17}, {"done", FilterIid, 15}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"GetIsRedoRestorePointEnabled", [&](IQyrEnergyFilterService& s) { return flag(s.GetIsRedoRestorePointEnabled()); },
         {{"true", UndoIid, 21}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"GetLastRedoRestorePointDescription", [](IQyrEnergyFilterService& s) { return s.GetLastRedoRestorePointDescription(); },
         {{"before", UndoIid, 22}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"RevertToLastRedoRestorePoint", [](IQyrEnergyFilterService& s) { s.RevertToLastRedoRestorePoint(); return std::string("done"); },
         {{"done", UndoIid, 20}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"ClearUndoHistory", [](IQyrEnergyFilterService& s) { s.ClearUndoHistory(); return std::string("done"); },
         {{"done", UndoIid, 16}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"GetPropertyValue", [](IQyrEnergyFilterService& s) { return std::to_string(s.GetPropertyValue("PrismTemperature")); },
         {{"22.500000", FilterIid, 22}, {"22.500000", FilterIid, 22}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
        {"GetHighTension", [](IQyrEnergyFilterService& s) { return std::to_string(s.GetHighTension()->GetValue()); },
         {{"300000.000000", FilterIid, 6}, {"300000.000000", FilterIid, 6}, {ns, none, 0}, {ns, none, 0}, {ns, none, 0}}},
    };
    for (int shape = 0; shape < ShapeCount; ++shape) {
        SCOPED_TRACE(shape);
        // The old service goes before the server is reset, and the interfaces are dropped before
        // the new one is built, so no cache or interface pointer carries over from the previous
        // shape.
        m_service.reset();
        Server::Reset();
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        for (const IID& iid : dropped[static_cast<std::size_t>(shape)])
            Server::DropInterface("EnergyFilter", iid);
        // Created before any recording starts, so that whatever the constructor asks of the server
        // is not counted against the first row.
        IQyrEnergyFilterService& service = Service();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.operation);
            const Expect& expect = row.expect[shape];
            // Recording starts outside the try block and stops after the catch, so it ends whether
            // or not the operation throws, and the calls made before a failure are counted too.
            Server::StartRecording();
            std::string answer;
            try {
                answer = row.call(service);
            } catch (const KelvoException& e) {
                answer = e.what();
            }
            const auto calls = Server::StopRecording();
            EXPECT_EQ(answer, expect.answer);
            if (expect.iid != GUID_NULL) {
                // Exactly one: a second call would mean that a getter fetched twice or that two
                // interfaces both served the operation.
                EXPECT_EQ(CountCalls(calls, "EnergyFilter", expect.iid, expect.position), 1u);
            } else {
                // An unsupported operation has to be refused on the client's side, without trying
                // a method on the server. Looking for an interface is not counted, since those
                // calls are recorded under IUnknown.
                EXPECT_EQ(CountMethodCalls(calls, "EnergyFilter"), 0u);
            }
            // Where the undo interface serves, the filter interface is never touched.
            if (shape == WithUndo && expect.iid == UndoIid) {
                // The filter interface offers some of the same operations, so a wrong choice would
                // still give the right answer. Only the recorded interface ids show it.
                for (const auto& call : calls)
                    EXPECT_FALSE(call.kind == "EnergyFilter" && call.iid == FilterIid) << call.position;
            }
        }
    }
}

// ---- caches ------------------------------------------------------------------------------------

TEST_F(ServiceFixture, CachedGettersAskTheServerOnceAndNewObjectsAreNewEveryTime)
{
    IQyrEnergyFilterService& service = Service();
    struct Row {
        const char* getter;
        // Returns the address of what the getter refers to. Comparing addresses shows that the
        // same object came back, which comparing contents would not.
        std::function<const void*()> call;
    };
    const Row rows[] = {
        {"GetAlignment", [&] { return static_cast<const void*>(&service.GetAlignment()); }},
        {"GetAcCompensation", [&] { return static_cast<const void*>(&service.GetAcCompensation()); }},
        {"GetPrism", [&] { return static_cast<const void*>(&service.GetPrism()); }},
        {"GetSlitService", [&] { return static_cast<const void*>(&service.GetSlitService()); }},
        {"GetNormalization", [&] { return static_cast<const void*>(&service.GetNormalization(EnergyFilterOpticalSubsystem::Filter)); }},
        {"GetMultipoleCollection", [&] { return static_cast<const void*>(&service.GetMultipoleCollection()); }},
        {"GetVirtualMultipoleCollection", [&] { return static_cast<const void*>(&service.GetVirtualMultipoleCollection()); }},
        {"GetCoarsePrismAlignment", [&] { return static_cast<const void*>(&service.GetCoarsePrismAlignment()); }},
        {"Tunings", [&] { return static_cast<const void*>(&service.Tunings()); }},
        {"Corrections", [&] { return static_cast<const void*>(&service.Corrections()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.getter);
        // The first call fills the cache outside the recording, so only the repeated call is
        // measured. It must give the same address and reach no method of the filter object.
        const void* first = row.call();
        Server::StartRecording();
        EXPECT_EQ(row.call(), first);
        EXPECT_EQ(CountMethodCalls(Server::StopRecording(), "EnergyFilter"), 0u);
    }
    // Both results live until the comparison has finished, so the second cannot reuse the memory
    // of the first, and differing pointers mean two objects.
    EXPECT_NE(service.GetHighTension(), service.GetHighTension());
    EXPECT_NE(service.GetSupportedHighTensions(), service.GetSupportedHighTensions());
    EXPECT_NE(service.GetSupportedSettings(), service.GetSupportedSettings());
    // Still answers true once the slit service is cached, so the answer does not depend on whether
    // the slit was fetched before.
    EXPECT_TRUE(service.IsSlitServiceSupported());
}

TEST_F(ServiceFixture, AFailedFirstFetchStoresNothingAndTheNextCallAsksAgain)
{
    IQyrEnergyFilterService& service = Service();
    // The arranged failure is spent by one call: the same getter succeeds on its next call below.
    // The server's text comes back inside a longer message, hence the search instead of an
    // equality.
    Server::FailMethod(FilterMethod(11), E_FAIL, L"The tunings are not ready.");
    EXPECT_NE(ThrownText([&] { service.Tunings(); }).find("The tunings are not ready."), std::string::npos);
    // The server's list is one text with a line break between names, so this yields two tunings.
    Server::Set("EnergyFilter.Tunings", std::wstring(L"ZeroLossPeak\nDispersion"));
    EXPECT_EQ(service.Tunings(), (std::vector<std::string>{"ZeroLossPeak", "Dispersion"}));
    Server::Set("EnergyFilter.Tunings", std::wstring(L"Other"));
    EXPECT_EQ(service.Tunings().size(), 2u);   // kept, never refreshed

    // The same check for an object built from a server object: nothing half made may stay in the
    // cache after the failure, or the next call would return it instead of the seven multipoles.
    Server::FailMethod(FilterMethod(10), E_FAIL, L"No multipoles.");
    EXPECT_NE(ThrownText([&] { service.GetMultipoleCollection(); }).find("No multipoles."), std::string::npos);
    EXPECT_EQ(service.GetMultipoleCollection().Count(), 7u);

    // The normalizations are kept by subsystem. A failure for PreFilter must not leave an entry
    // under that key, or the next call would find it and not ask the server.
    Server::FailMethod(FilterMethod(27), E_FAIL, L"Busy.");
    EXPECT_NE(ThrownText([&] { service.GetNormalization(EnergyFilterOpticalSubsystem::PreFilter); }).find("Busy."), std::string::npos);
    EXPECT_EQ(service.GetNormalization(EnergyFilterOpticalSubsystem::PreFilter).GetOpticalSubsystem(), EnergyFilterOpticalSubsystem::PreFilter);
}

TEST_F(ServiceFixture, ConcurrentFirstCallsReceiveOneObject)
{
    // Built here, before the threads start, because the fixture's own creation of the service is
    // not guarded. Only the service's caches are meant to be raced.
    IQyrEnergyFilterService& service = Service();
    constexpr int threads = 8;
    // Sized in advance, so each thread writes an element of its own and no vector grows while
    // others write to it.
    std::vector<const void*> multipoles(threads), tunings(threads), normalizations(threads), slits(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            // A start gate: each thread reports in and then spins until all eight have done so.
            // Without it the first thread could fill the caches before the last one was even
            // created, and nothing would overlap.
            ++ready;
            while (ready < threads)
                std::this_thread::yield();
            multipoles[static_cast<std::size_t>(i)] = &service.GetMultipoleCollection();
            tunings[static_cast<std::size_t>(i)] = &service.Tunings();
            normalizations[static_cast<std::size_t>(i)] = &service.GetNormalization(EnergyFilterOpticalSubsystem::PostFilter);
            slits[static_cast<std::size_t>(i)] = &service.GetSlitService();
        });
    // The joins must come before the lists are read, since they are what makes the threads' plain
    // writes visible here.
    for (auto& worker : workers)
        worker.join();
    // One distinct address per getter means that all threads got the same object, even if several
    // of them found the cache empty at the same moment.
    for (const auto* list : {&multipoles, &tunings, &normalizations, &slits})
        EXPECT_EQ(std::set<const void*>(list->begin(), list->end()).size(), 1u);
}

// ---- conversion tables ---------------------------------------------------------------------------

TEST_F(ServiceFixture, OpticalSubsystemsConvertBothWays)
{
    struct Row {
        EnergyFilterOpticalSubsystem ours;
        std::int32_t server;
    };
    // At the server the filter itself is 0, the part after it 1 and the part before it 2. This is
    // why starting the PreFilter normalization shows up under "EnergyFilter.Normalization.2" in
    // the clock test.
    const Row rows[] = {{EnergyFilterOpticalSubsystem::PreFilter, 2}, {EnergyFilterOpticalSubsystem::Filter, 0}, {EnergyFilterOpticalSubsystem::PostFilter, 1}};
    IQyrEnergyFilterService& service = Service();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server);
        EXPECT_EQ(Base::OpticalSubsystemToServer(row.ours), row.server);
        EXPECT_EQ(Base::OpticalSubsystemFromServer(row.server), row.ours);
        // The server's normalization object reports the number it was asked for.
        EXPECT_EQ(service.GetNormalization(row.ours).GetOpticalSubsystem(), row.ours);
    }
    Server::StartRecording();
    // A value outside the enum fails in the lookup of our own table, with the text std::map::at
    // uses on this platform, before anything is asked of the server.
    EXPECT_EQ(ThrownText([&] { service.GetNormalization(static_cast<EnergyFilterOpticalSubsystem>(3)); }), "invalid map<K, T> key");
    EXPECT_EQ(CountMethodCalls(Server::StopRecording(), "EnergyFilter"), 0u);
    // Searching backwards from position 0 is a starts-with test: only the beginning of the message
    // is fixed here, not the type and number that follow it.
    EXPECT_EQ(ThrownText([] { Base::OpticalSubsystemFromServer(3); }).rfind("bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EnergyFilterOpticalSubsystem>(", 0), 0u);
}

TEST_F(ServiceFixture, MultipoleIdentitiesConvertByTheirTables)
{
    struct Row {
        const char* field;
        std::int32_t server;
        std::string expected;   // our number, or the start of the failure
    };
    // Our numbers skip eleven values, so a server id moves up by the count of gaps at or below its
    // result. Server 7 stays 7, 8 becomes 9 because 8 is a gap, 54 passes nine gaps and becomes
    // 63, and 62 and 94 pass all eleven and become 73 and 105. The first value past each table,
    // and -1 for the id, are refused with the server's type name and number in the text.
    const Row rows[] = {
        {"Id", 7, "7"},          {"Id", 8, "9"},    {"Id", 54, "63"},   {"Id", 62, "73"},   {"Id", 94, "105"},
        {"Id", 95, "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EFMultipoleId>(enum Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::_tagEFMultipoleId(95))"},
        {"Id", -1, "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EFMultipoleId>(enum Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::_tagEFMultipoleId(-1))"},
        {"Position", 1, "1"},    {"Position", 2, "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EFMultipolePosition>(enum Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::_tagEFMultipolePosition(2))"},
        {"Type", 6, "6"},        {"Type", 7, "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EFMultipoleType>(enum Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::_tagEFMultipoleType(7))"},
    };
    // Taken once for all rows: the collection stays in the service's cache, and the multipole
    // reads its identity from the server on each call, so changes made in the loop are seen
    // through this reference.
    IQyrEnergyFilterMultipole& multipole = *Service().GetMultipoleCollection()[0];
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + std::to_string(row.server));
        Server::Set(std::string("EnergyFilter.Multipole.0.") + row.field, row.server);
        std::string answer;
        try {
            const std::string field = row.field;
            answer = std::to_string(field == "Id"         ? static_cast<int>(multipole.GetId())
                                    : field == "Position" ? static_cast<int>(multipole.GetPosition())
                                                          : static_cast<int>(multipole.GetType()));
        } catch (const KelvoException& e) {
            answer = e.what();
        }
        EXPECT_EQ(answer, row.expected);
    }
    // The 95 server ids fill 0 to 105 in order, leaving the eleven gaps.
    std::set<int> ours;
    // Converts each valid server id and collects the results in a set. Ninety-five entries mean
    // that no two ids share a number; together with the missing gaps and the highest value of 105
    // (106 numbers less 11), the set can be only the intended one.
    for (std::int32_t id = 0; id < 95; ++id)
        ours.insert(static_cast<int>(Base::MultipoleIdFromServer(id)));
    EXPECT_EQ(ours.size(), 95u);
    for (int gap : {8, 19, 24, 27, 36, 47, 50, 59, 62, 66, 69})
        EXPECT_EQ(ours.count(gap), 0u) << gap;
    EXPECT_EQ(*ours.rbegin(), 105);

    // Virtual multipoles have an enum and a table of their own, in which 4 is already too large
    // although it is a valid id for an ordinary multipole. The server's type name in the text has
    // no "_tag" here, unlike the others.
    Server::Set("EnergyFilter.VirtualMultipole.0.Id", std::int32_t{4});
    EXPECT_EQ(ThrownText([&] { Service().GetVirtualMultipoleCollection()[0]->GetId(); }),
              "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::EFVirtualMultipoleId>(enum Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::EFVirtualMultipoleId(4))");
}

TEST_F(ServiceFixture, TheFilterTypeFollowsTheFirstOfMultipoles63And73)
{
    struct Row {
        // The ids in list order. The order matters, as the first two rows hold both deciding ids:
        // the one that comes first wins, so {5, 54, 62} is type A and {62, 54} is type C. A list
        // with neither, or an empty one, gives type B.
        std::vector<std::int32_t> serverIds;
        QyrEnergyFilterType type;
    };
    // Server ids 54 and 62 are ours 63 and 73.
    const Row rows[] = {
        {{5, 54, 62}, QyrEnergyFilterType::TypeA},
        {{62, 54}, QyrEnergyFilterType::TypeC},
        {{1, 2, 3}, QyrEnergyFilterType::TypeB},
        {{}, QyrEnergyFilterType::TypeB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serverIds.size());
        // The type is worked out from the multipole collection, which a service keeps after the
        // first fetch. Without a new service each later row would see the first row's multipoles.
        m_service.reset();
        for (std::size_t i = 0; i < row.serverIds.size(); ++i)
            Server::Set("EnergyFilter.Multipole." + std::to_string(i) + ".Id", row.serverIds[i]);
        // Ids set by a longer earlier row stay in the server's settings, and the count is what
        // hides them. After the three-id row, the two-id row still has an id at index 2 that must
        // not be listed.
        Server::Set("EnergyFilter.Multipole.Count", static_cast<std::int32_t>(row.serverIds.size()));
        EXPECT_EQ(Service().GetQyrEnergyFilterType(), row.type);
    }
}

// ---- correction names ------------------------------------------------------------------------------

TEST(CorrectionNames, TranslateByServerVersionAndFilterType)
{
    using T = QyrEnergyFilterType;
    // One translation: the server's major and minor version, the filter type, the name the caller
    // gives and the name the server must receive. No server is needed, as the translation depends
    // on these inputs alone.
    struct Row {
        std::uint16_t major, minor;
        T type;
        std::string name, sent;
    };
    // Below 7 names pass unchanged. From 7.3 on type A loses "_PreAlign", and types B and C get
    // the "Distortionz" spelling. For type B, 7.6 and 7.7 are an exception: the name takes the
    // "AAT_R_ESI_" start and keeps or regains "Distortions", while 8.0 is back to the 7.3 form.
    // Type B at 7.3 also gains "_PreAlign" on the second-order intrinsic name. Matching is
    // case-sensitive, so the lower-case name passes through, and an empty name stays empty.
    const Row rows[] = {
        {6, 15, T::TypeA, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03_PreAlign"},
        {6, 15, T::TypeC, "AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortions"},
        {7, 3, T::TypeA, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03"},
        {7, 3, T::TypeB, "AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"},
        {7, 3, T::TypeB, "AAT_ESI_Order2Distortions_intrinsic", "AAT_ESI_Order2Distortions_intrinsic_PreAlign"},
        {7, 3, T::TypeB, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03_PreAlign"},
        {7, 3, T::TypeC, "AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"},
        {7, 6, T::TypeB, "AAT_ESI_Y03_PreAlign", "AAT_R_ESI_Y03_PreAlign"},
        {7, 6, T::TypeB, "AAT_ESI_Order1Distortionz", "AAT_R_ESI_Order1Distortions"},
        {7, 7, T::TypeB, "AAT_ESI_Rank2ChromDistortions_intrinsic", "AAT_R_ESI_Rank2ChromDistortions_intrinsic"},
        {7, 7, T::TypeA, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03"},
        {7, 7, T::TypeC, "AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"},
        {8, 0, T::TypeB, "AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"},
        {8, 0, T::TypeB, "aat_esi_order1distortions", "aat_esi_order1distortions"},
        {8, 0, T::TypeA, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor) + " " + row.name);
        EXPECT_EQ(Base::TranslateCorrectionName(row.name, row.type, VersionInfo{row.major, row.minor, 0, 0}), row.sent);
    }
}

TEST_F(ServiceFixture, CorrectionsReachTheServerTranslatedForItsVersionAndFilterKind)
{
    struct Row {
        Server::ServerVersion version;
        std::int32_t serverId;   // 54: type A, 62: type C, 1: type B
        std::string name, sent;
    };
    // Shows that the service feeds the translation with the real server version and with the type
    // found from the multipoles. The same name for a type B filter goes out unchanged to 7.9 but
    // with the "AAT_R_ESI_" start to 7.7, while a type A filter gets the shortened name from both.
    const Row rows[] = {
        {Server::ServerVersion::V7_9, 54, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03"},
        {Server::ServerVersion::V7_9, 62, "AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"},
        {Server::ServerVersion::V7_9, 1, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03_PreAlign"},
        {Server::ServerVersion::V7_7, 1, "AAT_ESI_Y03_PreAlign", "AAT_R_ESI_Y03_PreAlign"},
        {Server::ServerVersion::V7_7, 54, "AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent);
        // The version and the deciding multipole are changed before a new service exists, so the
        // service cannot work with a version or filter type it learned for the previous row.
        m_service.reset();
        Server::SetServerVersion(row.version);
        Server::Set("EnergyFilter.Multipole.1.Id", row.serverId);
        IQyrEnergyFilterService& service = Service();
        auto result = service.CreateEnergyFilterMeasurementResult();
        result->Add("Shift", 0.5);
        service.CorrectEnergyFilter(row.name, result, 2.0);
        // Widening the name character by character is enough here because the correction names in
        // the table are plain ASCII.
        EXPECT_EQ(Server::GetText("EnergyFilter.LastCorrection"), std::wstring(row.sent.begin(), row.sent.end()));
        EXPECT_EQ(Server::GetDouble("EnergyFilter.LastCorrectionValue"), 2.0);
        // The measurement result travels as one text of name=value pairs, each closed by a
        // semicolon.
        EXPECT_EQ(Server::GetText("EnergyFilter.LastCorrectionResult"), L"Shift=0.5;");
    }

    // A foreign or empty result fails before any server call.
    class Foreign final : public IEnergyFilterMeasurementResult {
    public:
        void Add(const std::string&, double) override {}
        void Remove(const std::string&) override {}
        void Clear() override {}
        // Throws a text of its own, so if the service ever read values from a foreign result, the
        // message would be "none" and the comparison below would fail.
        IEnergyFilterMeasurementResultItemCollection& GetResults() override { throw KelvoException("none"); }
    };
    // The null pointer and the foreign object take the same path: the service accepts only results
    // of the kind it creates itself.
    for (const auto& result : {std::shared_ptr<IEnergyFilterMeasurementResult>(), std::shared_ptr<IEnergyFilterMeasurementResult>(std::make_shared<Foreign>())}) {
        Server::StartRecording();
        // The space at the end is part of the message, and the comparison is exact.
        EXPECT_EQ(ThrownText([&] { Service().CorrectEnergyFilter("AAT_ESI_Y03", result, 1.0); }), "Wrong use of EnergyFilterMeasurementResult ");
        EXPECT_EQ(CountMethodCalls(Server::StopRecording(), "EnergyFilter"), 0u);
    }
    // An unknown correction is the server's refusal.
    EXPECT_NE(ThrownText([&] { Service().CorrectEnergyFilter("NoSuchCorrection", Service().CreateEnergyFilterMeasurementResult(), 1.0); })
                  .find("Unknown correction"),
              std::string::npos);
}

// ---- name lists and texts ----------------------------------------------------------------------------

TEST_F(ServiceFixture, NameListsAreOneDimensionalArraysOfStringsAndTextsRoundTrip)
{
    struct Row {
        std::int32_t form;
        std::string failure;
    };
    // The form selects the kind of array the simulated server returns. Form 1 has the wrong number
    // of dimensions and form 2 the wrong element type, and both are refused with a text of their
    // own. Form 3 is accepted and gives an empty list.
    const Row rows[] = {
        {1, "SafeArray dimension mismatch"},
        {2, "Tunings: the server's array does not hold strings"},
        {3, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        // The empty list of an earlier row would otherwise be served from the cache and hide the
        // form under test.
        m_service.reset();
        Server::Set("EnergyFilter.NamesArrayForm", row.form);
        std::string failure;
        try {
            EXPECT_TRUE(Service().Tunings().empty());
        } catch (const KelvoException& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, row.failure);
    }
    // Names that are not ASCII come back as they were listed and are found again when passed back.
    m_service.reset();
    // Back to the ordinary array. This and the names have to be set before the first Tunings() of
    // the new service, which then keeps what it got.
    Server::Set("EnergyFilter.NamesArrayForm", std::int32_t{0});
    Server::Set("EnergyFilter.Tunings", std::wstring(L"Zero-loss \u00e9tude\nPlain"));
    const std::string listed = Service().Tunings()[0];
    // Strings are UTF-8 on our side and wide at the server: the single character U+00E9 comes back
    // as the two bytes C3 A9.
    EXPECT_EQ(listed, "Zero-loss \xc3\xa9tude");
    Service().TuneEnergyFilter(listed, 0.25);
    EXPECT_EQ(Server::GetText("EnergyFilter.LastTune"), L"Zero-loss \u00e9tude");
    // The literal is in two pieces because a hexadecimal escape takes as many hex digits as follow
    // it, and the "c" of "ckweg" would be read as one of them.
    Service().CreateRestorePoint("R\xc3\xbc" "ckweg");
    EXPECT_EQ(Service().GetLastRestorePointDescription(), "R\xc3\xbc" "ckweg");
    // An empty description is an empty string at the server, not a missing one; an unknown tuning
    // the server's refusal.
    Service().CreateRestorePoint("");
    EXPECT_EQ(Service().GetLastRestorePointDescription(), "");
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::CreateRestorePoint") + "(restorePointDescription="));
    EXPECT_NE(ThrownText([&] { Service().TuneEnergyFilter("", 1.0); }).find("Unknown tuning"), std::string::npos);
}

// ---- collections -------------------------------------------------------------------------------------

TEST_F(ServiceFixture, CollectionsAreSnapshotsOfTheServersLists)
{
    struct Row {
        std::int32_t count;
        std::size_t expected;
    };
    // One count drives both the supported high tensions and the supported settings. A negative
    // count is taken as an empty list, not as a failure.
    for (const Row& row : {Row{0, 0}, Row{-2, 0}, Row{3, 3}}) {
        SCOPED_TRACE(row.count);
        Server::Set("EnergyFilter.HighTension.Count", row.count);
        auto tensions = Service().GetSupportedHighTensions();
        auto settings = Service().GetSupportedSettings();
        EXPECT_EQ(tensions->Count(), row.expected);
        EXPECT_EQ(settings->Count(), row.expected);
        EXPECT_EQ(tensions->begin() == tensions->end(), row.expected == 0);
        // The index one past the end is refused by a bounds check, also when the collection is
        // empty and that index is 0.
        EXPECT_EQ(ThrownText([&] { (*tensions)[tensions->Count()]; }), "invalid vector<T> subscript");
        EXPECT_EQ(ThrownText([&] { (*settings)[settings->Count()]; }), "invalid vector<T> subscript");
    }
    // A high tension outlives its collection; supported settings give new objects every call.
    std::shared_ptr<IQyrEnergyFilterHighTension> last;
    {
        auto tensions = Service().GetSupportedHighTensions();
        // The loop above left the count at 3, so this is the third entry. Only the shared pointer
        // keeps it once the collection is gone at the end of the block.
        last = (*tensions)[tensions->Count() - 1];
    }
    EXPECT_EQ(last->GetName(), L"300 kV");
    auto settings = Service().GetSupportedSettings();
    IQyrEnergyFilterSupportedSettings& first = (*settings)[0];
    // The settings object does not cache its high tension, so callers must not compare high
    // tensions by pointer.
    EXPECT_NE(first.GetHighTension(), first.GetHighTension());
    EXPECT_EQ(first.GetHighTension()->GetValue(), 80000.0);
    EXPECT_EQ(first.GetSupportedMagnifications()->Count(), 3u);
    EXPECT_EQ(first.GetSupportedDispersions()->Count(), 3u);

    // A null item is kept and fails when used; a name with an embedded NUL is cut there.
    Server::HandOutNull({"EnergyFilterHighTensionList", __uuidof(QyrLib::IHighTensionList), 6});
    auto withNull = Service().GetSupportedHighTensions();
    EXPECT_EQ(ThrownText([&] { (*withNull)[0]->GetName(); }), "Not Supported");
    // The explicit length of 6 is needed: built from the literal alone, the string would stop at
    // the NUL, and the server would never hold the part behind it. Entry 2 is the current high
    // tension here, so its name can be read through GetHighTension().
    Server::Set("EnergyFilter.HighTension.2.Name", std::wstring(L"300\0kV", 6));
    EXPECT_EQ(Service().GetHighTension()->GetName(), L"300");
    Server::Set("EnergyFilter.HighTension.2.Name", std::wstring());
    EXPECT_EQ(Service().GetHighTension()->GetName(), L"");

    // A constructor over an object without the list's interface.
    Qyr::MtaComPtr<IUnknown> filter = ServerFilterObject();
    // An object without the list's interface and a null pointer fail alike, already in the
    // constructor.
    EXPECT_EQ(ThrownText([&] { Base::QyrEnergyFilterHighTensionCollection collection(filter.Get()); }), "Not Supported");
    EXPECT_EQ(ThrownText([&] { Base::QyrEnergyFilterHighTensionCollection collection(nullptr); }), "Not Supported");
}

TEST_F(ServiceFixture, HighTensionsAreSetThroughTheServersOwnObjects)
{
    IQyrEnergyFilterService& service = Service();
    // Fetched before the recording starts, so the calls counted below at positions 7 and 8 both
    // belong to SetHighTension itself.
    auto tensions = service.GetSupportedHighTensions();
    Server::StartRecording();
    service.SetHighTension((*tensions)[1]);
    const auto calls = Server::StopRecording();
    EXPECT_EQ(CountCalls(calls, "EnergyFilter", FilterIid, 7), 1u);
    EXPECT_EQ(CountCalls(calls, "EnergyFilter", FilterIid, 8), 1u);
    EXPECT_EQ(service.GetHighTension()->GetName(), L"200 kV");

    // Implements the interface with usable values, so a refusal can only come from its not being
    // one of the service's own objects.
    class Foreign final : public IQyrEnergyFilterHighTension {
    public:
        std::wstring GetName() override { return L"x"; }
        double GetValue() override { return 1; }
    };
    for (const auto& foreign : {std::shared_ptr<IQyrEnergyFilterHighTension>(), std::shared_ptr<IQyrEnergyFilterHighTension>(std::make_shared<Foreign>())}) {
        Server::StartRecording();
        // Null and foreign objects are refused before the server is asked anything, so the current
        // high tension stays as it was.
        EXPECT_EQ(ThrownText([&] { service.SetHighTension(foreign); }), "The high tension object was not obtained via ZIV KELVO.");
        EXPECT_EQ(CountMethodCalls(Server::StopRecording(), "EnergyFilter"), 0u);
    }
}

// ---- the slit -----------------------------------------------------------------------------------------

TEST_F(ServiceFixture, TheSlitChoosesItsInterfacePerCall)
{
    // Which of the two slit interfaces the server's object still answers to. Null stands for a
    // slit built over no server object at all.
    enum Shape { Both, CurrentOnly, EarlierOnly, Neither, Null };
    const IID current = __uuidof(QyrLib::IQyrSlit);
    const IID earlier = __uuidof(QyrLib::IQyrSlitEarlier);
    struct Row {
        Shape shape;
        bool abortable, closable;
        // The expected failure of Close (empty if it works), then the lower limit of element 0 and
        // its position after a move, each as a number or as the failure's text.
        std::string close, range, position;
    };
    const std::string version =
        BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::GetRange") + ": not supported by the installed server version";
    // Either interface is enough for aborting, ranges and moves, but only the current one can
    // close. With neither, each operation fails in its own way: Close with its own text, GetRange
    // with a text that names the method and the server version, and a move with the general one. A
    // null object behaves the same as one without interfaces.
    const Row rows[] = {
        {Both, true, true, "", "-100.000000", "12.500000"},
        {CurrentOnly, true, true, "", "-100.000000", "12.500000"},
        {EarlierOnly, true, false, "Close Not Supported", "-100.000000", "12.500000"},
        {Neither, false, false, "Close Not Supported", version, "Not Supported"},
        {Null, false, false, "Close Not Supported", version, "Not Supported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.shape));
        Server::Reset();
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        Server::Set("EnergyFilter.QyrSlit.Speed", 0.0);   // moves arrive at once
        // EarlierOnly loses the current interface, CurrentOnly the earlier one, and Neither both.
        // The drops come before the slit is built over the object.
        if (row.shape == EarlierOnly || row.shape == Neither)
            Server::DropInterface("EnergyFilterQyrSlit", current);
        if (row.shape == CurrentOnly || row.shape == Neither)
            Server::DropInterface("EnergyFilterQyrSlit", earlier);
        Qyr::MtaComPtr<IUnknown> server = row.shape == Null ? Qyr::MtaComPtr<IUnknown>() : ServerSlitObject();
        Base::QyrEnergyFilterSlit slit(server.Get());
        EXPECT_EQ(slit.SupportsAbortMove(), row.abortable);
        EXPECT_EQ(slit.SupportsClose(), row.closable);
        Server::StartRecording();
        const std::string close = ThrownText([&] { slit.Close(); });
        const auto calls = Server::StopRecording();
        EXPECT_EQ(close, row.close);
        // Where closing is not supported, the refusal must not reach the server's Close method.
        EXPECT_EQ(CountCalls(calls, "EnergyFilterQyrSlit", current, 4), row.closable ? 1u : 0u);
        std::string range;
        try {
            range = std::to_string(slit.GetRange(0).minimum);
        } catch (const KelvoException& e) {
            range = e.what();
        }
        EXPECT_EQ(range, row.range);
        if (row.closable) {
            // Closing drives element 1 to 200. The moves below concern element 0, so they do not
            // disturb this value.
            EXPECT_EQ(Server::GetDouble("EnergyFilter.QyrSlit.1.Position"), 200.0);
        }
        std::string position;
        try {
            slit.StartMove(0, 12.5);
            position = std::to_string(slit.GetPosition(0));
        } catch (const KelvoException& e) {
            position = e.what();
        }
        EXPECT_EQ(position, row.position);
        // Both interfaces have the abort at position 2, so only the interface id tells which was
        // used. The current one has to win, and the earlier one must not be called as well.
        if (row.shape == Both) {
            Server::StartRecording();
            slit.AbortMove();
            const auto aborted = Server::StopRecording();
            EXPECT_EQ(CountCalls(aborted, "EnergyFilterQyrSlit", current, 2), 1u);
            EXPECT_EQ(CountCalls(aborted, "EnergyFilterQyrSlit", earlier, 2), 0u);
        }
    }
}

TEST_F(ServiceFixture, SlitSelectorsReachTheServerAsZeroOrOne)
{
    Server::Set("EnergyFilter.QyrSlit.Speed", 0.0);
    IQyrEnergyFilterSlit& slit = Service().GetSlitService();
    struct Row {
        std::int32_t selector;
        const char* element;
    };
    // Raised for each row, giving 11, 12, 13 and 14. Selectors 1, 2 and -1 all end at element 1,
    // and with a constant value a call that went nowhere would still find the previous row's
    // number.
    double position = 10.0;
    // Zero means element 0 and anything else, negative numbers included, means element 1. The
    // selector is not range-checked.
    for (const Row& row : {Row{0, "0"}, Row{1, "1"}, Row{2, "1"}, Row{-1, "1"}}) {
        SCOPED_TRACE(row.selector);
        position += 1.0;
        slit.StartMove(row.selector, position);
        EXPECT_EQ(Server::GetDouble(std::string("EnergyFilter.QyrSlit.") + row.element + ".Position"), position);
        slit.SetEnergyConversionFactor(row.selector, position);
        EXPECT_EQ(Server::GetDouble(std::string("EnergyFilter.QyrSlit.") + row.element + ".Factor"), position);
        EXPECT_EQ(slit.GetEnergyConversionFactor(row.selector), position);
        slit.SetPositionZeroEnergy(row.selector, -position);
        EXPECT_EQ(slit.GetPositionZeroEnergy(row.selector), -position);
    }
    // A position outside the range reaches the server, which refuses it.
    EXPECT_NE(ThrownText([&] { slit.StartMove(0, 1000.0); }).find("outside its range"), std::string::npos);
}

TEST_F(ServiceFixture, SlitMovesTakeTheirTimeOnTheServersClock)
{
    // Simulated time stands still until Advance is called, so the positions below are exact and do
    // not depend on how fast the machine is.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    IQyrEnergyFilterSlit& slit = Service().GetSlitService();
    // 50 per second: from 12.5 to 62.5 takes one second.
    slit.StartMove(0, 62.5);
    std::atomic<bool> arrived{false};
    // WaitForMove blocks until the simulated clock has moved on, so it needs a thread of its own
    // while this one advances the time.
    std::thread waiter([&] {
        slit.WaitForMove();
        arrived = true;
    });
    // Waits in real time until the other thread is waiting on the clock. If the time were advanced
    // earlier, the check that it has not yet arrived would prove nothing, since the thread might
    // not have started to wait.
    while (Qyr::Clock::PendingCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Qyr::Clock::Advance(std::chrono::milliseconds(500));
    // Half a second at 50 per second covers 25 of the 50 units: 12.5 + 25 = 37.5.
    EXPECT_NEAR(slit.GetPosition(0), 37.5, 1e-9);
    EXPECT_FALSE(arrived);
    Qyr::Clock::Advance(std::chrono::milliseconds(500));
    waiter.join();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(slit.GetPosition(0), 62.5);

    // An abort leaves the element where it got to.
    slit.StartMove(0, 12.5);
    Qyr::Clock::Advance(std::chrono::milliseconds(200));
    slit.AbortMove();
    Qyr::Clock::Advance(std::chrono::seconds(5));
    // The way back started at 62.5, and 0.2 s at 50 per second covers 10, which leaves 52.5. The
    // five seconds after the abort must not add to it.
    EXPECT_NEAR(slit.GetPosition(0), 52.5, 1e-9);
    slit.WaitForMove();   // nothing under way: returns at once
}

TEST_F(ServiceFixture, TheSlitSetUpLeavesElementZerosEdgeAndAScanFindsTheZeroLossEdgeThere)
{
    Server::Set("EnergyFilter.QyrSlit.Speed", 0.0);
    // The window is set through the instrument's own filter and the elements are moved through the
    // test's service. They are separate client objects that work on the same simulated server.
    auto instrument = Base::Instrument::GetInstance();
    IEnergyFilter& filter = instrument->GetEnergyFilter();
    IEnergyFilterSlit& facadeSlit = filter.GetSlit();
    facadeSlit.SetCenter(0.0);
    facadeSlit.SetWidth(5.0);
    IQyrEnergyFilterSlit& slit = Service().GetSlitService();
    // The tuning's set-up: element 0 at its zero-energy position, element 1 at 0 (clear of the
    // spectrum), so only element 0's blade cuts: the facade window's lower edge (-2.5 eV) for a
    // positive prism calibration, its upper edge (+2.5 eV) for a negative one.
    slit.StartMove(0, slit.GetPositionZeroEnergy(0));
    slit.StartMove(1, 0.0);
    slit.WaitForMove();
    struct Row {
        double evToAmpere;
        bool rises;    // the transmission rises (or falls) through one half as the prism shift grows
        double edge;   // the prism shift at which the hidden position (7.5 eV) meets the blade
    };
    // The shift needed is the hidden position less the blade's energy: 7.5 - (-2.5) = 10 for the
    // lower edge and 7.5 - 2.5 = 5 for the upper one. The sign of the calibration decides which
    // edge cuts and whether the transmission falls or rises there.
    for (const Row& row : {Row{0.0125, false, 10.0}, Row{-0.0125, true, 5.0}}) {
        SCOPED_TRACE(row.evToAmpere);
        Service().GetPrism().GetCalibration().SetEvToAmpere(row.evToAmpere);
        // Stays at 1000 if the scan finds no crossing, which is far from either expected edge and
        // so fails the check after the loop.
        double edge = 1000;
        // A negative value marks that there is no earlier sample yet, so the first step cannot be
        // mistaken for a crossing.
        double previous = -1;
        // Steps of 0.25 are exact in binary, so the shift gathers no rounding error. The reported
        // edge is the first sample past the crossing, up to one step late, which the tolerance of
        // 0.5 covers.
        for (double shift = -20.0; shift <= 30.0; shift += 0.25) {
            Server::Set("EnergyFilter.PrismShift", shift);
            const double now = Server::EnergyFilterTransmission();
            if (previous >= 0 && (row.rises ? previous < 0.5 && now >= 0.5 : previous >= 0.5 && now < 0.5)) {
                edge = shift;
                break;
            }
            previous = now;
        }
        EXPECT_NEAR(edge, row.edge, 0.5);
    }
    // A closed slit transmits nothing.
    Server::Set("EnergyFilter.PrismShift", 7.5);
    EXPECT_GT(Server::EnergyFilterTransmission(), 0.5);
    slit.Close();
    slit.WaitForMove();
    EXPECT_EQ(Server::EnergyFilterTransmission(), 0.0);
}

// ---- the server's state -----------------------------------------------------------------------------

TEST_F(ServiceFixture, RestorePointsRevertAndRedoTheFiltersSettings)
{
    IQyrEnergyFilterService& service = Service();
    // The same references are used before and after each revert. They show the restored values
    // because they read from the server and keep no copy.
    IQyrEnergyFilterMultipole& multipole = *service.GetMultipoleCollection()[1];
    EXPECT_FALSE(service.GetIsRestorePointEnabled());
    service.CreateRestorePoint("before tuning");
    multipole.SetValue(4.0);
    service.GetCoarsePrismAlignment().SetValue(12.0);
    // Reverting brings back both changed values, the multipole's 1.5 and the alignment's 0, and
    // turns the undone state into a redo point with the same description.
    service.RevertToLastRestorePoint();
    EXPECT_EQ(multipole.GetValue(), 1.5);
    EXPECT_EQ(service.GetCoarsePrismAlignment().GetValue(), 0.0);
    EXPECT_TRUE(service.GetIsRedoRestorePointEnabled());
    EXPECT_EQ(service.GetLastRedoRestorePointDescription(), "before tuning");
    service.RevertToLastRedoRestorePoint();
    EXPECT_EQ(multipole.GetValue(), 4.0);
    EXPECT_EQ(service.GetCoarsePrismAlignment().GetValue(), 12.0);
    // Clears both directions: neither an undo nor a redo is left, and a further revert is refused
    // by the server.
    service.ClearUndoHistory();
    EXPECT_FALSE(service.GetIsRestorePointEnabled());
    EXPECT_FALSE(service.GetIsRedoRestorePointEnabled());
    EXPECT_NE(ThrownText([&] { service.RevertToLastRestorePoint(); }).find("There is no restore point."), std::string::npos);
}

TEST_F(ServiceFixture, ValuesOutsideTheirRangeAreTheServersToRefuse)
{
    IQyrEnergyFilterService& service = Service();
    IQyrEnergyFilterMultipole& multipole = *service.GetMultipoleCollection()[1];
    const auto range = multipole.GetRange();
    EXPECT_EQ(range.minimum, -10.0);
    EXPECT_EQ(range.maximum, 10.0);
    // One above the server's own maximum, so 11 here. The service passes it on without checking,
    // and after the refusal the old value still holds.
    EXPECT_NE(ThrownText([&] { multipole.SetValue(range.maximum + 1); }).find("outside its range"), std::string::npos);
    EXPECT_EQ(multipole.GetValue(), 1.5);
    IQyrEnergyFilterCoarsePrismAlignment& coarse = service.GetCoarsePrismAlignment();
    EXPECT_EQ(coarse.GetRange().maximum, 100.0);
    EXPECT_NE(ThrownText([&] { coarse.SetValue(101.0); }).find("outside its range"), std::string::npos);
    // The server hands out null where the range is expected. The getter has to report this as a
    // failure and not use the pointer, and the alignment itself must go on working afterwards.
    Server::HandOutNull({"EnergyFilterCoarsePrismAlignment", __uuidof(QyrLib::ICoarsePrismAlignment), 5});
    EXPECT_EQ(ThrownText([&] { coarse.GetRange(); }), "COM pointer is null");
    EXPECT_EQ(coarse.GetValue(), 0.0);
    EXPECT_NE(ThrownText([&] { service.GetPropertyValue("NoSuchProperty"); }).find("Unknown filter property"), std::string::npos);
    service.SetPropertyValue("LensCurrentLimit", 2.5);
    EXPECT_EQ(service.GetPropertyValue("LensCurrentLimit"), 2.5);
    service.EnableApertureAirPressure();
    EXPECT_TRUE(service.GetIsApertureAirPressureEnabled());
    service.DisableApertureAirPressure();
    EXPECT_FALSE(service.GetIsApertureAirPressureEnabled());
}

TEST_F(ServiceFixture, LearnReachesTheServerWithTheResultsValuesAndRecordsItsParameters)
{
    IQyrEnergyFilterService& service = Service();
    auto result = service.CreateEnergyFilterMeasurementResult();
    result->Add("Isochromaticity", 0.125);
    result->Add("Drift", -2.0);
    IQyrEnergyFilterMultipole& multipole = *service.GetMultipoleCollection()[1];
    // Learning adds its delta to the present value: 1.5 + 0.5 = 2.0.
    multipole.Learn(0.5, result);
    EXPECT_EQ(multipole.GetValue(), 2.0);
    // The values go over in the order they were added, and whole numbers are written without
    // decimals, so -2.0 appears as -2.
    EXPECT_EQ(Server::GetText("EnergyFilter.Multipole.1.LearnedResult"), L"Isochromaticity=0.125;Drift=-2;");
    service.GetVirtualMultipoleCollection()[2]->Learn(0.25, result);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.VirtualMultipole.2.Learned"), 0.25);
    // The result object is recorded by its address, which differs from run to run, so the expected
    // text ends at "0x".
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::Learn") + "(deltaValue=0.5, pEnergyFilterMeasurementResult=0x"));
    multipole.SetValue(1.25);
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::SetValue") + "(value=1.25)"));
    multipole.SetOffset(0.75);
    EXPECT_EQ(multipole.GetOffset(), 0.75);
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::SetOffset") + "(value=0.75)"));
    Server::StartRecording();
    EXPECT_EQ(ThrownText([&] { multipole.Learn(1.0, nullptr); }), "Wrong use of EnergyFilterMeasurementResult ");
    // The null result is refused before the multipole's server object is called, so nothing is
    // learned by half.
    EXPECT_EQ(CountMethodCalls(Server::StopRecording(), "EnergyFilterMultipole"), 0u);
}

TEST_F(ServiceFixture, NormalizationsRunOnTheServersClock)
{
    // In this mode the simulated time moves on by itself while something waits on it, so Wait can
    // be called on the test's own thread without an Advance.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::SimulatedAutomatic);
    IQyrEnergyFilterNormalization& normalization = Service().GetNormalization(EnergyFilterOpticalSubsystem::PreFilter);
    auto start = Qyr::Clock::SteadyNow();
    normalization.Wait();   // none runs
    // Waiting with no normalization running takes no time at all, hence the exact comparison.
    EXPECT_EQ(Qyr::Clock::SteadyNow(), start);
    normalization.Start();
    EXPECT_EQ(Server::GetInt("EnergyFilter.Normalization.2.Started"), 1);
    normalization.Wait();
    // Measured from before the start, the wait lasts the normalization's two simulated seconds.
    EXPECT_NEAR(std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(), 2.0, 1e-6);
}

// ---- the post-column service ----------------------------------------------------------------------------

class GatanFixture : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // Like the units setting, this has to be set again after a Server::Reset().
        Server::Set("EnergyFilter.Services", std::int32_t{0});
    }
    IGatanEnergyFilterService& Gatan()
    {
        // Built on first use over a connection of its own, so a test can arrange the lens list or
        // a failure beforehand, as with Service().
        if (!m_gatan)
            m_gatan = std::make_unique<Base::GatanEnergyFilterService>(ServerFilterObject().Get());
        return *m_gatan;
    }
    void TearDown() override
    {
        m_gatan.reset();
        ServiceFixture::TearDown();
    }
    std::unique_ptr<Base::GatanEnergyFilterService> m_gatan;
};

// The lens list's methods for Server::FailMethod; position 7 is the one whose failure makes the
// listing's count fail.
const Server::Method LensListMethod(int position) { return {"GatanLensList", __uuidof(GatanLib::IGatanLensList), position}; }

TEST_F(GatanFixture, LensesAreListedOnceWithTheirTypesAndValues)
{
    IGatanEnergyFilterLensCollection& lenses = Gatan().GetEnergyFilterLenses();
    ASSERT_EQ(lenses.Count(), 8u);
    int index = 0;
    // The lenses come in list order, and each type's number equals its index, from 0 to 7.
    for (IGatanEnergyFilterLens& lens : lenses)
        EXPECT_EQ(static_cast<int>(lens.GetType()), index++);
    lenses[3].SetValue(-4.5);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.GatanLens.3.Value"), -4.5);
    EXPECT_EQ(lenses[3].GetValue(), -4.5);
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::GatanEnergyFilterLens::SetValue") + "(value=-4.5)"));
    // The server now lists two lenses, but the collection was fetched once and is kept: the same
    // object comes back, no method of the filter object is called, and the first refused index is
    // still 8.
    Server::Set("EnergyFilter.GatanLens.Count", std::int32_t{2});
    Server::StartRecording();
    EXPECT_EQ(&Gatan().GetEnergyFilterLenses(), &lenses);
    EXPECT_EQ(CountMethodCalls(Server::StopRecording(), "EnergyFilter"), 0u);
    EXPECT_EQ(ThrownText([&] { lenses[8]; }), "invalid vector<T> subscript");

    struct Row {
        std::int32_t type;
        std::string answer;
    };
    const std::string prefix =
        "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::GatanEnergyFilterLensType>(enum Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib::_tagGatanEnergyFilterLensType(";
    // The type is read from the server on each call, so it can change under a cached lens. The
    // numbers 0 to 7 are valid, and their neighbours on both sides are refused with the number in
    // the text.
    for (const Row& row : {Row{0, "0"}, Row{7, "7"}, Row{8, prefix + "8))"}, Row{-1, prefix + "-1))"}}) {
        SCOPED_TRACE(row.type);
        Server::Set("EnergyFilter.GatanLens.0.Type", row.type);
        std::string answer;
        try {
            answer = std::to_string(static_cast<int>(lenses[0].GetType()));
        } catch (const KelvoException& e) {
            answer = e.what();
        }
        EXPECT_EQ(answer, row.answer);
    }
    // A lens that has lost its interface writes its record, then fails.
    Server::DropInterface("GatanLens", __uuidof(GatanLib::IGatanLens));
    EXPECT_EQ(ThrownText([&] { lenses[1].SetValue(9.0); }), "Not Supported");
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::GatanEnergyFilterLens::SetValue") + "(value=9)"));
}

TEST_F(GatanFixture, ListingsOfNoneANullListOrAFailedCountAreHandled)
{
    struct Row {
        // Runs after the server's reset and before the service is built, so it affects the first
        // listing.
        std::function<void()> arrange;
        std::string failure;
        std::size_t count;
    };
    // A count of zero, a negative count and a null list each give an empty collection without a
    // failure. Only a count that cannot be read is an error.
    const Row rows[] = {
        {[] { Server::Set("EnergyFilter.GatanLens.Count", std::int32_t{0}); }, "", 0},
        {[] { Server::Set("EnergyFilter.GatanLens.Count", std::int32_t{-3}); }, "", 0},
        {[] { Server::HandOutNull({"EnergyFilter", __uuidof(GatanLib::IGatanEnergyFilterService), 2}); }, "", 0},
        {[] { Server::FailMethod(LensListMethod(7), E_FAIL, L"The lens count is not ready."); }, "The lens count is not ready.", 8},
    };
    for (const Row& row : rows) {
        // An earlier row's collection would otherwise be kept, and the server would not be asked
        // for this row's listing.
        m_gatan.reset();
        Server::Reset();
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        Server::Set("EnergyFilter.Services", std::int32_t{0});
        row.arrange();
        std::string failure = ThrownText([&] { Gatan().GetEnergyFilterLenses(); });
        if (row.failure.empty()) {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_NE(failure.find(row.failure), std::string::npos);
        }
        // After a failure the next listing asks again.
        IGatanEnergyFilterLensCollection& lenses = Gatan().GetEnergyFilterLenses();
        EXPECT_EQ(lenses.Count(), row.count);
        EXPECT_EQ(lenses.begin() == lenses.end(), row.count == 0);
    }
}

TEST_F(GatanFixture, AutoNormalizeIsTheServersFlag)
{
    struct Row {
        std::int32_t stored;
        bool read;
    };
    // Any stored value other than zero reads as true, so a server may use 1, -1 or 0xFFFF for it.
    // Written values are plain 1 and 0.
    for (const Row& row : {Row{0, false}, Row{1, true}, Row{-1, true}, Row{0xFFFF, true}}) {
        Server::Set("EnergyFilter.GatanAutoNormalize", row.stored);
        EXPECT_EQ(Gatan().GetAutoNormalizeLenses(), row.read) << row.stored;
    }
    Gatan().SetAutoNormalizeLenses(true);
    EXPECT_EQ(Server::GetInt("EnergyFilter.GatanAutoNormalize"), 1);
    EXPECT_TRUE(LogContains(BodyName("Qyr::Tem::Kelvo::Base::GatanEnergyFilterService::SetAutoNormalizeLenses") + "(value=true)"));
    Gatan().SetAutoNormalizeLenses(false);
    EXPECT_EQ(Server::GetInt("EnergyFilter.GatanAutoNormalize"), 0);
    // Building the service over a null object succeeds, and each operation tried on it then fails
    // with the general text.
    Base::GatanEnergyFilterService without(nullptr);
    EXPECT_EQ(ThrownText([&] { without.SetAutoNormalizeLenses(true); }), "Not Supported");
    EXPECT_EQ(ThrownText([&] { without.GetEnergyFilterLenses(); }), "Not Supported");
}

TEST_F(GatanFixture, TheInstrumentsEnergyFilterServiceHandsOutTheOnePostColumnService)
{
    auto instrument = Base::Instrument::GetInstance();
    IEnergyFilterService& service = instrument->GetEnergyFilter().GetEnergyFilterService();
    IGatanEnergyFilterService& gatan = service.GetGatanEnergyFilterService();
    // Two requests give the same object, so callers may keep the reference and compare it by
    // address.
    EXPECT_EQ(&service.GetGatanEnergyFilterService(), &gatan);
    EXPECT_EQ(gatan.GetEnergyFilterLenses().Count(), 8u);
}

} // namespace EnergyFilterServicesTestsDetail

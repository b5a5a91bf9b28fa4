#include "InstrumentServer/InstrumentServer.h"
#include "RaskCameraLib/RaskCameraLib.h"
#include "RaskComercialInfoLib/RaskComercialInfoLib.h"
#include "RaskGunLib/RaskGunLib.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskOpticsLib/RaskColumnDevices.h"
#include "RaskOpticsLib/RaskLenses.h"
#include "RaskOpticsLib/RaskOpticsLib.h"

#include <Keelson/Exceptions.h>
#include <Keelson/TemServerVersion.h>
#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>
#include <future>
#include <thread>

namespace ServerTests {

using namespace Qyr::Tem::Rask4::Com;
namespace Server = Qyr::InstrumentServer;
using ATL::CComPtr;

namespace {

// A private registry, an installed server in a scratch folder and an MTA thread.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(m_folder / "Server");
    }
    void TearDown() override
    {
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }

    static CComPtr<RaskInstrumentLib::IInstrument> ConnectedInstrument()
    {
        CComPtr<RaskInstrumentLib::IInstrument4Connection> connection;
        EXPECT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                   __uuidof(RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
                  S_OK);
        EXPECT_EQ(connection->Connect(), S_OK);
        CComPtr<IUnknown> instrument;
        EXPECT_EQ(connection->GetInstrument(&instrument), S_OK);
        CComPtr<RaskInstrumentLib::IInstrument> typed;
        instrument->QueryInterface(__uuidof(RaskInstrumentLib::IInstrument), reinterpret_cast<void**>(&typed));
        return typed;
    }
    template <typename I>
    static CComPtr<I> As(IUnknown* object)
    {
        CComPtr<I> typed;
        if (object)
            object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
        return typed;
    }
    static CComPtr<IUnknown> Column(RaskInstrumentLib::IInstrument* instrument)
    {
        CComPtr<IUnknown> column;
        EXPECT_EQ(instrument->GetColumn(&column), S_OK);
        return column;
    }
    // Advises `sink` on a column control's events: the connection point, null when that failed.
    static CComPtr<IConnectionPoint> AdviseColumnEvents(IUnknown* control, IUnknown* sink, DWORD& cookie)
    {
        CComPtr<IConnectionPoint> point;
        auto container = As<IConnectionPointContainer>(control);
        if (!container || container->FindConnectionPoint(__uuidof(RaskOpticsLib::IColumn2Events), &point) != S_OK ||
            point->Advise(sink, &cookie) != S_OK) {
            ADD_FAILURE() << "the column events could not be advised";
            return nullptr;
        }
        return point;
    }
    static CComPtr<IUnknown> Control(IUnknown* column)
    {
        CComPtr<IUnknown> control;
        EXPECT_EQ(As<RaskOpticsLib::IColumnAccess>(column)->GetControl(&control), S_OK);
        return control;
    }
    static CComPtr<IUnknown> Source(IUnknown* column)
    {
        CComPtr<IUnknown> source;
        EXPECT_EQ(As<RaskOpticsLib::IColumnAccess>(column)->GetSource(&source), S_OK);
        return source;
    }

    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
};

// Counts the column events it receives, with the thread they came on.
class EventCounter final : public RaskOpticsLib::IColumn2Events {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown && iid != __uuidof(RaskOpticsLib::IColumn2Events))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<RaskOpticsLib::IColumn2Events*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT Event1(std::intptr_t) override { return Note(1); }
    HRESULT Event2(double) override { return Note(2); }
    HRESULT Event3(std::int32_t, std::int32_t) override { return Note(3); }
    HRESULT ColumnStateChanged(VARIANT_BOOL value) override
    {
        last = value;
        return Note(4);
    }
    HRESULT Event5(std::int16_t) override { return Note(5); }
    HRESULT Note(int position)
    {
        lastPosition = position;
        thread = std::this_thread::get_id();
        ++count;
        return S_OK;
    }

    std::atomic<ULONG> references{1};
    std::atomic<int> count{0};
    std::atomic<int> lastPosition{0};
    std::atomic<VARIANT_BOOL> last{0};
    std::thread::id thread;
};

} // namespace

TEST_F(ServerFixture, UninstalledServerIsNoClassAndInstallingWritesTheVersionRecord)
{
    Server::Uninstall();
    CComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_THROW(Qyr::Tem::Kelvo::GetTemServerVersion(), Qyr::Tem::Kelvo::KelvoServerNotInstalledException);
    Server::Install(m_folder / "Server");
    EXPECT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_AcquisitionConnection, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    for (const Server::VersionRow& row : Server::VersionTable()) {
        SCOPED_TRACE(row.name);
        Server::SetServerVersion(row.version);
        const auto version = Qyr::Tem::Kelvo::GetTemServerVersion();
        EXPECT_EQ(version.major, row.major);
        EXPECT_EQ(version.minor, row.minor);
    }
}

TEST_F(ServerFixture, TheInstrumentNeedsAConnectionAndHandsOutOptionalUnitsByState)
{
    CComPtr<RaskInstrumentLib::IInstrument4Connection> connection;
    ASSERT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                               __uuidof(RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
              S_OK);
    CComPtr<IUnknown> instrument;
    EXPECT_EQ(connection->GetInstrument(&instrument), E_UNEXPECTED);
    auto typed = ConnectedInstrument();
    ASSERT_TRUE(typed);
    struct Row {
        const char* unit;
        HRESULT (RaskInstrumentLib::IInstrument::*getter)(IUnknown**);
    };
    for (const Row& row : {Row{"Units.Scan", &RaskInstrumentLib::IInstrument::GetScan},
                           Row{"Units.EnergyFilter", &RaskInstrumentLib::IInstrument::GetEnergyFilter},
                           Row{"Units.Autoloader", &RaskInstrumentLib::IInstrument::GetAutoloader}}) {
        SCOPED_TRACE(row.unit);
        for (std::int32_t present : {0, -1}) {
            Server::Set(row.unit, present);
            CComPtr<IUnknown> unit;
            EXPECT_EQ((typed.p->*row.getter)(&unit), S_OK);
            EXPECT_EQ(unit != nullptr, present != 0);
        }
    }
}

TEST_F(ServerFixture, ASettingMadeThroughOneInterfaceIsReadThroughAnother)
{
    auto instrument = ConnectedInstrument();
    auto source = Source(Column(instrument));
    auto gun = As<RaskGunLib::IGun>(source);
    ASSERT_TRUE(gun);
    ASSERT_EQ(gun->SetHighVoltageAsync(120000.0), S_OK);
    double volts = 0;
    // Another object of another getter reads what the first one set.
    auto otherGun = As<RaskGunLib::IGun>(Source(Column(instrument)));
    EXPECT_EQ(otherGun->GetHighVoltage(&volts), S_OK);
    EXPECT_EQ(volts, 120000.0);
    EXPECT_EQ(otherGun->SetHighVoltageOff(), S_OK);
    EXPECT_EQ(gun->MeasureHighVoltage(&volts), S_OK);
    EXPECT_EQ(volts, 0.0);
    EXPECT_EQ(Server::GetInt("Source.HighTensionState"), 0);
    // The thermionic-source interface follows the source type.
    EXPECT_TRUE(As<RaskGunLib::IThermionicSource>(source));
    Server::Set("Source.Type", std::int32_t{1});
    EXPECT_FALSE(As<RaskGunLib::IThermionicSource>(source));
}

TEST_F(ServerFixture, BlankingFiresTheColumnStateFromTheEventThreadAfterTheCall)
{
    auto control = Control(Column(ConnectedInstrument()));
    EventCounter sink;
    DWORD cookie = 0;
    auto point = AdviseColumnEvents(control, &sink, cookie);
    ASSERT_TRUE(point);
    EXPECT_EQ(Server::AdvisedSinkCount(), 1);
    auto typed = As<RaskOpticsLib::IColumnControl>(control);
    Server::HoldMethod({"ColumnControl", __uuidof(RaskOpticsLib::IColumnControl), 10});
    // While another call of the server is held, the blank returns without having fired.
    std::thread held([&] {
        VARIANT_BOOL ignored;
        typed->IsBlanked(&ignored);
    });
    while (Server::HeldCount({"ColumnControl", __uuidof(RaskOpticsLib::IColumnControl), 10}) == 0)
        std::this_thread::yield();
    EXPECT_EQ(typed->Blank(), S_OK);
    Server::ReleaseMethod({"ColumnControl", __uuidof(RaskOpticsLib::IColumnControl), 10});
    held.join();
    Server::DrainEvents();
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(sink.last, VARIANT_TRUE);
    EXPECT_NE(sink.thread, std::this_thread::get_id());
    VARIANT_BOOL blanked = 0;
    EXPECT_EQ(typed->IsBlanked(&blanked), S_OK);
    EXPECT_EQ(blanked, VARIANT_TRUE);
    // Any event with chosen arguments.
    for (int position = 1; position <= 5; ++position) {
        Server::FireColumnEvent(position, 1);
        Server::DrainEvents();
        EXPECT_EQ(sink.lastPosition, position);
    }
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(Server::AdvisedSinkCount(), 0);
}

// Two threads change one setting at once, round after round: once the events are delivered, the
// last one says what the server holds.
TEST_F(ServerFixture, TheEventsOfChangesOnSeveralThreadsComeInTheOrderOfTheChanges)
{
    auto control = Control(Column(ConnectedInstrument()));
    EventCounter sink;
    DWORD cookie = 0;
    auto point = AdviseColumnEvents(control, &sink, cookie);
    ASSERT_TRUE(point);
    auto typed = As<RaskOpticsLib::IColumnControl>(control);
    for (int round = 0; round < 400; ++round) {
        std::atomic<int> ready{0};
        const auto set = [&](std::int32_t value) {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            Server::Set("Column.Blanked", value);
        };
        std::thread blank(set, std::int32_t{VARIANT_TRUE});
        std::thread unblank(set, std::int32_t{VARIANT_FALSE});
        blank.join();
        unblank.join();
        Server::DrainEvents();
        VARIANT_BOOL blanked = 0;
        ASSERT_EQ(typed->IsBlanked(&blanked), S_OK);
        ASSERT_EQ(sink.last.load(), blanked) << "round " << round;
    }
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// Two threads change two blankers at once, round after round: the column's own blanker is blanked
// while the gun's deflector blanker is unblanked, or the other way round. Whichever comes first,
// one blanker stays blanked, so the published beam state must say blanked every round.
TEST_F(ServerFixture, ThePublishedBlankedStateAlwaysFollowsTheBlankers)
{
    auto control = Control(Column(ConnectedInstrument()));
    auto typed = As<RaskOpticsLib::IColumnControl>(control);
    ASSERT_TRUE(typed);
    CComPtr<IUnknown> shutter, deflectorObject;
    ASSERT_EQ(typed->GetBlankerShutter(&shutter), S_OK);
    ASSERT_EQ(As<RaskOpticsLib::IGunBlanker>(shutter)->GetDeflectorBlanker(&deflectorObject), S_OK);
    auto deflector = As<RaskOpticsLib::IBlanker>(deflectorObject);
    ASSERT_TRUE(deflector);
    constexpr int rounds = 5000;
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> abandoned{false};
    const auto worker = [&](int which) {
        for (int round = 0; round < rounds; ++round) {
            // Both wait for the round to open, then act at once.
            while (started.load() <= round && !abandoned)
                std::this_thread::yield();
            if (abandoned)
                return;
            const bool columnBlanks = round % 2 == 0;
            if (which == 0)
                columnBlanks ? typed->Blank() : typed->Unblank();
            else
                columnBlanks ? deflector->Unblank() : deflector->Blank();
            ++finished;
        }
    };
    std::thread first(worker, 0), second(worker, 1);
    int wrong = 0;
    bool ended = true;
    for (int round = 0; round < rounds && ended; ++round) {
        const bool columnBlanks = round % 2 == 0;
        // The state before the round: the blanker that goes on unblanked, the other blanked.
        columnBlanks ? typed->Unblank() : typed->Blank();
        columnBlanks ? deflector->Blank() : deflector->Unblank();
        ++started;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (finished.load() < 2 * (round + 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ended = finished.load() == 2 * (round + 1);
        VARIANT_BOOL blanked = 0;
        EXPECT_EQ(typed->IsBlanked(&blanked), S_OK);
        wrong += blanked != VARIANT_TRUE;
    }
    abandoned = true;
    first.join();
    second.join();
    EXPECT_TRUE(ended) << "a round did not end within its deadline";
    EXPECT_EQ(wrong, 0) << "rounds whose published state said unblanked while a blanker blanked";
}

TEST_F(ServerFixture, EachControlChangesWhatTheServerAnswers)
{
    using Info = RaskComercialInfoLib::IComercialInfo;
    const Server::Method family{"ComercialInfo", __uuidof(Info), 3};
    struct Row {
        const char* name;
        std::function<void()> control;
        HRESULT expectedFirst;
        HRESULT expectedSecond;
        bool nullInfo;
    };
    const Row rows[] = {
        {"fail once", [&] { Server::FailMethod(family, E_FAIL, L"Server busy", L"Rask"); }, E_FAIL, S_OK, false},
        {"fail always", [&] { Server::FailMethod(family, E_ACCESSDENIED, L"", L"", false); }, E_ACCESSDENIED, E_ACCESSDENIED, false},
        {"out-of-range code", [] { Server::Set("Configuration.ProductFamily", std::int32_t{7}); }, S_OK, S_OK, false},
        {"dropped interface", [] { Server::DropInterface("ComercialInfo", __uuidof(Info)); }, E_NOINTERFACE, E_NOINTERFACE, false},
        {"null object", [] { Server::HandOutNull({"Instrument", __uuidof(RaskInstrumentLib::IInstrument), 4}); }, S_OK, S_OK, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        row.control();
        auto instrument = ConnectedInstrument();
        CComPtr<IUnknown> object;
        ASSERT_EQ(instrument->GetComercialInformation(&object), S_OK);
        EXPECT_EQ(object == nullptr, row.nullInfo);
        if (!object)
            continue;
        auto info = As<Info>(object);
        if (!info) {
            EXPECT_EQ(row.expectedFirst, E_NOINTERFACE);
            continue;
        }
        RaskComercialInfoLib::enProductFamily value{};
        const HRESULT first = info->GetProductFamily(&value);
        EXPECT_EQ(first, row.expectedFirst);
        if (FAILED(first)) {
            CComPtr<IErrorInfo> error;
            EXPECT_EQ(GetErrorInfo(0, &error), S_OK);
            EXPECT_EQ(As<ISupportErrorInfo>(info)->InterfaceSupportsErrorInfo(__uuidof(Info)), S_OK);
            if (row.expectedFirst == E_FAIL) {
                BSTR description = nullptr;
                error->GetDescription(&description);
                EXPECT_EQ(std::wstring(description), L"Server busy");
                SysFreeString(description);
            }
        } else {
            EXPECT_EQ(value, Server::GetInt("Configuration.ProductFamily"));
        }
        EXPECT_EQ(info->GetProductFamily(&value), row.expectedSecond);
    }
}

TEST_F(ServerFixture, FixedValueArraysTakeTheChosenForm)
{
    auto gun = As<RaskGunLib::IGun>(Source(Column(ConnectedInstrument())));
    struct Row {
        VARTYPE vartype;
        int dimensions;
        LONG lower;
    };
    for (const Row& row : {Row{VT_R8, 1, 0}, Row{VT_R4, 1, 1}, Row{VT_I4, 2, 0}, Row{VT_BSTR, 1, 0}}) {
        SCOPED_TRACE(row.vartype);
        Server::SetFixedValuesArrayForm(row.vartype, row.dimensions, row.lower);
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(gun->GetHighVoltageFixedValues(&array), S_OK);
        ASSERT_TRUE(array);
        VARTYPE vartype = VT_EMPTY;
        SafeArrayGetVartype(array, &vartype);
        EXPECT_EQ(vartype, row.vartype);
        EXPECT_EQ(SafeArrayGetDim(array), static_cast<UINT>(row.dimensions));
        LONG lower = -1;
        SafeArrayGetLBound(array, 1, &lower);
        EXPECT_EQ(lower, row.lower);
        SafeArrayDestroy(array);
    }
}

TEST_F(ServerFixture, CallsAreRecordedWithTheirApartmentAndObjectsGoWhenReleased)
{
    Server::StartRecording();
    {
        auto instrument = ConnectedInstrument();
        EXPECT_FALSE(Server::LiveObjects().empty());
    }
    const auto calls = Server::StopRecording();
    ASSERT_FALSE(calls.empty());
    bool sawGetInstrument = false;
    for (const auto& call : calls) {
        EXPECT_EQ(call.apartment, APTTYPE_MTA);
        sawGetInstrument |= call.kind == "Instrument4Connection" && call.position == 1 &&
                            call.iid == __uuidof(RaskInstrumentLib::IInstrument4Connection);
    }
    EXPECT_TRUE(sawGetInstrument);
    EXPECT_TRUE(Server::LiveObjects().empty());
}

TEST_F(ServerFixture, DelayedCallsAndTimedChangesRunInClockTime)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    auto gun = As<RaskGunLib::IGun>(Source(Column(ConnectedInstrument())));
    Server::DelayMethod({"Source", __uuidof(RaskGunLib::IGun), 3}, std::chrono::hours(1));
    const auto start = Qyr::Clock::SteadyNow();
    double volts = 0;
    EXPECT_EQ(gun->GetHighVoltage(&volts), S_OK);
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, std::chrono::hours(1));
    Server::SetAfter("Source.HighTension", 300000.0, std::chrono::minutes(5));
    while (Server::GetDouble("Source.HighTension") != 300000.0)
        std::this_thread::yield();
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, std::chrono::minutes(65));
}

TEST_F(ServerFixture, TheObjectiveLensReportsItsPropertiesFromTheStateModel)
{
    auto instrument = ConnectedInstrument();
    CComPtr<IUnknown> optics;
    ASSERT_EQ(As<RaskOpticsLib::IColumnAccess>(Column(instrument))->GetOptics(&optics), S_OK);
    ASSERT_TRUE(As<RaskOpticsLib::IOptics>(optics));
    CComPtr<IUnknown> lenses;
    ASSERT_EQ(As<RaskOpticsLib::IOpticsOperations>(optics)->GetLensCollection(&lenses), S_OK);
    auto collection = As<RaskOpticsLib::ILensCollection>(lenses);
    ASSERT_TRUE(collection);
    // Every lens identifier gives a lens; only the objective lens (5) is one; others are refused.
    for (std::int32_t id = -1; id <= 10; ++id) {
        SCOPED_TRACE(id);
        CComPtr<IUnknown> lens;
        const HRESULT hr = collection->GetLens(static_cast<RaskOpticsLib::enLensId>(id), &lens);
        if (id < 0 || id > 9) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_FALSE(lens);
            continue;
        }
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(static_cast<bool>(As<RaskOpticsLib::IObjectiveLens>(lens)), id == RaskOpticsLib::LensId_Objective);
        EXPECT_EQ(static_cast<bool>(As<RaskOpticsLib::IObjectiveLensLegacy>(lens)), id == RaskOpticsLib::LensId_Objective);
    }
    CComPtr<IUnknown> objective;
    ASSERT_EQ(collection->GetLens(RaskOpticsLib::LensId_Objective, &objective), S_OK);
    CComPtr<IUnknown> properties;
    ASSERT_EQ(As<RaskOpticsLib::IObjectiveLens>(objective)->GetLensProperties(&properties), S_OK);
    CComPtr<RaskOpticsLib::IObjectiveLensPropertiesLegacy> legacy;
    ASSERT_EQ(As<RaskOpticsLib::IObjectiveLensLegacy>(objective)->GetLensProperties(&legacy), S_OK);
    ASSERT_TRUE(legacy);

    // What the state model holds, read through both revisions; codes are handed out raw.
    Server::Set("Optics.ObjectiveLens.Cc", 0.0021);
    Server::Set("Optics.ObjectiveLens.LensType", std::int32_t{7});
    auto current = As<RaskOpticsLib::IObjectiveLensProperties>(properties);
    double cc = 0;
    EXPECT_EQ(current->GetChromaticAberrationCoefficient(&cc), S_OK);
    EXPECT_EQ(cc, 0.0021);
    EXPECT_EQ(legacy->GetSphericalAberrationCoefficient(&cc), S_OK);
    EXPECT_EQ(cc, Server::GetDouble("Optics.ObjectiveLens.Cs"));
    RaskOpticsLib::enObjectiveLensType type{};
    EXPECT_EQ(current->GetLensType(&type), S_OK);
    EXPECT_EQ(type, 7);

    // A microscope or server version without the report answers only the earlier revision.
    for (const auto& absent : std::vector<std::function<void()>>{
             [] { Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{0}); },
             [] { Server::SetServerVersion(Server::ServerVersion::V7_6); }}) {
        Server::Reset();
        absent();
        EXPECT_FALSE(As<RaskOpticsLib::IObjectiveLensProperties>(properties));
        EXPECT_TRUE(As<RaskOpticsLib::IObjectiveLensPropertiesLegacy>(properties));
    }
    Server::SetServerVersion(Server::ServerVersion::V7_7);
    EXPECT_TRUE(As<RaskOpticsLib::IObjectiveLensProperties>(properties));
}

} // namespace ServerTests

/*
 * Runs the plugin's instrument object against a simulated server and checks both what callers see
 * and which server calls were made. The instrument is shared: requests made while a holder exists
 * get the same object, and releasing the last holder lets it go. The cases therefore hold it in
 * loop or block scope, so that the next request connects afresh. Server values are written before
 * the instrument is requested, calls are recorded between a start and a stop, and failures are
 * injected per method by kind, interface and position.
 */
#include "PluginTestSupport.h"

#include "Base/Column.h"

#include <Kelvo/KelvoExceptions.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>

#include <atomic>
#include <thread>

namespace InstrumentTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
using Base::Instrument;
using OrreryTest::ServerFixture;

TEST_F(ServerFixture, ConcurrentFirstRequestsConnectOnceAndTheLastHolderEndsTheInstrument)
{
    // Recording starts before the threads do, so a connection made by whichever thread comes first
    // is counted.
    Server::StartRecording();
    std::vector<std::shared_ptr<Instrument>> held(4);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector sized in advance. No lock is needed, and the
    // captured references stay valid because the vector never grows; it is read only after the
    // joins.
    for (auto& slot : held)
        threads.emplace_back([&slot] { slot = Instrument::GetInstance(); });
    for (auto& t : threads)
        t.join();
    int connects = 0;
    // Adds one for each call that matches in kind, position and interface. Other methods called on
    // the connection object do not disturb the count.
    for (const auto& call : Server::StopRecording())
        connects += call.kind == "Instrument4Connection" && call.position == 2 &&
                    call.iid == __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection);
    EXPECT_EQ(connects, 1);
    for (const auto& instrument : held)
        EXPECT_EQ(instrument, held.front());
    EXPECT_TRUE(held.front()->IsConnected());
    EXPECT_TRUE(held.front()->AlwaysTrue());
    // A raw pointer, so it does not keep the instrument alive through the clear below.
    const Instrument* first = held.front().get();
    held.clear();
    // With the four holders gone, the server must have no object left; a reference leaked by the
    // plugin would show up here.
    EXPECT_TRUE(Server::LiveObjects().empty());
    auto again = Instrument::GetInstance();
    EXPECT_TRUE(again->IsConnected());
    (void)first;
}

TEST_F(ServerFixture, AFailedConnectionLeavesNoInstrumentAndTheNextRequestTriesAgain)
{
    // The injected failure is spent by one call. The request at the end of this test succeeds
    // without anything being reset.
    Server::FailMethod({"Instrument4Connection", __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection), 2}, E_FAIL,
                       L"Connection refused", L"Rask");
    try {
        Instrument::GetInstance();
        // FAIL leaves the test function, so the checks below run only after a real exception.
        FAIL() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Server::LiveObjects().empty());
    EXPECT_TRUE(Instrument::GetInstance()->IsConnected());
}

TEST_F(ServerFixture, OptionalUnitsAreAskedOnceWhenPresentAndEveryTimeWhenAbsent)
{
    using Getter = bool (IInstrument::*)();
    struct Row {
        const char* unit;
        // A pointer to member, which lets one loop body drive the three units through the
        // interface.
        Getter has;
        int position;
        std::function<void(IInstrument&)> get;
        const char* absentText;
    };
    const Row rows[] = {
        {"Units.Scan", &IInstrument::HasScan, 6, [](IInstrument& i) { i.GetScan(); }, "This instrument has no scan engine (STEM)"},
        {"Units.EnergyFilter", &IInstrument::HasEnergyFilter, 5, [](IInstrument& i) { i.GetEnergyFilter(); },
         "This instrument has no energy filter"},
        {"Units.Autoloader", &IInstrument::HasAutoloader, 10, [](IInstrument& i) { i.GetAutoloader(); }, "This instrument has no auto loader"},
    };
    const IID instrumentIid = __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument);
    for (const Row& row : rows) {
        for (const bool present : {false, true}) {
            SCOPED_TRACE(std::string(row.unit) + (present ? " present" : " absent"));
            // The server's flag is -1 for present and 0 for absent.
            Server::Set(row.unit, std::int32_t{present ? -1 : 0});
            // Released at the end of each round. The "present" answer is remembered by the
            // instrument, so a shared one would carry it into later checks.
            auto instrument = Instrument::GetInstance();
            IInstrument& model = *instrument;
            Server::StartRecording();
            EXPECT_EQ((model.*row.has)(), present);
            EXPECT_EQ((model.*row.has)(), present);
            int asked = 0;
            for (const auto& call : Server::StopRecording())
                asked += call.kind == "Instrument" && call.iid == instrumentIid && call.position == row.position;
            // Two questions reach the server once if the unit is present, because the first yes is
            // kept, but twice if it is absent, because a no is not kept.
            EXPECT_EQ(asked, present ? 1 : 2);
            if (present) {
                EXPECT_NO_THROW(row.get(model));
            } else {
                try {
                    row.get(model);
                    ADD_FAILURE() << "no failure";
                } catch (const KelvoException& e) {
                    EXPECT_STREQ(e.what(), row.absentText);
                }
            }
        }
        // A failing getter is an error, not an absent unit.
        Server::Set(row.unit, std::int32_t{-1});
        auto instrument = Instrument::GetInstance();
        Server::FailMethod({"Instrument", instrumentIid, row.position}, E_FAIL, L"Unit busy");
        EXPECT_THROW(((*instrument).*row.has)(), KelvoException);
        // The same getter now succeeds, so the failure before it was remembered neither as present
        // nor as absent.
        EXPECT_TRUE(((*instrument).*row.has)());
    }
}

TEST_F(ServerFixture, TheLatencyManagerRegistersTheConfigurationKeywordsInOrder)
{
    struct Row {
        const char* name;
        std::int32_t family, lens, condenser, sourceType, emitter, feg;
        std::int32_t objectiveLens;   // what the objective lens's properties report; -1: nothing
        std::set<std::wstring> expected;   // empty: the lens type is refused before any keyword
    };
    // A reported objective lens takes precedence over the configured lens type, and the two use
    // different numbers: configured 10 and objective 4 both give SPPairon. Objective 0 even
    // rescues the configured 12, which is refused by itself. A thermionic source takes its keyword
    // from the emitter, a field emission source from the feg value, where 0 is SFEG and 1 is QFEG.
    const Row rows[] = {
        {"thermionic tungsten", 1, 1, 2, 0, 0, 0, -1,
         {L"XPairon", L"ThreeCondenserLenses", L"Thermionic", L"Tungsten", L"ProductVersion_2.4"}},
        {"thermionic LaB6, lens 12", 0, 12, 0, 0, 1, 0, -1, {}},
        {"field emission QFEG", 2, 10, 1, 1, 0, 1, -1,
         {L"SPPairon", L"TwoCondenserLenses", L"FieldEmission", L"QFEG", L"ProductVersion_2.4"}},
        {"objective lens 5 over commercial 1", 1, 1, 2, 0, 0, 0, 5,
         {L"SuperPairon_Prime", L"ThreeCondenserLenses", L"Thermionic", L"Tungsten", L"ProductVersion_2.4"}},
        {"objective lens 4 over commercial 3", 2, 3, 1, 1, 0, 0, 4,
         {L"SPPairon", L"TwoCondenserLenses", L"FieldEmission", L"SFEG", L"ProductVersion_2.4"}},
        {"objective lens 0 over commercial 12", 1, 12, 2, 0, 0, 0, 0,
         {L"SuperPairon", L"ThreeCondenserLenses", L"Thermionic", L"Tungsten", L"ProductVersion_2.4"}},
        {"objective lens 6 over commercial 1", 1, 1, 2, 0, 0, 0, 6, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Set("Configuration.ProductFamily", row.family);
        Server::Set("Configuration.LensType", row.lens);
        Server::Set("Configuration.CondenserLensSystem", row.condenser);
        Server::Set("Source.Type", row.sourceType);
        Server::Set("Source.Emitter", row.emitter);
        Server::Set("Configuration.FieldEmissionSourceType", row.feg);
        // Gives 0 for the rows with -1, so the configured lens type decides there; the first row
        // thus gets XPairon from lens type 1.
        Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{row.objectiveLens >= 0});
        Server::Set("Optics.ObjectiveLens.LensType", row.objectiveLens);
        auto instrument = Instrument::GetInstance();
        if (row.expected.empty()) {
            // A lens type the server should not send is refused by the cast before any keyword.
            EXPECT_THROW(instrument->GetLatencyManager(), KelvoException);
            continue;
        }
        auto manager = instrument->GetLatencyManager();
        EXPECT_EQ(manager->GetStates(), row.expected);
        // A second request returns the same manager, not an equal one.
        EXPECT_EQ(instrument->GetLatencyManager(), manager);
    }
}

TEST(LatencyKeywords, ValuesOutsideTheTablesAreQuestionMarks)
{
    // The keyword conversion answers an unknown value with a question mark and does not throw,
    // unlike the lens type check on the way to the latency manager. The value 11 is still in the
    // table, 12 is not.
    EXPECT_EQ(Base::ToLatencyKeyword(static_cast<LensType>(12)), "?");
    EXPECT_EQ(Base::ToLatencyKeyword(static_cast<LensType>(11)), "SuperPairon_Prime");
    EXPECT_EQ(Base::ToLatencyKeyword(static_cast<ProductFamily>(-1)), "?");
    EXPECT_EQ(Base::ToLatencyKeyword(Lab6), "Lab6");
    EXPECT_EQ(Base::ToLatencyKeyword(QFEG), "QFEG");
}

} // namespace InstrumentTests

// The column's state event and its subscriptions, the column's sink and the source.
#include "PluginTestSupport.h"

#include "Base/Column.h"

#include <Kelvo/KelvoExceptions.h>
#include <RaskGunLib/RaskGunLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <atomic>
#include <mutex>

namespace ColumnTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Base::Instrument;
using OrreryTest::ServerFixture;

namespace {
// Collects the column state events a subscriber receives, with their thread.
struct Received {
    // Callbacks arrive on the server's thread, so both vectors grow under this lock. The tests
    // read them without it, after DrainEvents and with no further event fired.
    std::mutex mutex;
    std::vector<bool> values;
    std::vector<std::thread::id> threads;
    // The callback captures this object by address, so a Received has to outlive the subscription
    // that uses it. The tests declare it before the Subscription, which is therefore destroyed
    // first.
    std::function<void(bool)> Callback()
    {
        return [this](bool value) {
            std::lock_guard lock(mutex);
            values.push_back(value);
            threads.push_back(std::this_thread::get_id());
        };
    }
};
} // namespace

TEST_F(ServerFixture, ServerStateEventsReachSubscribersOnTheServerThreadAndOnlyMinusOneIsTrue)
{
    auto instrument = Instrument::GetInstance();
    IColumn& column = instrument->GetColumn();
    // Equal addresses show that the instrument hands out one column object and not a new facade
    // for each call.
    EXPECT_EQ(&column, &instrument->GetColumn());
    Received received;
    Subscription subscription = column.SubscribeColumnStateChanged(received.Callback());
    // The value 1 tells the rule apart from a plain non-zero test: -1, 0, 1 must give true, false,
    // false, where a non-zero test would give true, false, true.
    for (std::int64_t value : {-1, 0, 1})
        Server::FireColumnEvent(4, value);
    // The events the column drops: delivered and answered, reaching nobody.
    for (int position : {1, 2, 3, 5})
        Server::FireColumnEvent(position, 7, 8, 0.5);
    Server::DrainEvents();
    // Exactly three values also shows that positions 1, 2, 3 and 5 reached nobody, since one stray
    // delivery would make the vector longer.
    EXPECT_EQ(received.values, (std::vector<bool>{true, false, false}));
    for (const auto& thread : received.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
    // The log holds the raw server number, not the bool it became.
    EXPECT_TRUE(LogContains("(value=-1);"));
    // Blanking through the server's own control fires the same event.
    Server::Set("Column.Blanked", std::int32_t{-1});
    Server::DrainEvents();
    // Looks at the last value only, so the check does not depend on how many events the blanking
    // fires.
    EXPECT_EQ(received.values.back(), true);
}

TEST_F(ServerFixture, ADestroyedSubscriptionGetsNothingMoreAndAMovedOneKeepsItsCallback)
{
    auto instrument = Instrument::GetInstance();
    IColumn& column = instrument->GetColumn();
    Received first, second;
    // Held by pointer so that reset() sets the moment of destruction while the Received it writes
    // to stays alive.
    auto kept = std::make_unique<Subscription>(column.SubscribeColumnStateChanged(first.Callback()));
    {
        Subscription moved = column.SubscribeColumnStateChanged(second.Callback());
        Subscription target = std::move(moved);   // the moved-from handle disconnects nothing
        EXPECT_TRUE(target.IsConnected());
        Server::FireColumnEvent(4, -1);
        Server::DrainEvents();
    }
    // Both handles of the inner block are destroyed by now, so this false reaches the first
    // subscriber alone: first ends with two values, second keeps its one.
    Server::FireColumnEvent(4, 0);
    Server::DrainEvents();
    EXPECT_EQ(first.values, (std::vector<bool>{true, false}));
    EXPECT_EQ(second.values, (std::vector<bool>{true}));
    kept.reset();
    Server::FireColumnEvent(4, -1);
    Server::DrainEvents();
    EXPECT_EQ(first.values.size(), 2u);
}

TEST_F(ServerFixture, ASubscriptionOutlivingItsColumnIsHarmless)
{
    Received received;
    Subscription survivor;
    // Sinks left by earlier tests on connection points the server never releases (a refused
    // unadvise) are not the column's.
    const int before = Server::AdvisedSinkCount();
    {
        auto instrument = Instrument::GetInstance();
        // The handle was declared outside this block, while the instrument, and the column with
        // it, goes at the closing brace.
        survivor = instrument->GetColumn().SubscribeColumnStateChanged(received.Callback());
    }
    // The handle has to know that its column is gone, because its own destructor runs later, at
    // the end of the test, with no column left to disconnect from.
    EXPECT_FALSE(survivor.IsConnected());
    EXPECT_EQ(Server::AdvisedSinkCount(), before);
    EXPECT_TRUE(Server::LiveObjects().empty());
}

TEST_F(ServerFixture, AColumnDestroyedWhileTheServerFiresGetsNothing)
{
    // Atomic because the callback increments it on the server's event thread. It is declared
    // before the subscriptions whose callbacks refer to it.
    std::atomic<int> calls{0};
    const int before = Server::AdvisedSinkCount();   // earlier tests' leftovers are not the column's
    // Each of the 20 rounds builds a new column, fires 20 events (ten 0 and ten -1, alternating)
    // and destroys the column, so the destruction meets the deliveries at varying points.
    for (int round = 0; round < 20; ++round) {
        auto instrument = Instrument::GetInstance();
        auto subscription = std::make_shared<Subscription>(instrument->GetColumn().SubscribeColumnStateChanged([&](bool) { ++calls; }));
        for (int i = 0; i < 20; ++i)
            Server::FireColumnEvent(4, i % 2 ? -1 : 0);
        // There is no DrainEvents before this on purpose: the subscription and then the column go
        // while events may still be queued or running.
        subscription.reset();
        instrument.reset();   // the column goes while events are on their way
    }
    // Late deliveries have to finish before the counts are taken, or a reference held by one of
    // them could still show up as a live object.
    Server::DrainEvents();
    EXPECT_EQ(Server::AdvisedSinkCount(), before);
    EXPECT_TRUE(Server::LiveObjects().empty());
}

TEST_F(ServerFixture, TheColumnSinkFailsWithItsTextsAndAFailingUnadviseIsSwallowed)
{
    // Each row breaks one thing the column needs to attach its sink; text is the complete message
    // expected from the exception.
    struct Row {
        const char* name;
        std::function<void()> control;
        std::string text;
    };
    const Row rows[] = {
        {"no connection point", [] { Server::DropInterface("ColumnControl", __uuidof(Optics::IColumn2Events)); },
         "Event interface not supported"},
        {"no control object", [] { Server::HandOutNull({"Column", __uuidof(Optics::IColumnAccess), 1}); }, "Not Supported"},
        {"no access interface", [] { Server::DropInterface("Column", __uuidof(Optics::IColumnAccess)); }, "Not Supported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one simulated server, so the switch set by the previous row is undone
        // before the next is set.
        Server::Reset();
        row.control();
        auto instrument = Instrument::GetInstance();
        try {
            instrument->GetColumn();
            ADD_FAILURE() << "no failure";
        } catch (const KelvoException& e) {
            EXPECT_EQ(e.what(), row.text);
        }
    }
    // The sink's own refusal to be advised twice.
    Server::Reset();
    // A sink of the test's own, separate from the one the column uses, so that Advise and Unadvise
    // can be called on it directly.
    auto sink = Qyr::CreateComObjectEx<Base::ColumnComEventHandler>();
    auto instrument = Instrument::GetInstance();
    instrument->GetColumn();
    // Declared outside the lambda so that the control object stays referenced after the smart
    // pointers inside the lambda have released theirs.
    Qyr::MtaComPtr<IUnknown> control;
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<IUnknown> column, object;
        ATL::CComPtr<Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument> server;
        // Reached through a fresh connection, as another client would.
        ATL::CComPtr<Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection> connection;
        CoCreateInstance(Qyr::Tem::Rask4::Com::RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                         __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection));
        connection->Connect();
        connection->GetInstrument(&object);
        object->QueryInterface(__uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument), reinterpret_cast<void**>(&server));
        server->GetColumn(&column);
        ATL::CComPtr<Optics::IColumnAccess> access;
        column->QueryInterface(__uuidof(Optics::IColumnAccess), reinterpret_cast<void**>(&access));
        ATL::CComPtr<IUnknown> raw;
        access->GetControl(&raw);
        control = raw.p;
    });
    MultiThreadedApartment::GetInstance()->Invoke([&] { sink->Advise(control.Get()); });
    try {
        // The sink throws inside the multithreaded apartment and the catch is out here, so Invoke
        // has to carry the exception back to the calling thread.
        MultiThreadedApartment::GetInstance()->Invoke([&] { sink->Advise(control.Get()); });
        ADD_FAILURE() << "advised twice";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not allowed to register a sink twice");
    }
    // The server's connection point is gone: the unadvise swallows the failure and forgets the cookie.
    Server::DropInterface("ColumnControl", __uuidof(IConnectionPointContainer));
    MultiThreadedApartment::GetInstance()->Invoke([&] { sink->Unadvise(control.Get()); });
    // A cookie of 0 means not advised, the state the sink must return to even though the server
    // could not be told.
    EXPECT_EQ(sink->Cookie(), 0u);
}

TEST_F(ServerFixture, TheSourceReadsTheServerAndConvertsItsCodes)
{
    auto instrument = Instrument::GetInstance();
    ISource& source = instrument->GetColumn().GetSource();
    EXPECT_EQ(&source, &instrument->GetColumn().GetSource());
    EXPECT_EQ(source.GetType(), Thermionic);
    EXPECT_EQ(source.GetHighVoltage(), 200000.0);
    EXPECT_EQ(source.GetHighVoltageState(), On);
    EXPECT_EQ(source.GetThermionicSource().GetEmitterType(), Tungsten);
    EXPECT_EQ(&source.GetThermionicSource(), &source.GetThermionicSource());
    // The type is read from the server on each call, so the changed value shows at once. 2 lies
    // outside what the cast accepts, and the message names both types and the number.
    Server::Set("Source.Type", std::int32_t{2});
    try {
        source.GetType();
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::SourceType>(enum "
                               "Qyr::Tem::Rask4::Com::RaskGunLib::enSourceType(2))");
    }
    // The fixed values in every array form the server may hand out.
    struct Row {
        const char* name;
        VARTYPE vartype;
        int dimensions;
        // The array's lower bound. With 1 the elements sit at indexes 1 to 3, so a reader that
        // assumed 0 would miss the first place.
        LONG lower;
        bool refused;
    };
    const Row rows[] = {
        {"doubles", VT_R8, 1, 0, false},
        {"floats from 1", VT_R4, 1, 1, false},
        {"32-bit integers", VT_I4, 1, 0, false},
        {"texts", VT_BSTR, 1, 0, true},
        {"two dimensions", VT_R8, 2, 0, true},
    };
    const long before = ComTest::LiveSafeArrayCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::SetFixedValuesArrayForm(row.vartype, row.dimensions, row.lower);
        if (row.refused) {
            EXPECT_THROW(source.GetHighVoltageFixedValues(), KelvoException);
        } else {
            // The comparison can be exact in each accepted form: the three voltages are whole
            // numbers that fit in 32 bits and, being below 16777216, are also held exactly by a
            // float.
            EXPECT_EQ(source.GetHighVoltageFixedValues(), (std::vector<double>{80000.0, 120000.0, 200000.0}));
        }
    }
    EXPECT_EQ(ComTest::LiveSafeArrayCount(), before);   // every array destroyed, on every path
    // The table only shows that two dimensions throw; this pins the text that goes with it.
    try {
        Server::SetFixedValuesArrayForm(VT_R8, 2, 0);
        source.GetHighVoltageFixedValues();
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), "SafeArray dimension mismatch");
    }
}

} // namespace ColumnTests

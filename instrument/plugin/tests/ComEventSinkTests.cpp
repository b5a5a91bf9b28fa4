// The typed event sink shared by the facades: callbacks by event, the advise and unadvise rules,
// callbacks emptied under the sink's lock, and subscriber failures that never reach the server.
#include "PluginTestSupport.h"

#include "Core/ComEventSink.h"

#include <atlcom.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ComEventSinkTests {

using namespace Qyr::Tem::Kelvo;

// The methods stand in the same order as the signatures given to TestHandler's base, Reading at
// index 0 and Pair at 1. The interface id is what FindConnectionPoint and Advise compare, so
// source and sink must use this same type.
struct ITestEvents : IUnknown {
    QYR_COM_UUID(ITestEvents, "0C5E2B8A-61D4-4F0B-9D2E-7A35C1F0B842");
    virtual HRESULT Reading(double value) = 0;
    virtual HRESULT Pair(std::int32_t first, std::int32_t second) = 0;
};

// Deliver's index has to match the position of the signature in the base's argument list. The wide
// string is the name the log uses when a callback throws.
class TestHandler : public Base::ComEventHandler<ITestEvents, void(double), void(std::int32_t, std::int32_t)> {
public:
    HRESULT Reading(double value) override { return Deliver<0>(L"ComEventSinkTests::TestHandler::Reading", value); }
    HRESULT Pair(std::int32_t first, std::int32_t second) override
    {
        return Deliver<1>(L"ComEventSinkTests::TestHandler::Pair", first, second);
    }
};

// A source that is its own connection point, with switches for the failures a server can show.
class TestSource : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                   public IConnectionPointContainer,
                   public IConnectionPoint {
public:
    BEGIN_COM_MAP(TestSource)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IConnectionPoint)
    END_COM_MAP()

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The forced failure is checked before the interface id, so a test can make even a correct
    // request fail. The out pointer is cleared first, so each failing path leaves null behind.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        *out = nullptr;
        if (findFailure != S_OK)
            return findFailure;
        if (iid != __uuidof(ITestEvents))
            return CONNECT_E_NOCONNECTION;
        // The caller receives a raw pointer it has to release, so a reference is taken for it
        // here.
        AddRef();
        *out = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    HRESULT GetConnectionInterface(IID* out) override
    {
        *out = __uuidof(ITestEvents);
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    // The cookie is the sink's position counted from 1: the first sink gets 1, the second 2. That
    // leaves 0 free to mean not advised.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        ATL::CComPtr<ITestEvents> events;
        if (FAILED(sink->QueryInterface(__uuidof(ITestEvents), reinterpret_cast<void**>(&events))))
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard lock(m_mutex);
        m_sinks.push_back(events);
        *cookie = static_cast<DWORD>(m_sinks.size());
        return S_OK;
    }
    // A slot is emptied, never erased, so the other cookies stay valid. After Unadvise(1), cookie
    // 2 still finds m_sinks[1], and a second Unadvise(1) answers CONNECT_E_NOCONNECTION.
    HRESULT Unadvise(DWORD cookie) override
    {
        // Counted before the forced failure, so refused calls count as well.
        ++unadviseCalls;
        if (failUnadvise)
            return E_FAIL;   // and goes on calling the sink
        std::lock_guard lock(m_mutex);
        if (cookie == 0 || cookie > m_sinks.size() || !m_sinks[cookie - 1])
            return CONNECT_E_NOCONNECTION;
        m_sinks[cookie - 1].Release();
        return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // Calls every advised sink; the answers in sink order.
    template <typename F>
    std::vector<HRESULT> Fire(F&& f)
    {
        // The sinks are copied under the lock and called outside it, so a subscriber may block or
        // come back into this source without a deadlock. The copies also keep each sink alive
        // until its call returns.
        std::vector<ATL::CComPtr<ITestEvents>> sinks;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& sink : m_sinks)
                if (sink)
                    sinks.push_back(sink);
        }
        std::vector<HRESULT> results;
        for (const auto& sink : sinks)
            results.push_back(f(sink.p));
        return results;
    }

    // S_OK means that no failure is forced; anything else is returned as it stands by
    // FindConnectionPoint.
    HRESULT findFailure = S_OK;
    bool failUnadvise = false;
    int unadviseCalls = 0;

private:
    std::mutex m_mutex;
    // Indexed by cookie - 1; a null entry is a sink that has been unadvised.
    std::vector<ATL::CComPtr<ITestEvents>> m_sinks;
};

class ComEventSinkTest : public OrreryTest::ServerFixture {
protected:
    ATL::CComPtr<Qyr::CComObjectEx<TestSource>> source = Qyr::CreateComObjectEx<TestSource>();
    ATL::CComPtr<Qyr::CComObjectEx<TestHandler>> sink = Base::CreateComEventHandler<TestHandler>();
};

TEST_F(ComEventSinkTest, EachEventReachesItsOwnCallbackAndAnEmptyOneAnswersSOk)
{
    std::vector<double> readings;
    sink->SetCallback<0>([&](double value) { readings.push_back(value); });
    sink->Advise(source->GetUnknown());
    EXPECT_NE(sink->Cookie(), 0u);

    // One advised sink gives one answer, so comparing with a single S_OK also shows that the sink
    // was really called.
    EXPECT_EQ(source->Fire([](ITestEvents* s) { return s->Reading(0.25); }), std::vector<HRESULT>{S_OK});
    // No callback for the second event: nothing runs and the server still receives S_OK.
    EXPECT_EQ(source->Fire([](ITestEvents* s) { return s->Pair(1, 2); }), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(readings, std::vector<double>{0.25});

    std::pair<int, int> pair;
    // Set after Advise: a callback added to a sink already advised takes effect with the next
    // event.
    sink->SetCallback<1>([&](std::int32_t first, std::int32_t second) { pair = {first, second}; });
    source->Fire([](ITestEvents* s) { return s->Pair(3, -4); });
    EXPECT_EQ(pair, std::make_pair(3, -4));
    EXPECT_EQ(readings.size(), 1u);

    // The sink answers its events interface and IUnknown only.
    ATL::CComPtr<IDispatch> dispatch;
    EXPECT_EQ(sink->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
}

TEST_F(ComEventSinkTest, AThrowingSubscriberIsLoggedAndTheServerReceivesSOk)
{
    // Two kinds of throw take two paths: a std::exception is logged with its text, while an int
    // has none and is logged as an unknown exception under the method's name.
    sink->SetCallback<0>([](double) { throw std::runtime_error("subscriber failed"); });
    sink->SetCallback<1>([](std::int32_t, std::int32_t) { throw 7; });
    sink->Advise(source->GetUnknown());
    EXPECT_EQ(source->Fire([](ITestEvents* s) { return s->Reading(1.5); }), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(source->Fire([](ITestEvents* s) { return s->Pair(1, 2); }), std::vector<HRESULT>{S_OK});
    EXPECT_TRUE(LogContains("subscriber failed"));
    EXPECT_TRUE(LogContains("ComEventSinkTests::TestHandler::Pair failed due to unknown exception"));
}

TEST_F(ComEventSinkTest, AdviseRefusesASecondAdviseAndReportsAMissingConnectionPoint)
{
    sink->Advise(source->GetUnknown());
    try {
        sink->Advise(source->GetUnknown());
        ADD_FAILURE() << "advised twice";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not allowed to register a sink twice");
    }

    // Each row names the object handed to Advise, what its FindConnectionPoint answers and which
    // of the two exception types must come out.
    struct Row {
        const char* name;
        std::function<IUnknown*(TestSource&)> source;
        HRESULT findFailure;
        const char* invalidArgument;   // null: an HResultException
        HRESULT hresult;
    };
    // A sink is a COM object without IConnectionPointContainer, hence E_NOINTERFACE. It is held
    // here because the row's lambda returns a pointer without a reference of its own.
    ATL::CComPtr<Qyr::CComObjectEx<TestHandler>> other = Base::CreateComEventHandler<TestHandler>();
    // CONNECT_E_NOCONNECTION and a null source count as an unsupported event interface; other
    // failures, such as E_ACCESSDENIED, keep their code in an HResultException.
    const Row rows[] = {
        {"not a container", [&](TestSource&) { return other->GetUnknown(); }, S_OK, nullptr, E_NOINTERFACE},
        {"null source", [](TestSource&) -> IUnknown* { return nullptr; }, S_OK, "Event interface not supported", S_OK},
        {"unknown events interface", [](TestSource& s) { return s.GetUnknown(); }, CONNECT_E_NOCONNECTION,
         "Event interface not supported", S_OK},
        {"failing FindConnectionPoint", [](TestSource& s) { return s.GetUnknown(); }, E_ACCESSDENIED, nullptr, E_ACCESSDENIED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto fresh = Qyr::CreateComObjectEx<TestSource>();
        fresh->findFailure = row.findFailure;
        auto handler = Base::CreateComEventHandler<TestHandler>();
        try {
            handler->Advise(row.source(*fresh));
            ADD_FAILURE() << "advised";
        } catch (const std::invalid_argument& e) {
            // ASSERT leaves the test when the wrong type of exception was thrown, so the text
            // comparison below never receives a null expectation.
            ASSERT_NE(row.invalidArgument, nullptr) << e.what();
            EXPECT_STREQ(e.what(), row.invalidArgument);
        } catch (const Qyr::HResultException& e) {
            ASSERT_EQ(row.invalidArgument, nullptr) << e.what();
            EXPECT_EQ(e.hresult, row.hresult);
        }
        // A failed Advise leaves the sink unadvised on each path.
        EXPECT_EQ(handler->Cookie(), 0u);
    }
}

TEST_F(ComEventSinkTest, UnadviseSwallowsServerFailuresAndClearedCallbacksReachNothing)
{
    int calls = 0;
    sink->SetCallback<0>([&](double) { ++calls; });
    sink->Advise(source->GetUnknown());
    // The source now answers E_FAIL and keeps the sink in its list, so it can still fire at a sink
    // that has already forgotten its cookie.
    source->failUnadvise = true;
    sink->Unadvise(source->GetUnknown());
    EXPECT_EQ(sink->Cookie(), 0u);
    EXPECT_EQ(source->unadviseCalls, 1);
    sink->Unadvise(source->GetUnknown());   // not advised: nothing to do
    EXPECT_EQ(source->unadviseCalls, 1);

    // The server goes on calling: after ClearCallbacks the events reach nothing.
    sink->ClearCallbacks();
    // The single S_OK shows that the source still called the sink; calls staying at 0 shows that
    // the callback was gone.
    EXPECT_EQ(source->Fire([](ITestEvents* s) { return s->Reading(2.0); }), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(calls, 0);

    // A source without its container any more: swallowed as well.
    auto handler = Base::CreateComEventHandler<TestHandler>();
    handler->Advise(source->GetUnknown());
    // Set only after Advise, which itself needs FindConnectionPoint to succeed. The failure is
    // then met while unadvising.
    source->findFailure = E_UNEXPECTED;
    handler->Unadvise(source->GetUnknown());
    EXPECT_EQ(handler->Cookie(), 0u);
}

TEST_F(ComEventSinkTest, ClearCallbacksWaitsForADeliveryInProgressOnAnotherThread)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::vector<std::string> order;
    // Parks inside the delivery until the test releases it. The wait gives up the test's mutex, so
    // the other threads can go on, but the call into the sink has not returned.
    sink->SetCallback<0>([&](double) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        order.push_back("delivered");
    });
    sink->Advise(source->GetUnknown());
    std::thread server([&] { source->Fire([](ITestEvents* s) { return s->Reading(1.0); }); });
    {
        std::unique_lock lock(mutex);
        // The owner thread may start only once the callback is running; otherwise ClearCallbacks
        // could come first and there would be no delivery to wait for.
        changed.wait(lock, [&] { return entered; });
    }
    // ClearCallbacks runs before the mutex is taken. The other way round, the owner would hold the
    // mutex the callback needs to wake up, and both would wait forever.
    std::thread owner([&] {
        sink->ClearCallbacks();
        std::lock_guard lock(mutex);
        order.push_back("cleared");
    });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Both threads are joined before order is read without the lock.
    server.join();
    owner.join();
    // The callback adds its entry before the delivery ends, so a ClearCallbacks that waits for the
    // delivery can only be recorded second.
    EXPECT_EQ(order, (std::vector<std::string>{"delivered", "cleared"}));
    // Later events find no callback.
    source->Fire([](ITestEvents* s) { return s->Reading(2.0); });
    EXPECT_EQ(order.size(), 2u);
}

} // namespace ComEventSinkTests

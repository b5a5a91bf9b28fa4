// The plug-in's dispatch event sink over the FEG register events: handlers registered while another
// thread delivers events, owners advised and unadvised while deliveries run, events that reach a
// sink object after its owner is gone, and unadvising that waits for a delivery in progress.
#include "PluginTestSupport.h"

#include "Base/FegEventSink.h"

#include <atlcom.h>
#include <oleauto.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace FegEventSinkTests {

using Events = ::FegRegisters::IFegRegEvents;
constexpr DISPID SelectionChanged = 6;
constexpr std::array<DISPID, 6> AllEvents = {2, 3, 4, SelectionChanged, 7, 8};
constexpr auto Guard = std::chrono::seconds(60);   // only against a hang

// A source of the FEG register events, fired from whatever thread calls Fire.
class CFegEventSource : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ATL::CComConnectionPointContainer {
public:
    BEGIN_COM_MAP(CFegEventSource)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    // Fires `id` with its declared arguments; the handlers learn the id from them: the name (or
    // path) is the id as text, the selection flags are the id.
    void Fire(DISPID id)
    {
        std::array<VARIANT, 2> arguments{};
        for (VARIANT& v : arguments)
            VariantInit(&v);
        UINT count = 1;
        if (id == SelectionChanged) {
            arguments[0].vt = VT_I4;
            arguments[0].lVal = id;
        } else {
            count = 2;   // last first: the result, then the name
            arguments[0].vt = VT_I4;
            arguments[0].lVal = S_OK;
            arguments[1].vt = VT_BSTR;
            arguments[1].bstrVal = SysAllocString(std::to_wstring(id).c_str());
        }
        DISPPARAMS params{arguments.data(), nullptr, count, 0};
        point.Fire([&](Events* sink) { sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr); });
        for (VARIANT& v : arguments)
            VariantClear(&v);
    }

    ATL::CComConnectionPoint<Events> point{this};
};

// What reached the owners of one test, kept outside the owners (which come and go).
struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<int, 9> byEvent{};   // by DISPID
    int total = 0;
    int unregistered = 0;           // handlers run for an event not registered yet
    // Holding the next delivery inside its handler until released.
    bool holdNext = false;
    bool holding = false;
    bool release = false;
    std::function<void()> whenReleased;

    template <typename Ready>
    bool WaitFor(Ready ready)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, Guard, ready);
    }
};

// An owner as the plug-in's are: advised from construction, unadvised first thing in its destructor.
class Listener {
public:
    using Sink = Qyr::Tem::Kelvo::DecoupledConnectionPointEventSink<Listener, ::FegRegisters::FegRegistersLibrary, Events, 1, 0>;

    Listener(IUnknown* source, Deliveries& deliveries) : m_deliveries(deliveries), m_sink(*this, source) {}
    ~Listener() { m_sink.Unadvise(); }

    void Register(DISPID id)
    {
        m_registered[id] = true;   // before the handler can run
        if (id == SelectionChanged)
            m_sink.RegisterHandler(id, &Listener::OnSelection);
        else
            m_sink.RegisterHandler(id, &Listener::OnNamed);
    }
    void OnNamed(BSTR name, LONG) { Note(std::stoi(std::wstring(name, SysStringLen(name)))); }
    void OnSelection(LONG flags) { Note(flags); }

    IUnknown* SinkObject() const { return m_sink.GetSinkObject(); }
    std::atomic<int> count{0};

private:
    void Note(int id)
    {
        ++count;
        std::unique_lock lock(m_deliveries.mutex);
        if (!m_registered[id])
            ++m_deliveries.unregistered;
        ++m_deliveries.byEvent[id];
        ++m_deliveries.total;
        if (std::exchange(m_deliveries.holdNext, false)) {
            m_deliveries.holding = true;
            m_deliveries.changed.notify_all();
            m_deliveries.changed.wait(lock, [&] { return m_deliveries.release; });
            if (m_deliveries.whenReleased)
                m_deliveries.whenReleased();
        }
        m_deliveries.changed.notify_all();
    }

    Deliveries& m_deliveries;
    std::array<std::atomic<bool>, 9> m_registered{};
    Sink m_sink;   // last: advised once the rest exists
};

// Fires the events round and round from a thread of its own until it goes.
class FiringThread {
public:
    FiringThread(CFegEventSource& source, std::vector<DISPID> ids)
        : m_thread([this, &source, ids = std::move(ids)] {
              CoInitializeEx(nullptr, COINIT_MULTITHREADED);
              while (!m_stop)
                  for (const DISPID id : ids)
                      source.Fire(id);
              CoUninitialize();
          })
    {
    }
    ~FiringThread()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FegEventSinkTest : public OrreryTest::ServerFixture {   // installs the server: its type library
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_source = QyrCom::CreateObject<CFegEventSource>();
    }
    void TearDown() override
    {
        m_source.Release();
        CoUninitialize();
        ServerFixture::TearDown();
    }
    IUnknown* Source() { return static_cast<IConnectionPointContainer*>(m_source.p); }

    ATL::CComPtr<ATL::CComObject<CFegEventSource>> m_source;
    Deliveries m_deliveries;
};


TEST_F(FegEventSinkTest, HandlersRegisteredWhileAnotherThreadDeliversEventsRunOnlyOnceRegistered)
{
    Listener listener(Source(), m_deliveries);
    FiringThread firing(*m_source, {AllEvents.begin(), AllEvents.end()});
    for (const DISPID id : AllEvents) {
        SCOPED_TRACE(id);
        listener.Register(id);
        EXPECT_TRUE(m_deliveries.WaitFor([&] { return m_deliveries.byEvent[id] >= 3; }));
    }
    std::lock_guard lock(m_deliveries.mutex);
    EXPECT_EQ(m_deliveries.unregistered, 0);
}

TEST_F(FegEventSinkTest, OwnersAdvisedAndUnadvisedWhileEventsAreDeliveredGetNoneOnceUnadvised)
{
    FiringThread firing(*m_source, {2, SelectionChanged});
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        auto listener = std::make_unique<Listener>(Source(), m_deliveries);
        listener->Register(2);
        listener->Register(SelectionChanged);
        ASSERT_TRUE(m_deliveries.WaitFor([&] { return listener->count >= 2; }));
        ATL::CComPtr<IDispatch> sinkObject;
        ASSERT_EQ(listener->SinkObject()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sinkObject)), S_OK);
        listener.reset();
        EXPECT_EQ(m_source->point.ConnectionCount(), 0u);

        // An event that reaches the sink object after its owner is gone (a source that took its list
        // of sinks before the unadvise) runs no handler.
        int before = 0;
        {
            std::lock_guard lock(m_deliveries.mutex);
            before = m_deliveries.total;
        }
        VARIANT flags;
        VariantInit(&flags);
        flags.vt = VT_I4;
        flags.lVal = SelectionChanged;
        DISPPARAMS params{&flags, nullptr, 1, 0};
        EXPECT_EQ(sinkObject->Invoke(SelectionChanged, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
        std::lock_guard lock(m_deliveries.mutex);
        EXPECT_EQ(m_deliveries.total, before);
    }
}

TEST_F(FegEventSinkTest, UnadvisingWaitsForTheDeliveryInProgress)
{
    auto listener = std::make_unique<Listener>(Source(), m_deliveries);
    listener->Register(2);
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedBeforeTheHandlerEnded{false};
    {
        std::lock_guard lock(m_deliveries.mutex);
        m_deliveries.holdNext = true;
        m_deliveries.whenReleased = [&] { destroyedBeforeTheHandlerEnded = destroyed.load(); };
    }
    std::thread firing([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_source->Fire(2);
        CoUninitialize();
    });
    ASSERT_TRUE(m_deliveries.WaitFor([&] { return m_deliveries.holding; }));

    std::thread destroyer([&] {
        listener.reset();
        destroyed = true;
        m_deliveries.changed.notify_all();
    });
    // While the handler is held the owner cannot be gone; a destruction that did not wait would end
    // within this window (it proves nothing when it passes under load, and cannot fail wrongly).
    {
        std::unique_lock lock(m_deliveries.mutex);
        EXPECT_FALSE(m_deliveries.changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return destroyed.load(); }));
        m_deliveries.release = true;
        m_deliveries.changed.notify_all();
    }
    destroyer.join();
    firing.join();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(destroyedBeforeTheHandlerEnded);
    EXPECT_EQ(m_source->point.ConnectionCount(), 0u);
    m_source->Fire(2);   // nothing is advised any more
    std::lock_guard lock(m_deliveries.mutex);
    EXPECT_EQ(m_deliveries.byEvent[2], 1);
}

} // namespace FegEventSinkTests

// The event sink: handlers registered from the type information, arguments in declaration order
// and converted to their declared types, refused events, unadvising (also of a source that is
// gone), deliveries racing with Unadvise, and the connection-point holder's debug line.
#include "ComEvents/ConnectionPointConnection.h"
#include "ComEvents/DecoupledConnectionPointEventSink.h"

#include <atlcom.h>
#include <comstandin.h>
#include <comtypelib.h>
#include <debugapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace EventSinkTests {

// The test program's ATL module is declared by the CComObjectEx tests of the same program.
long ModuleLocks()
{
    return ATL::_pAtlModule ? ATL::_pAtlModule->GetLockCount() : 0;
}

struct EventTestLibrary {
    QYR_COM_UUID(EventTestLibrary, "5E0D7A11-2C4B-4F6A-9E31-8B7C6D5E4F31");
};

struct ITestEvents : IDispatch {
    QYR_COM_UUID(ITestEvents, "5E0D7A11-2C4B-4F6A-9E31-8B7C6D5E4F32");
};

// An event interface the test source does not offer.
struct IOtherEvents : IDispatch {
    QYR_COM_UUID(IOtherEvents, "5E0D7A11-2C4B-4F6A-9E31-8B7C6D5E4F33");
};

enum EventId : DISPID { Progress = 1, Eight = 2, Nine = 3, Failing = 4, Level = 5, Kind = 6 };

const ComStandIn::TypeLibDescription& EventTestTypeLibrary()
{
    using namespace ComStandIn;
    static const TypeLibDescription library{
        __uuidof(EventTestLibrary), 1, 0, L"EventTestLibrary",
        {
            Enumeration(L"TestKind", {{L"First", 0}, {L"Second", 1}}),
            DispInterface(__uuidof(ITestEvents), L"ITestEvents",
                          {
                              Event(Progress, L"Progress", {In(L"count", VT_I4), In(L"text", VT_BSTR)}),
                              Event(Eight, L"Eight",
                                    {In(L"a", VT_I4), In(L"b", VT_I4), In(L"c", VT_I4), In(L"d", VT_I4),
                                     In(L"e", VT_I4), In(L"f", VT_I4), In(L"g", VT_I4), In(L"h", VT_I4)}),
                              Event(Nine, L"Nine",
                                    {In(L"a", VT_I4), In(L"b", VT_I4), In(L"c", VT_I4), In(L"d", VT_I4), In(L"e", VT_I4),
                                     In(L"f", VT_I4), In(L"g", VT_I4), In(L"h", VT_I4), In(L"i", VT_I4)}),
                              Event(Failing, L"Failing"),
                              Event(Level, L"Level", {In(L"value", VT_R8)}),
                              Event(Kind, L"Kind", {In(L"kind", L"TestKind")}),
                          }),
            DispInterface(__uuidof(IOtherEvents), L"IOtherEvents", {Event(1, L"Other")}),
        }};
    return library;
}
TYPELIB_ENTRY_AUTO(EventTestTypeLibrary())

// A source of ITestEvents; `gone` makes it refuse to find its connection point (a filter whose
// server has gone away).
class CTestSource : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ATL::CComConnectionPointContainer {
public:
    BEGIN_COM_MAP(CTestSource)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (gone)
            return RPC_E_DISCONNECTED;
        return ATL::CComConnectionPointContainer::FindConnectionPoint(iid, out);
    }

    // Fires `id` with the arguments last-first as DISPPARAMS carries them; the sink's HRESULT.
    HRESULT Fire(DISPID id, std::vector<VARIANT> lastFirst, std::vector<DISPID> named = {})
    {
        DISPPARAMS params{lastFirst.empty() ? nullptr : lastFirst.data(), named.empty() ? nullptr : named.data(),
                          UINT(lastFirst.size()), UINT(named.size())};
        HRESULT result = S_OK;
        point.Fire([&](ITestEvents* sink) { result = sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr); });
        return result;
    }

    ATL::CComConnectionPoint<ITestEvents> point{this};
    std::atomic<bool> gone{false};
};

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Short(SHORT value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

void Clear(std::vector<VARIANT>& values)
{
    for (VARIANT& v : values)
        VariantClear(&v);
}

class Listener {
public:
    Listener() = default;

    void OnProgress(LONG count, BSTR text)
    {
        std::lock_guard lock(mutex);
        calls.push_back("Progress " + std::to_string(count) + " " + std::string(text, text + SysStringLen(text)));
    }
    void OnEight(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG h)
    {
        std::lock_guard lock(mutex);
        calls.push_back("Eight " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) +
                        std::to_string(e) + std::to_string(f) + std::to_string(g) + std::to_string(h));
    }
    void OnNine(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) {}
    void OnFailing() { throw std::runtime_error("handler refused"); }
    void OnLevel(double value)
    {
        ++levels;
        if (slowLevel)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        lastLevel = value;
        ++levelsDone;
    }
    void OnKind(LONG kind)
    {
        std::lock_guard lock(mutex);
        calls.push_back("Kind " + std::to_string(kind));
    }
    void OnEventSinkError(const std::string& message)
    {
        std::lock_guard lock(mutex);
        errors.push_back(message);
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    std::atomic<int> levels{0};
    std::atomic<int> levelsDone{0};
    std::atomic<double> lastLevel{0};
    std::atomic<bool> slowLevel{false};
};

using Sink = Qyr::ComEvents::DecoupledConnectionPointEventSink<Listener, EventTestLibrary, ITestEvents>;

class EventSink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        m_locks = ModuleLocks();
        source = QyrCom::CreateObject<CTestSource>();
        Win32Test::ClearDebugOutput();
    }
    void TearDown() override
    {
        source.Release();
        EXPECT_EQ(ModuleLocks(), m_locks) << "sink objects leaked";
        CoUninitialize();
    }

    IUnknown* Source() { return static_cast<IConnectionPointContainer*>(source.p); }

    ATL::CComPtr<ATL::CComObject<CTestSource>> source;
    Listener listener;
    long m_locks = 0;
};

TEST_F(EventSink, PassesPositionalAndNamedArgumentsInDeclarationOrderConverted)
{
    Sink sink(listener);
    sink.RegisterHandler(Progress, &Listener::OnProgress);
    sink.RegisterHandler(Eight, &Listener::OnEight);
    sink.RegisterHandler(Kind, &Listener::OnKind);
    sink.Advise(Source());
    EXPECT_TRUE(sink.IsAdvised());

    std::vector<VARIANT> progress{Text(L"frames"), Short(7)};   // last first; a short where a long is declared
    EXPECT_EQ(source->Fire(Progress, progress), S_OK);
    std::vector<VARIANT> eight{Long(8), Long(7), Long(6), Long(5), Long(4), Long(3), Long(2), Long(1)};
    EXPECT_EQ(source->Fire(Eight, eight), S_OK);
    std::vector<VARIANT> named{Text(L"named"), Long(3)};   // named: text at position 1, then 3 positional
    EXPECT_EQ(source->Fire(Progress, named, {1}), S_OK);
    std::vector<VARIANT> kind{Long(1)};   // an enumeration arrives as a long
    EXPECT_EQ(source->Fire(Kind, kind), S_OK);
    Clear(progress);
    Clear(eight);
    Clear(named);
    Clear(kind);

    EXPECT_EQ(listener.calls, (std::vector<std::string>{"Progress 7 frames", "Eight 12345678", "Progress 3 named", "Kind 1"}));
    EXPECT_TRUE(listener.errors.empty());
}

TEST_F(EventSink, RegistrationFollowsTheTypeInformation)
{
    Sink sink(listener);
    sink.RegisterHandler(Eight, &Listener::OnEight);   // 8 parameters: accepted
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string text;
        HRESULT code;
    };
    const Row rows[] = {
        {"9 parameters", [&] { sink.RegisterHandler(Nine, &Listener::OnEight); }, "", E_FAIL},
        {"unknown id", [&] { sink.RegisterHandler(99, &Listener::OnFailing); }, "", E_FAIL},
        {"twice", [&] { sink.RegisterHandler(Eight, &Listener::OnEight); }, "Can't register to same event twice (or more)", S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "registered";
        } catch (const Qyr::HResultException& e) {
            EXPECT_EQ(e.hresult, row.code);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), row.text);
        }
    }

    using OtherSink = Qyr::ComEvents::DecoupledConnectionPointEventSink<Listener, EventTestLibrary, IOtherEvents, 2, 0>;
    OtherSink unregistered(listener);   // no library of version 2
    try {
        unregistered.RegisterHandler(1, &Listener::OnFailing);
        ADD_FAILURE() << "registered without type information";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, TYPE_E_LIBNOTREGISTERED);
    }
}

TEST_F(EventSink, RefusedEventsReachTheOwnerAndTheFiringComponentAsFailures)
{
    Sink sink(listener);
    sink.RegisterHandler(Progress, &Listener::OnProgress);
    sink.RegisterHandler(Failing, &Listener::OnFailing);
    sink.RegisterHandler(Level, &Listener::OnLevel);
    sink.Advise(Source());

    struct Row {
        const char* name;
        DISPID id;
        std::vector<VARIANT> arguments;
        std::vector<DISPID> named;
        std::string message;
    };
    std::vector<Row> rows;
    rows.push_back({"one argument more", Progress, {Long(1), Text(L"x"), Long(2)}, {},
                    "Number of event arguments doesn't match definition, or undefined DISPID used."});
    rows.push_back({"text for a double", Level, {Text(L"not a number")}, {}, "cannot be converted"});
    rows.push_back({"named beyond 8", Progress, {Long(1), Text(L"x")}, {9}, "Named arg not found"});
    rows.push_back({"handler throws", Failing, {}, {}, "handler refused"});
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        listener.errors.clear();
        Win32Test::ClearDebugOutput();
        EXPECT_LT(source->Fire(row.id, row.arguments, row.named), 0);
        Clear(row.arguments);
        ASSERT_EQ(listener.errors.size(), 1u);
        EXPECT_NE(listener.errors[0].find(row.message), std::string::npos) << listener.errors[0];
        const auto output = Win32Test::DebugOutput();
        ASSERT_FALSE(output.empty());
        EXPECT_NE(output.back().find(row.message), std::string::npos) << output.back();
    }
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(listener.levels, 0);

    // An event without a handler is dropped.
    listener.errors.clear();
    std::vector<VARIANT> none;
    EXPECT_EQ(source->Fire(Kind, none), S_OK);
    EXPECT_EQ(source->Fire(1234, none), S_OK);
    EXPECT_TRUE(listener.errors.empty());
}

TEST_F(EventSink, AdviseAndUnadviseFollowTheSource)
{
    Sink sink(listener);
    sink.RegisterHandler(Level, &Listener::OnLevel);
    sink.Advise(Source());
    EXPECT_EQ(source->point.ConnectionCount(), 1u);
    try {
        sink.Advise(Source());
        ADD_FAILURE() << "advised twice";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not allowed to register a sink twice");
    }
    sink.Unadvise();
    EXPECT_EQ(source->point.ConnectionCount(), 0u);
    std::vector<VARIANT> level{Long(4)};
    EXPECT_EQ(source->Fire(Level, level), S_OK);
    EXPECT_EQ(listener.levels, 0);
    sink.Unadvise();   // not advised: nothing

    using OtherSink = Qyr::ComEvents::DecoupledConnectionPointEventSink<Listener, EventTestLibrary, IOtherEvents>;
    OtherSink other(listener);
    try {
        other.Advise(Source());
        ADD_FAILURE() << "advised at a missing connection point";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Event interface not supported");
    }

    // A source that has gone away: the failing unadvise is swallowed and destruction completes.
    {
        Sink gone(listener);
        gone.Advise(Source());
        source->gone = true;
    }
    source->gone = false;
}

TEST_F(EventSink, UnadviseWaitsForRunningDeliveriesAndNoHandlerStartsAfterIt)
{
    auto sink = std::make_unique<Sink>(listener);
    sink->RegisterHandler(Level, &Listener::OnLevel);
    sink->Advise(Source());
    listener.slowLevel = true;

    std::atomic<bool> stop{false};
    std::atomic<int> firedAfterUnadvise{0};
    std::atomic<bool> unadvised{false};
    std::thread firing([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        while (!stop) {
            std::vector<VARIANT> level{Long(2)};
            const bool after = unadvised;
            source->Fire(Level, level);
            if (after)
                ++firedAfterUnadvise;
        }
        CoUninitialize();
    });
    while (listener.levels == 0)
        std::this_thread::yield();
    sink->Unadvise();
    // Every handler that started has finished, and none starts from now on.
    const int started = listener.levels;
    EXPECT_EQ(listener.levelsDone.load(), started);
    unadvised = true;
    while (firedAfterUnadvise < 3)
        std::this_thread::yield();
    sink.reset();
    stop = true;
    firing.join();
    EXPECT_EQ(listener.levels.load(), started);
    EXPECT_EQ(listener.lastLevel.load(), 2.0);
}

TEST(ConnectionPointConnection, UnadvisesOnDestructionAndReportsAFailure)
{
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    auto source = QyrCom::CreateObject<CTestSource>();
    Listener listener;
    {
        Sink sinkObject(listener);   // only for a COM object that answers ITestEvents
        IUnknown* container = static_cast<IConnectionPointContainer*>(source.p);
        {
            auto connection = Qyr::ConnectionPointConnection::Advise(container, __uuidof(ITestEvents), sinkObject.GetSinkObject());
            EXPECT_EQ(source->point.ConnectionCount(), 1u);
            auto moved = std::move(connection);
            EXPECT_EQ(connection.GetConnectionPoint(), nullptr);
            EXPECT_EQ(source->point.ConnectionCount(), 1u);
        }
        EXPECT_EQ(source->point.ConnectionCount(), 0u);

        // A cookie the point does not know: the failure is written to the stream given.
        std::ostringstream stream;
        {
            Qyr::ConnectionPointConnection stale(&source->point, 4711, &stream);
        }
        EXPECT_EQ(stream.str().rfind("ConnectionPointConnection : Unadvise failed : ", 0), 0u) << stream.str();
        EXPECT_EQ(stream.str().back(), '\n');

        Win32Test::ClearDebugOutput();
        {
            Qyr::ConnectionPointConnection stale(&source->point, 4712);
        }
        const auto output = Win32Test::DebugOutput();
        ASSERT_EQ(output.size(), 1u);
        EXPECT_EQ(output[0].rfind("ConnectionPointConnection : Unadvise failed : ", 0), 0u);
    }
    source.Release();
    CoUninitialize();
}

} // namespace EventSinkTests

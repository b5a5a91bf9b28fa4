// Qyr::CComObjectEx: reference counts across threads, destruction at 0, the module lock while
// objects live, the interface map and failures while the object is made.
#include "ComEvents/CComObjectEx.h"

#include <comstandin.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ComObjectExTests {

// The test program's ATL module, as a deliverable declares its own.
class CTestModule : public ATL::CAtlDllModuleT<CTestModule> {};
CTestModule _AtlModule;

struct IThingEvents : IUnknown {
    QYR_COM_UUID(IThingEvents, "0C3A5E71-6D2B-4E19-A8F4-7B1D2C3E4F01");
    virtual HRESULT Changed(LONG value) = 0;
};

struct IOther : IUnknown {
    QYR_COM_UUID(IOther, "0C3A5E71-6D2B-4E19-A8F4-7B1D2C3E4F02");
};

std::atomic<int> Live{0};
std::atomic<int> FinalReleases{0};

class CThingSink : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public IThingEvents {
public:
    explicit CThingSink(HRESULT construct = S_OK) : m_construct(construct) { ++Live; }
    ~CThingSink() { --Live; }

    BEGIN_COM_MAP(CThingSink)
        COM_INTERFACE_ENTRY(IThingEvents)
    END_COM_MAP()

    HRESULT FinalConstruct() { return m_construct; }
    void FinalRelease() { ++FinalReleases; }

    HRESULT Changed(LONG value) override
    {
        m_last = value;
        return S_OK;
    }

    std::atomic<LONG> m_last{0};   // written by several threads in the count test

private:
    HRESULT m_construct;
};

using Sink = Qyr::CComObjectEx<CThingSink>;



TEST(CComObjectEx, CountsAreExactAcrossThreadsAndTheLastReleaseDestroys)
{
    const int before = Live;
    const int releasesBefore = FinalReleases;
    Sink* raw = nullptr;
    ASSERT_EQ(Sink::CreateInstance(&raw), S_OK);
    EXPECT_EQ(raw->AddRef(), 1u);

    // Many threads take and drop references at once; the count comes back exactly.
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    std::atomic<bool> sawZero{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                if (raw->AddRef() < 2)
                    sawZero = true;
                if (raw->Release() < 1)
                    sawZero = true;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_FALSE(sawZero);
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(Live, before + 1);

    // Each thread holds one reference and the creator lets go: whichever release is last
    // destroys the object, once.
    for (int t = 0; t < threads; ++t)
        raw->AddRef();
    EXPECT_EQ(raw->Release(), static_cast<ULONG>(threads));
    workers.clear();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([raw] {
            raw->Changed(1);
            raw->Release();
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(Live, before);
    EXPECT_EQ(FinalReleases, releasesBefore + 1);
}

TEST(CComObjectEx, ModuleIsLockedWhileObjectsLive)
{
    const LONG before = _AtlModule.GetLockCount();
    EXPECT_EQ(ATL::_pAtlModule, &_AtlModule);
    std::vector<ATL::CComPtr<Sink>> sinks;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(Qyr::CreateComObjectEx<CThingSink>());
        EXPECT_EQ(_AtlModule.GetLockCount(), before + i + 1);
    }
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);
    ATL::CComPtr<IThingEvents> kept(static_cast<IThingEvents*>(sinks[1]));
    sinks.clear();
    EXPECT_EQ(_AtlModule.GetLockCount(), before + 1);   // the object still referenced
    kept.Release();
    EXPECT_EQ(_AtlModule.GetLockCount(), before);
    if (before == 0) {
        EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);
    }
}

TEST(CComObjectEx, QueryInterfaceAnswersTheMapOnly)
{
    auto sink = Qyr::CreateComObjectEx<CThingSink>();
    IUnknown* identity = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    IThingEvents* events = nullptr;
    ASSERT_EQ(sink->QueryInterface(&events), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(events), identity);
    events->Changed(7);
    EXPECT_EQ(sink->m_last, 7);
    events->Release();
    identity->Release();
    IOther* other = reinterpret_cast<IOther*>(0x1);
    EXPECT_EQ(sink->QueryInterface(&other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(sink->QueryInterface(__uuidof(IThingEvents), nullptr), E_POINTER);
}

TEST(CComObjectEx, FailuresWhileMakingTheObjectLeaveNothingBehind)
{
    const int before = Live;
    const LONG locks = _AtlModule.GetLockCount();

    // The critical section cannot be initialised: the Win32 error as HResultException.
    Win32Test::FailNextCriticalSectionInit(ERROR_NOT_ENOUGH_MEMORY);
    Sink* raw = nullptr;
    try {
        Sink::CreateInstance(&raw);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    }
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(Live, before);
    EXPECT_EQ(_AtlModule.GetLockCount(), locks);

    // FinalConstruct fails: the object goes and the failure is returned (or raised).
    EXPECT_EQ(Sink::CreateInstance(&raw, E_ACCESSDENIED), E_ACCESSDENIED);
    EXPECT_EQ(raw, nullptr);
    EXPECT_THROW(Qyr::CreateComObjectEx<CThingSink>(E_OUTOFMEMORY), Qyr::HResultException);
    EXPECT_EQ(Live, before);
    EXPECT_EQ(_AtlModule.GetLockCount(), locks);
}

// Hands itself to a "sink" from FinalRelease: an AddRef/Release pair there must not destroy the
// object a second time (it used to recurse until the process aborted).
class CReentrantSink : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public IThingEvents {
public:
    BEGIN_COM_MAP(CReentrantSink)
        COM_INTERFACE_ENTRY(IThingEvents)
    END_COM_MAP()

    void FinalRelease()
    {
        ++FinalReleases;
        ATL::CComPtr<IThingEvents> self(this);
        self.Release();
    }
    HRESULT Changed(LONG) override { return S_OK; }
};

TEST(CComObjectEx, AddRefAndReleaseInsideFinalReleaseDestroyOnce)
{
    const int releasesBefore = FinalReleases;
    const LONG locksBefore = _AtlModule.GetLockCount();
    Qyr::CComObjectEx<CReentrantSink>* raw = nullptr;
    ASSERT_EQ(Qyr::CComObjectEx<CReentrantSink>::CreateInstance(&raw), S_OK);
    raw->AddRef();
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(FinalReleases, releasesBefore + 1);
    EXPECT_EQ(_AtlModule.GetLockCount(), locksBefore);
}

} // namespace ComObjectExTests

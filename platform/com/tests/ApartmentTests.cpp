// Apartments: per-thread kind and count, the implicit multithreaded apartment, and what activation
// requires of the calling thread.
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

struct AptState {
    HRESULT hr;
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
};

AptState QueryApartment()
{
    AptState s{};
    s.hr = CoGetApartmentType(&s.type, &s.qualifier);
    return s;
}

// Runs f on a fresh thread and returns its result.
template <typename F>
auto OnNewThread(F f)
{
    return std::async(std::launch::async, f).get();
}

} // namespace

TEST(Apartments, InitialisationCountsAndKindChanges)
{
    OnNewThread([] {
        struct Step {
            const char* name;
            DWORD kind;
            HRESULT expected;
        } steps[] = {
            {"first entry", COINIT_APARTMENTTHREADED, S_OK},
            {"same kind again", COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, S_FALSE},
            {"other kind refused", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
        };
        for (const auto& step : steps)
            EXPECT_EQ(CoInitializeEx(nullptr, step.kind), step.expected) << step.name;

        // Two successes: the first CoUninitialize leaves the thread in its apartment.
        CoUninitialize();
        EXPECT_EQ(QueryApartment().hr, S_OK);
        CoUninitialize();
        EXPECT_EQ(QueryApartment().hr, CO_E_NOTINITIALIZED);
        // An unbalanced CoUninitialize is harmless, and the thread may now choose the other kind.
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
        return 0;
    });
}

TEST(Apartments, ReservedPointerIsRejected)
{
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(QueryApartment().hr, CO_E_NOTINITIALIZED);
}

TEST(Apartments, ImplicitMtaWhileAnotherThreadIsInTheMta)
{
    ASSERT_EQ(ComTest::MtaThreadCount(), 0);
    EXPECT_EQ(OnNewThread(QueryApartment).hr, CO_E_NOTINITIALIZED);

    std::promise<void> entered, release;
    std::thread mtaThread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        entered.set_value();
        release.get_future().wait();
        CoUninitialize();
    });
    entered.get_future().wait();

    const AptState implicitMta = OnNewThread(QueryApartment);
    EXPECT_EQ(implicitMta.hr, S_OK);
    EXPECT_EQ(implicitMta.type, APTTYPE_MTA);
    EXPECT_EQ(implicitMta.qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);

    // A thread in a single-threaded apartment is not affected by the MTA.
    const AptState sta = OnNewThread([] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const AptState s = QueryApartment();
        CoUninitialize();
        return s;
    });
    EXPECT_EQ(sta.hr, S_OK);
    EXPECT_TRUE(sta.type == APTTYPE_STA || sta.type == APTTYPE_MAINSTA);
    EXPECT_EQ(sta.qualifier, APTTYPEQUALIFIER_NONE);

    release.set_value();
    mtaThread.join();
    EXPECT_EQ(OnNewThread(QueryApartment).hr, CO_E_NOTINITIALIZED);
}

TEST(Apartments, ThreadThatEndsWithoutUninitialisingLeavesTheMta)
{
    std::thread([] { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }).join();
    EXPECT_EQ(ComTest::MtaThreadCount(), 0);
    EXPECT_EQ(OnNewThread(QueryApartment).hr, CO_E_NOTINITIALIZED);
}

TEST(Apartments, ActivationNeedsAnApartment)
{
    ComStandIn::ClassRegistration reg(QyrCom::ClassInfoOf<CTestCounter>(CLSID_TestCounter));
    const HRESULT outside = OnNewThread([] {
        CComPtr<ICounter> counter;
        return counter.CoCreateInstance(CLSID_TestCounter);
    });
    EXPECT_EQ(outside, CO_E_NOTINITIALIZED);

    ComApartment apartment;
    // The implicit MTA is enough.
    const HRESULT implicit = OnNewThread([] {
        CComPtr<ICounter> counter;
        return counter.CoCreateInstance(CLSID_TestCounter);
    });
    EXPECT_EQ(implicit, S_OK);
}

// Worker threads that enter a COM apartment.

#include "Threading/BackgroundWorker.h"

#include <ComErrors/HResultException.h>
#include <comstandin.h>
#include <objbase.h>
#include <winerror.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>

namespace ComApartmentTests {
// Set by a test: the next CoInitializeEx of any thread fails with this result.
std::atomic<HRESULT> g_failNextCoInitialize{S_OK};
} // namespace ComApartmentTests

// Stands in front of the COM stand-in's CoInitializeEx (the executable's definition comes first
// for the libraries' calls), so that a test can make the worker thread's call fail. It must stay
// at global scope to take the library function's place.
__attribute__((visibility("default"))) HRESULT CoInitializeEx(LPVOID reserved, DWORD flags)
{
    if (const HRESULT injected = ComApartmentTests::g_failNextCoInitialize.exchange(S_OK); injected != S_OK)
        return injected;
    using Real = HRESULT (*)(LPVOID, DWORD);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_Z14CoInitializeExPvj"));
    return real(reserved, flags);
}

namespace ComApartmentTests {

using namespace Qyr::Oskel::Threading;

TEST(WorkerApartment, EnteredOnTheWorkerThreadForItsLifetime)
{
    const long before = ComTest::MtaThreadCount();
    {
        BackgroundWorker worker("Mta", BackgroundWorker::NO_WARNING_HANDLER, MULTI_THREADED);
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        worker.Call([&] { CoGetApartmentType(&type, &qualifier); });
        EXPECT_EQ(type, APTTYPE_MTA);
        EXPECT_EQ(ComTest::MtaThreadCount(), before + 1);
    }
    EXPECT_EQ(ComTest::MtaThreadCount(), before) << "left the apartment when the loop ended";

    BackgroundWorker sta("Sta", BackgroundWorker::NO_WARNING_HANDLER, APARTMENT_THREADED);
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    sta.Call([&] { CoGetApartmentType(&type, &qualifier); });
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

// A failing CoInitializeEx on the worker thread used to escape the thread function and end the
// process; the constructor reports it now.
TEST(WorkerApartment, FailingCoInitializeReachesTheConstructor)
{
    g_failNextCoInitialize = E_OUTOFMEMORY;
    try {
        BackgroundWorker worker("NoCom", BackgroundWorker::NO_WARNING_HANDLER, MULTI_THREADED);
        ADD_FAILURE() << "expected the constructor to throw";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_OUTOFMEMORY);
    }
    BackgroundWorker afterwards("Com", BackgroundWorker::NO_WARNING_HANDLER, MULTI_THREADED);
    EXPECT_TRUE(afterwards.IsRunning());
}

} // namespace ComApartmentTests

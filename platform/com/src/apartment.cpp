// Apartments: each thread records the kind of apartment it entered and how many successful
// initialisations it has to balance. The process counts the threads in the multithreaded
// apartment, which decides whether uninitialised threads belong to the implicit MTA.
// No marshalling happens between apartments: an object is called directly from any thread.
#include "internal.h"
#include "ole2.h"
#include "comstandin.h"

#include <mutex>
#include <thread>

namespace {

enum class Kind { None, Sta, Mta };

std::atomic<long> g_mtaThreads{0};

std::mutex g_mainStaMutex;
std::thread::id g_mainSta;          // the first thread that entered a single-threaded apartment
bool g_mainStaTaken = false;

struct ThreadApartment {
    Kind kind = Kind::None;
    ULONG count = 0;

    void Leave()
    {
        if (kind == Kind::Mta)
            --g_mtaThreads;
        if (kind == Kind::Sta) {
            std::lock_guard lock(g_mainStaMutex);
            if (g_mainStaTaken && g_mainSta == std::this_thread::get_id())
                g_mainStaTaken = false;
        }
        kind = Kind::None;
        count = 0;
    }

    // A thread that ends without balancing its initialisations leaves its apartment here.
    ~ThreadApartment()
    {
        if (kind != Kind::None)
            Leave();
    }
};

thread_local ThreadApartment t_apartment;

} // namespace

namespace ComInternal {
bool ThreadHasApartment()
{
    return t_apartment.kind != Kind::None || g_mtaThreads.load() > 0;
}
} // namespace ComInternal

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    const Kind wanted = (dwCoInit & COINIT_APARTMENTTHREADED) ? Kind::Sta : Kind::Mta;
    ThreadApartment& a = t_apartment;
    if (a.kind == Kind::None) {
        a.kind = wanted;
        a.count = 1;
        if (wanted == Kind::Mta) {
            ++g_mtaThreads;
        } else {
            std::lock_guard lock(g_mainStaMutex);
            if (!g_mainStaTaken) {
                g_mainStaTaken = true;
                g_mainSta = std::this_thread::get_id();
            }
        }
        return S_OK;
    }
    if (a.kind != wanted)
        return RPC_E_CHANGED_MODE;
    ++a.count;
    return S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    ThreadApartment& a = t_apartment;
    if (a.kind == Kind::None)
        return;
    if (--a.count == 0)
        a.Leave();
}

HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier)
{
    if (!pAptType || !pAptQualifier)
        return E_INVALIDARG;
    *pAptQualifier = APTTYPEQUALIFIER_NONE;
    switch (t_apartment.kind) {
    case Kind::Sta: {
        std::lock_guard lock(g_mainStaMutex);
        const bool main = g_mainStaTaken && g_mainSta == std::this_thread::get_id();
        *pAptType = main ? APTTYPE_MAINSTA : APTTYPE_STA;
        return S_OK;
    }
    case Kind::Mta:
        *pAptType = APTTYPE_MTA;
        return S_OK;
    case Kind::None:
        break;
    }
    if (g_mtaThreads.load() > 0) {
        *pAptType = APTTYPE_MTA;
        *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
        return S_OK;
    }
    *pAptType = APTTYPE_CURRENT;
    return CO_E_NOTINITIALIZED;
}

HRESULT OleInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void OleUninitialize()
{
    CoUninitialize();
}

namespace ComTest {
long MtaThreadCount()
{
    return g_mtaThreads.load();
}
} // namespace ComTest

// Activation: the in-process class registry behind CoCreateInstance and the ProgID and user-type
// look-ups, the running object table, and the task allocator.
#include "internal.h"
#include "comstandin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <vector>

namespace {

// ---- task allocator -------------------------------------------------------------------------------

std::atomic<long> g_liveTaskMem{0};

// ---- class registry -------------------------------------------------------------------------------

struct Registration {
    DWORD cookie;
    ComStandIn::ClassInfo info;
    IClassFactory* factory = nullptr;   // set for CoRegisterClassObject entries (holds a reference)
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> entries;   // newest last; look-ups search from the back
    DWORD nextCookie = 1;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;   // outlives libraries that unregister while unloading
    return *registry;
}

// A class factory over a registered create function.
class FunctionClassFactory final : public IClassFactory {
public:
    explicit FunctionClassFactory(ComStandIn::CreateFunction create) : m_create(std::move(create)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{1};
    ComStandIn::CreateFunction m_create;
};

// The newest registration of the class available in `context`: its factory object AddRef'd into
// `factory`, or else its create function copied into `create`.
HRESULT FindClass(REFCLSID clsid, DWORD context, IClassFactory** factory, ComStandIn::CreateFunction& create)
{
    *factory = nullptr;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
        if (it->info.clsid != clsid || !(it->info.context & context))
            continue;
        if (it->factory) {
            it->factory->AddRef();
            *factory = it->factory;
            return S_OK;
        }
        if (it->info.create) {
            create = it->info.create;
            return S_OK;
        }
    }
    return REGDB_E_CLASSNOTREG;
}

// The same, a create function wrapped into a new factory.
HRESULT FindFactory(REFCLSID clsid, DWORD context, IClassFactory** factory)
{
    ComStandIn::CreateFunction create;
    const HRESULT hr = FindClass(clsid, context, factory, create);
    if (FAILED(hr) || *factory)
        return hr;
    *factory = new FunctionClassFactory(std::move(create));
    return S_OK;
}

// The newest registration of the class (any context), copied out under the lock.
bool FindClass(REFCLSID clsid, ComStandIn::ClassInfo& info)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
        if (it->info.clsid == clsid) {
            info = it->info;
            return true;
        }
    }
    return false;
}

// ---- running object table ------------------------------------------------------------------------

struct ActiveObject {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;
    bool strong;
};

struct RunningObjectTable {
    std::mutex mutex;
    std::vector<ActiveObject> entries;   // oldest first: the first registration of a class is found
    DWORD nextCookie = 1;
};

RunningObjectTable& TheTable()
{
    static RunningObjectTable* table = new RunningObjectTable;
    return *table;
}

} // namespace

namespace ComInternal {

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

bool LookupProgId(const std::wstring& progId, CLSID& clsid)
{
    if (progId.empty())
        return false;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
        if (EqualNoCase(it->info.progId, progId) || EqualNoCase(it->info.versionIndependentProgId, progId)) {
            clsid = it->info.clsid;
            return true;
        }
    }
    return false;
}

} // namespace ComInternal

namespace ComStandIn {

DWORD RegisterComClass(ClassInfo info)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const DWORD cookie = r.nextCookie++;
    r.entries.push_back({cookie, std::move(info), nullptr});
    return cookie;
}

bool UnregisterComClass(DWORD cookie)
{
    IClassFactory* factory = nullptr;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = std::find_if(r.entries.begin(), r.entries.end(),
                               [cookie](const Registration& e) { return e.cookie == cookie; });
        if (it == r.entries.end())
            return false;
        factory = it->factory;
        r.entries.erase(it);
    }
    if (factory)
        factory->Release();   // outside the lock: the factory's last release may call into COM
    return true;
}

} // namespace ComStandIn

// ---- activation -----------------------------------------------------------------------------------

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!ComInternal::ThreadHasApartment())
        return CO_E_NOTINITIALIZED;
    IClassFactory* factory = nullptr;
    const HRESULT hr = FindFactory(rclsid, dwClsContext, &factory);
    if (FAILED(hr))
        return hr;
    const HRESULT qi = factory->QueryInterface(riid, ppv);
    factory->Release();
    return qi;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!ComInternal::ThreadHasApartment())
        return CO_E_NOTINITIALIZED;
    IClassFactory* factory = nullptr;
    ComStandIn::CreateFunction create;
    HRESULT hr = FindClass(rclsid, dwClsContext, &factory, create);
    if (FAILED(hr))
        return hr;
    if (factory) {
        hr = factory->CreateInstance(pUnkOuter, riid, ppv);
        factory->Release();
    } else {
        // What a factory over the create function does, without making one per object.
        hr = pUnkOuter ? CLASS_E_NOAGGREGATION : create(riid, ppv);
    }
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD, LPDWORD lpdwRegister)
{
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    IClassFactory* factory = nullptr;
    if (FAILED(pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
        return E_INVALIDARG;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    Registration entry{r.nextCookie++, {}, factory};
    entry.info.clsid = rclsid;
    entry.info.context = dwClsContext;
    *lpdwRegister = entry.cookie;
    r.entries.push_back(std::move(entry));
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    return ComStandIn::UnregisterComClass(dwRegister) ? S_OK : CO_E_OBJNOTREG;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid)
{
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    if (ComInternal::LookupProgId(lpszProgID, *lpclsid))
        return S_OK;
    *lpclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID)
{
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    ComStandIn::ClassInfo info;
    if (!FindClass(clsid, info) || info.progId.empty())
        return REGDB_E_CLASSNOTREG;
    return ComInternal::CopyToTaskMem(info.progId, lplpszProgID);
}

HRESULT OleRegGetUserType(REFCLSID clsid, DWORD dwFormOfType, LPOLESTR* pszUserType)
{
    if (!pszUserType)
        return E_INVALIDARG;
    *pszUserType = nullptr;
    if (dwFormOfType < USERCLASSTYPE_FULL || dwFormOfType > USERCLASSTYPE_APPNAME)
        return E_INVALIDARG;
    ComStandIn::ClassInfo info;
    if (!FindClass(clsid, info))
        return REGDB_E_CLASSNOTREG;
    std::wstring name = dwFormOfType == USERCLASSTYPE_SHORT ? info.userTypeShort
                      : dwFormOfType == USERCLASSTYPE_APPNAME ? info.appName
                                                              : info.userTypeFull;
    if (name.empty())
        name = info.userTypeFull;
    if (name.empty())
        return REGDB_E_READREGDB;
    return ComInternal::CopyToTaskMem(name, pszUserType);
}

// ---- running object table ------------------------------------------------------------------------

HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister)
{
    if (!punk || !pdwRegister)
        return E_INVALIDARG;
    const bool strong = (dwFlags & ACTIVEOBJECT_WEAK) == 0;
    RunningObjectTable& t = TheTable();
    std::lock_guard lock(t.mutex);
    const bool already = std::any_of(t.entries.begin(), t.entries.end(),
                                     [&](const ActiveObject& e) { return e.clsid == rclsid; });
    if (strong)
        punk->AddRef();
    const DWORD cookie = t.nextCookie++;
    t.entries.push_back({cookie, rclsid, punk, strong});
    *pdwRegister = cookie;
    return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RevokeActiveObject(DWORD dwRegister, void*)
{
    ActiveObject removed{};
    {
        RunningObjectTable& t = TheTable();
        std::lock_guard lock(t.mutex);
        auto it = std::find_if(t.entries.begin(), t.entries.end(),
                               [&](const ActiveObject& e) { return e.cookie == dwRegister; });
        if (it == t.entries.end())
            return E_INVALIDARG;
        removed = *it;
        t.entries.erase(it);
    }
    if (removed.strong)
        removed.object->Release();
    return S_OK;
}

HRESULT GetActiveObject(REFCLSID rclsid, void*, IUnknown** ppunk)
{
    if (!ppunk)
        return E_INVALIDARG;
    *ppunk = nullptr;
    RunningObjectTable& t = TheTable();
    std::lock_guard lock(t.mutex);
    for (const ActiveObject& e : t.entries) {
        if (e.clsid == rclsid) {
            e.object->AddRef();
            *ppunk = e.object;
            return S_OK;
        }
    }
    return MK_E_UNAVAILABLE;
}

// ---- task allocator -------------------------------------------------------------------------------

LPVOID CoTaskMemAlloc(SIZE_T cb)
{
    void* p = std::malloc(cb ? cb : 1);
    if (p)
        ++g_liveTaskMem;
    return p;
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    if (!pv)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv)
{
    if (!pv)
        return;
    --g_liveTaskMem;
    std::free(pv);
}

namespace ComTest {
long LiveTaskMemCount()
{
    return g_liveTaskMem.load();
}
} // namespace ComTest

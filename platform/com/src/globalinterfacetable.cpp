// The process's global interface table (one instance, registered as a class while the COM
// library is loaded).
#include "globalinterfacetable.h"

#include "comstandin.h"
#include "objbase.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Hands out DWORD cookies for interface pointers and turns a cookie back into a pointer.
// Registering stores a counted reference in a map under a mutex; lookup takes its own reference
// under that mutex and queries after leaving it; revoking erases the entry first and releases
// afterwards. One heap object serves both the class registration and the entry count for ComTest,
// so the two see the same map.
class GlobalInterfaceTable final : public IGlobalInterfaceTable {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IGlobalInterfaceTable)
            return E_NOINTERFACE;
        *ppv = static_cast<IGlobalInterfaceTable*>(this);
        return S_OK;
    }
    // The one table lives as long as the process: its count only tells that it is in use.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override
    {
        if (!pdwCookie)
            return E_INVALIDARG;
        *pdwCookie = 0;
        if (!pUnk)
            return E_INVALIDARG;
        IUnknown* typed = nullptr;
        // This query checks that the object supports riid and also yields the counted reference
        // the table keeps until revocation. It runs before the lock because it enters the object's
        // own code, and m_mutex is not recursive.
        const HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&typed));
        if (FAILED(hr) || !typed)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        std::lock_guard lock(m_mutex);
        // Numbering starts at 1, which leaves 0 as the value a failed call hands back.
        const DWORD cookie = m_nextCookie++;
        m_entries.emplace(cookie, Entry{typed, riid});
        *pdwCookie = cookie;
        return S_OK;
    }
    HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override
    {
        IUnknown* released = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_entries.find(dwCookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            released = it->second.object;
            m_entries.erase(it);
        }
        released->Release();   // outside the lock: the object may revoke others while it goes
        return S_OK;
    }
    HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        IUnknown* object = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_entries.find(dwCookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            object = it->second.object;
            // Taken under the lock: a revoke on another thread could otherwise release the last
            // reference between the lookup and the query below.
            object->AddRef();
        }
        // The riid may differ from the one registered; the object decides. A failure is returned
        // after the temporary reference is dropped.
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }

    long Entries()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<long>(m_entries.size());
    }

private:
    struct Entry {
        IUnknown* object;
        IID iid;
    };
    std::mutex m_mutex;
    std::map<DWORD, Entry> m_entries;
    DWORD m_nextCookie = 1;
};

// The function-local static is created on first use, so the registration object below and later
// callers reach the same table whatever the order of static initialization.
GlobalInterfaceTable& TheGlobalInterfaceTable()
{
    static auto* table = new GlobalInterfaceTable;   // outlives every library that may still revoke
    return *table;
}

ComStandIn::ClassInfo GlobalInterfaceTableClass()
{
    ComStandIn::ClassInfo info;
    info.clsid = CLSID_StdGlobalInterfaceTable;
    info.create = [](REFIID riid, void** ppv) { return TheGlobalInterfaceTable().QueryInterface(riid, ppv); };
    info.userTypeFull = L"StdGlobalInterfaceTable";
    return info;
}

const ComStandIn::ClassRegistration GlobalInterfaceTableRegistration(GlobalInterfaceTableClass());

} // namespace

long ComTest::GlobalInterfaceTableEntries() { return TheGlobalInterfaceTable().Entries(); }

// The test control behind the critical-section initialisation of ATL objects.
#include "atlbase.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace ComAtlModuleDetail {

thread_local DWORD NextCriticalSectionFailure = 0;

} // namespace ComAtlModuleDetail

DWORD ATL::AtlInitObjectCriticalSection() noexcept
{
    const DWORD error = ComAtlModuleDetail::NextCriticalSectionFailure;
    ComAtlModuleDetail::NextCriticalSectionFailure = 0;
    return error;
}

void ComTest::FailNextObjectCriticalSectionInit(DWORD win32Error)
{
    ComAtlModuleDetail::NextCriticalSectionFailure = win32Error;
}

namespace ComAtlModuleDetail {

// The standard global interface table: cookies to held references, no marshalling.
class GlobalInterfaceTable final : public IGlobalInterfaceTable {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(IGlobalInterfaceTable))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IGlobalInterfaceTable*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override
    {
        if (!pUnk || !pdwCookie)
            return E_INVALIDARG;
        IUnknown* typed = nullptr;
        const HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&typed));
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        *pdwCookie = m_nextCookie++;
        m_entries.emplace_back(*pdwCookie, std::make_pair(riid, typed));
        return S_OK;
    }
    HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override
    {
        IUnknown* released = nullptr;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->first == dwCookie) {
                    released = it->second.second;
                    m_entries.erase(it);
                    break;
                }
        }
        if (!released)
            return E_INVALIDARG;
        released->Release();
        return S_OK;
    }
    HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries)
            if (entry.first == dwCookie)
                return entry.second.second->QueryInterface(riid, ppv);
        return E_INVALIDARG;
    }

private:
    ~GlobalInterfaceTable()
    {
        for (auto& entry : m_entries)
            entry.second.second->Release();
    }
    std::atomic<ULONG> m_references{1};
    std::mutex m_mutex;
    std::vector<std::pair<DWORD, std::pair<IID, IUnknown*>>> m_entries;
    DWORD m_nextCookie = 0x100;
};

} // namespace ComAtlModuleDetail

HRESULT QyrCreateGlobalInterfaceTable(IGlobalInterfaceTable** table)
{
    if (!table)
        return E_POINTER;
    *table = new ComAtlModuleDetail::GlobalInterfaceTable;
    return S_OK;
}

#pragma once
// The rest of a library's ATL DLL module: termination callbacks and the global interface table.
// `CAtlDllModuleTermT<T>` is CAtlDllModuleT<T> with them; a library whose module needs them
// derives its one module object from it (`class CMyModule : public CAtlDllModuleTermT<CMyModule>
// {};`). When the module object is destroyed (the library unloads) it runs the registered
// callbacks, the last registered first, releases the global interface table if it asked for it
// and then its critical section goes.

#include "atlbase.h"
#include "globalinterfacetable.h"
#include "objbase.h"

#include <mutex>
#include <utility>
#include <vector>

namespace ATL {

using _ATL_TERMFUNC = void(DWORD_PTR data);

template <typename T>
class CAtlDllModuleTermT : public CAtlDllModuleT<T> {
public:
    ~CAtlDllModuleTermT() override { Term(); }

    // Registers `function` to be called with `data` when the module terminates.
    HRESULT AddTermFunc(_ATL_TERMFUNC* function, DWORD_PTR data)
    {
        if (!function)
            return E_INVALIDARG;
        std::lock_guard lock(m_csStaticDataInitAndTypeInfo);
        m_termFunctions.emplace_back(function, data);
        return S_OK;
    }

    // Runs the callbacks (last registered first) and releases the global interface table. Runs
    // once; the module's destructor calls it.
    void Term()
    {
        std::vector<std::pair<_ATL_TERMFUNC*, DWORD_PTR>> functions;
        IGlobalInterfaceTable* table = nullptr;
        {
            std::lock_guard lock(m_csStaticDataInitAndTypeInfo);
            functions.swap(m_termFunctions);
            table = std::exchange(m_pGIT, nullptr);
        }
        for (auto it = functions.rbegin(); it != functions.rend(); ++it)
            it->first(it->second);
        if (table)
            table->Release();
    }

    // The process's global interface table, asked for on the first request and kept: a new
    // reference for the caller.
    HRESULT GetGITPtr(IGlobalInterfaceTable** table)
    {
        if (!table)
            return E_POINTER;
        *table = nullptr;
        std::lock_guard lock(m_csStaticDataInitAndTypeInfo);
        if (!m_pGIT) {
            const HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&m_pGIT));
            if (FAILED(hr))
                return hr;
        }
        m_pGIT->AddRef();
        *table = m_pGIT;
        return S_OK;
    }

    // The text that replaces "APPID" in registry scripts: none.
    static const wchar_t* GetAppId() { return L""; }

    // Guards the module's static data: the callbacks and the table pointer.
    std::recursive_mutex m_csStaticDataInitAndTypeInfo;
    IGlobalInterfaceTable* m_pGIT = nullptr;

private:
    std::vector<std::pair<_ATL_TERMFUNC*, DWORD_PTR>> m_termFunctions;
};

} // namespace ATL

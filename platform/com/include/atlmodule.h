#pragma once
// The ATL module of a library: CAtlModule, CAtlDllModuleT and the library's module pointer
// _pAtlModule. Included by atlbase.h.
//
// Every deliverable (shared library or executable) has its own module: `_pAtlModule` is an inline
// variable that each deliverable, built with hidden visibility, keeps for itself, and the
// library's one global module object (`class CMyModule : public CAtlDllModuleT<CMyModule> {};
// CMyModule _AtlModule;`) sets it when it is constructed. COM objects of the library lock the
// module while they live; DllCanUnloadNow answers S_OK only while nothing holds a lock.

#include "oaidl.h"

#include <atomic>

namespace ATL {

class CAtlModule;

// The module of the deliverable this code is compiled into; null until its module object exists.
inline CAtlModule* _pAtlModule = nullptr;

class CAtlModule {
public:
    // The LIBID of the library's own type library (IDispatchImpl's default).
    static inline GUID m_libid = GUID_NULL;

    CAtlModule() noexcept { _pAtlModule = this; }
    virtual ~CAtlModule()
    {
        if (_pAtlModule == this)
            _pAtlModule = nullptr;
    }
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    // Return the new lock count.
    virtual LONG Lock() noexcept { return ++m_nLockCnt; }
    virtual LONG Unlock() noexcept { return --m_nLockCnt; }
    virtual LONG GetLockCount() noexcept { return m_nLockCnt.load(); }

protected:
    std::atomic<LONG> m_nLockCnt{0};
};

template <typename T>
class CAtlModuleT : public CAtlModule {};

// The module of an in-process server (a DLL). Class objects and registration come with the
// class registry (OBJECT_ENTRY_AUTO); this keeps the lock count.
template <typename T>
class CAtlDllModuleT : public CAtlModuleT<T> {
public:
    HRESULT DllCanUnloadNow() noexcept { return this->GetLockCount() == 0 ? S_OK : S_FALSE; }
};

} // namespace ATL

#pragma once
// Implementing COM objects, ATL style:
//
//     class CThing : public CComObjectRootEx<CComMultiThreadModel>, public IThing, public ISupportErrorInfo {
//     public:
//         BEGIN_COM_MAP(CThing)
//             COM_INTERFACE_ENTRY(IThing)
//             COM_INTERFACE_ENTRY(ISupportErrorInfo)
//         END_COM_MAP()
//         ...
//     };
//     CComObject<CThing>* raw;  CComObject<CThing>::CreateInstance(&raw);   // reference count 0
//     CComPtr<CComObject<CThing>> thing = QyrCom::CreateObject<CThing>();   // one reference
//
// The first entry of the map is the object's identity: QueryInterface for IUnknown always returns
// that pointer, whichever interface it is asked through. The reference count is atomic.
//
// OBJECT_ENTRY_AUTO(clsid, CThing) registers the class with CoCreateInstance while the library that
// holds it is loaded; QYR_DECLARE_CLASS_INFO inside the class adds its ProgIDs and user type name.
//
// Connection points: derive from CComConnectionPointContainer (and list IConnectionPointContainer
// in the map), and hold one CComConnectionPoint<IEvents> member per event interface, constructed
// with `this`. Fire calls every advised sink; sinks may advise or unadvise while it runs.

#include "atlbase.h"
#include "comstandin.h"

#include <errhandlingapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace ATL {

// One interface of a COM map: its id and how to reach it from the object.
struct _ATL_INTMAP_ENTRY {
    const IID* piid;
    void* (*cast)(void* object);
};

// The critical section of a multithreaded-model object: a Win32 critical section, initialised
// by Init (InitializeCriticalSectionEx, spin count 0, flags 0) when the object is made, deleted
// with the object. Init gives the HRESULT of the system error when the initialisation fails. A
// section whose object was not made through a creator is initialised on its first lock (a
// failure then throws CAtlException).
class CComAutoDeleteCriticalSection {
public:
    CComAutoDeleteCriticalSection() noexcept = default;
    ~CComAutoDeleteCriticalSection()
    {
        if (m_initialized)
            DeleteCriticalSection(&m_section);
    }
    CComAutoDeleteCriticalSection(const CComAutoDeleteCriticalSection&) = delete;
    CComAutoDeleteCriticalSection& operator=(const CComAutoDeleteCriticalSection&) = delete;

    HRESULT Init() noexcept
    {
        if (m_initialized)
            return S_OK;
        if (!InitializeCriticalSectionEx(&m_section, 0, 0))
            return HRESULT_FROM_WIN32(GetLastError());
        m_initialized = true;
        return S_OK;
    }
    bool IsInitialized() const noexcept { return m_initialized; }
    void lock()
    {
        if (!m_initialized) {
            if (const HRESULT hr = Init(); FAILED(hr))
                throw CAtlException(hr);
        }
        EnterCriticalSection(&m_section);
    }
    void unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
    bool m_initialized = false;
};

// The single-threaded model's section: a recursive lock that needs no initialisation.
class CComFakeCriticalSection {
public:
    HRESULT Init() noexcept { return S_OK; }
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// The section an object of the threading model holds.
template <typename ThreadModel>
struct ObjectCriticalSection {
    using type = CComFakeCriticalSection;
};
template <>
struct ObjectCriticalSection<CComMultiThreadModel> {
    using type = CComAutoDeleteCriticalSection;
};

template <typename ThreadModel>
class CComObjectRootEx {
public:
    ULONG InternalAddRef() noexcept { return ThreadModel::Increment(m_dwRef); }
    ULONG InternalRelease() noexcept { return ThreadModel::Decrement(m_dwRef); }
    // Overridable: called after construction (a failure destroys the object) and before destruction.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    void Lock() { m_critsec.lock(); }
    void Unlock() { m_critsec.unlock(); }
    // Run by the creators before FinalConstruct: initialises the object's critical section.
    HRESULT _AtlInitialConstruct() noexcept { return m_critsec.Init(); }

    static HRESULT InternalQueryInterface(void* object, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv) noexcept
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!entries || !entries->piid)
            return E_NOINTERFACE;
        void* found = nullptr;
        if (iid == IID_IUnknown) {
            found = entries->cast(object);           // identity: always the first interface
        } else {
            for (const _ATL_INTMAP_ENTRY* e = entries; e->piid; ++e) {
                if (*e->piid == iid) {
                    found = e->cast(object);
                    break;
                }
            }
        }
        if (!found)
            return E_NOINTERFACE;
        static_cast<IUnknown*>(found)->AddRef();
        *ppv = found;
        return S_OK;
    }

protected:
    std::atomic<ULONG> m_dwRef{0};
    typename ObjectCriticalSection<ThreadModel>::type m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

// Guard for CComObjectRootEx::Lock / Unlock.
template <typename T>
class CComObjectLockT {
public:
    explicit CComObjectLockT(T* object) : m_object(object)
    {
        if (m_object)
            m_object->Lock();
    }
    ~CComObjectLockT()
    {
        if (m_object)
            m_object->Unlock();
    }
    CComObjectLockT(const CComObjectLockT&) = delete;
    CComObjectLockT& operator=(const CComObjectLockT&) = delete;

private:
    T* m_object;
};

// The creatable object: supplies IUnknown over the class's map and reference count, and deletes
// itself on the last Release.
template <typename Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    // Locks the ATL module of the deliverable (when it has one) while the object lives, as ATL.
    template <typename... Args>
    explicit CComObject(Args&&... args) : Base(std::forward<Args>(args)...), m_module(_pAtlModule)
    {
        if (m_module)
            m_module->Lock();
    }
    // Runs FinalRelease - after the last Release and after a failed FinalConstruct alike - with
    // the count set far from zero, so that an AddRef/Release pair inside FinalRelease (handing
    // `this` to a sink, say) cannot destroy the object a second time.
    virtual ~CComObject()
    {
        this->m_dwRef.store(kDestructionCount);
        this->FinalRelease();
        if (m_module)
            m_module->Unlock();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        const ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
    template <typename Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

    // Creates an object with reference count 0, after a successful FinalConstruct.
    template <typename... Args>
    static HRESULT CreateInstance(CComObject<Base>** pp, Args&&... args)
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        CComObject<Base>* object = new (std::nothrow) CComObject<Base>(std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        if (const HRESULT init = object->_AtlInitialConstruct(); FAILED(init)) {
            delete object;
            return init;
        }
        object->InternalAddRef();   // FinalConstruct may hand out and drop references
        const HRESULT hr = object->FinalConstruct();
        object->InternalRelease();
        if (FAILED(hr)) {
            delete object;   // FinalRelease undoes what FinalConstruct set up
            return hr;
        }
        *pp = object;
        return hr;
    }

private:
    // -(LONG_MAX / 2) as ATL uses it, in the unsigned count.
    static constexpr ULONG kDestructionCount = 0xC0000001u;
    CAtlModule* m_module;
};

// ---- connection points ----------------------------------------------------------------------------

class CComConnectionPointContainer;

// One advised sink.
template <typename Sink>
struct CComSinkEntry {
    DWORD cookie;
    CComPtr<Sink> sink;
};

// Snapshot enumerators of connections and connection points.
class CComEnumConnections final : public IEnumConnections {
public:
    explicit CComEnumConnections(std::vector<CONNECTDATA> items, size_t position = 0);
    ~CComEnumConnections();
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumConnections** out) override;

private:
    std::atomic<ULONG> m_refs{1};
    std::vector<CONNECTDATA> m_items;   // each holds a reference to its sink
    size_t m_position;
};

class CComEnumConnectionPoints final : public IEnumConnectionPoints {
public:
    explicit CComEnumConnectionPoints(std::vector<IConnectionPoint*> items, size_t position = 0);
    ~CComEnumConnectionPoints();
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumConnectionPoints** out) override;

private:
    std::atomic<ULONG> m_refs{1};
    std::vector<IConnectionPoint*> m_items;   // each holds a reference
    size_t m_position;
};

// The part every connection point shares: its link to the container, whose reference count it
// uses (a connection point lives exactly as long as its container object).
class CComConnectionPointBase : public IConnectionPoint {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;

protected:
    explicit CComConnectionPointBase(CComConnectionPointContainer* container);
    ~CComConnectionPointBase() = default;

    CComConnectionPointContainer* m_container;
};

// Implements IConnectionPointContainer over the connection points its object holds as members.
class CComConnectionPointContainer : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

private:
    friend class CComConnectionPointBase;
    std::vector<IConnectionPoint*> m_points;   // members of the same object; not reference-counted
};

// A connection point for the event interface Sink (which carries its id with QYR_COM_UUID).
template <typename Sink>
class CComConnectionPoint final : public CComConnectionPointBase {
public:
    explicit CComConnectionPoint(CComConnectionPointContainer* container) : CComConnectionPointBase(container) {}
    CComConnectionPoint(const CComConnectionPoint&) = delete;
    CComConnectionPoint& operator=(const CComConnectionPoint&) = delete;

    HRESULT GetConnectionInterface(IID* out) override
    {
        if (!out)
            return E_POINTER;
        *out = __uuidof(Sink);
        return S_OK;
    }

    // The sink must answer QueryInterface for Sink (CONNECT_E_CANNOTCONNECT otherwise). Cookies
    // start at 1 and are never reused while the connection point lives.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        CComPtr<Sink> typed;
        if (FAILED(sink->QueryInterface(__uuidof(Sink), reinterpret_cast<void**>(&typed))) || !typed)
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard lock(m_mutex);
        *cookie = m_nextCookie++;
        m_sinks.push_back({*cookie, std::move(typed)});
        return S_OK;
    }

    HRESULT Unadvise(DWORD cookie) override
    {
        CComPtr<Sink> released;   // released after the lock, the sink's Release may call back
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                                   [cookie](const CComSinkEntry<Sink>& e) { return e.cookie == cookie; });
            if (it == m_sinks.end())
                return CONNECT_E_NOCONNECTION;
            released = std::move(it->sink);
            m_sinks.erase(it);
        }
        return S_OK;
    }

    HRESULT EnumConnections(IEnumConnections** out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<CONNECTDATA> items;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& e : m_sinks) {
                IUnknown* unknown = nullptr;
                e.sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
                items.push_back({unknown, e.cookie});
            }
        }
        *out = new CComEnumConnections(std::move(items));
        return S_OK;
    }

    // Calls f(Sink*) for every sink advised when the call starts, outside the lock.
    template <typename F>
    void Fire(F&& f)
    {
        std::vector<CComPtr<Sink>> sinks;
        {
            std::lock_guard lock(m_mutex);
            sinks.reserve(m_sinks.size());
            for (const auto& e : m_sinks)
                sinks.push_back(e.sink);
        }
        for (const auto& sink : sinks)
            f(static_cast<Sink*>(sink));
    }

    size_t ConnectionCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_sinks.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CComSinkEntry<Sink>> m_sinks;
    DWORD m_nextCookie = 1;
};

} // namespace ATL

// ---- COM map macros ---------------------------------------------------------------------------------

#define BEGIN_COM_MAP(x)                                                                                   \
public:                                                                                                    \
    using _ComMapClass = x;                                                                                \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppv)                                                \
    {                                                                                                      \
        return this->InternalQueryInterface(this, _GetEntries(), iid, ppv);                                \
    }                                                                                                      \
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(_GetEntries()->cast(this)); }                   \
    virtual ULONG AddRef() = 0;                                                                            \
    virtual ULONG Release() = 0;                                                                           \
    virtual HRESULT QueryInterface(REFIID, void**) = 0;                                                    \
    static const ::ATL::_ATL_INTMAP_ENTRY* _GetEntries()                                                   \
    {                                                                                                      \
        static const ::ATL::_ATL_INTMAP_ENTRY _entries[] = {

#define COM_INTERFACE_ENTRY(I)                                                                             \
    {&__uuidof(I), [](void* p) -> void* { return static_cast<I*>(static_cast<_ComMapClass*>(p)); }},

#define COM_INTERFACE_ENTRY_IID(iid, I)                                                                    \
    {&(iid), [](void* p) -> void* { return static_cast<I*>(static_cast<_ComMapClass*>(p)); }},

// An interface reached through one of several bases that derive from it (e.g. IDispatch).
#define COM_INTERFACE_ENTRY2(I, Via)                                                                       \
    {&__uuidof(I), [](void* p) -> void* { return static_cast<I*>(static_cast<Via*>(static_cast<_ComMapClass*>(p))); }},

#define END_COM_MAP()                                                                                      \
    {nullptr, nullptr}                                                                                     \
    }                                                                                                      \
    ;                                                                                                      \
    return _entries;                                                                                       \
    }

// ---- class registration -----------------------------------------------------------------------------

// Inside a class: the ProgIDs and user type name OBJECT_ENTRY_AUTO registers with it.
#define QYR_DECLARE_CLASS_INFO(progIdText, independentProgIdText, userTypeText)                         \
    static void QyrComClassInfo(::ComStandIn::ClassInfo& info)                                             \
    {                                                                                                      \
        info.progId = progIdText;                                                                          \
        info.versionIndependentProgId = independentProgIdText;                                             \
        info.userTypeFull = userTypeText;                                                                  \
    }

namespace QyrCom {

// Creates an object and hands out the first reference; throws CAtlException when creation fails.
template <typename T, typename... Args>
ATL::CComPtr<ATL::CComObject<T>> CreateObject(Args&&... args)
{
    ATL::CComObject<T>* raw = nullptr;
    const HRESULT hr = ATL::CComObject<T>::CreateInstance(&raw, std::forward<Args>(args)...);
    if (FAILED(hr))
        ATL::AtlThrow(hr);
    return ATL::CComPtr<ATL::CComObject<T>>(raw);
}

// The create function of a class for the class registry.
template <typename T>
HRESULT CreateForRegistry(REFIID iid, void** ppv)
{
    ATL::CComObject<T>* raw = nullptr;
    HRESULT hr = ATL::CComObject<T>::CreateInstance(&raw);
    if (FAILED(hr))
        return hr;
    raw->AddRef();
    hr = raw->QueryInterface(iid, ppv);
    raw->Release();
    return hr;
}

template <typename T>
ComStandIn::ClassInfo ClassInfoOf(const CLSID& clsid)
{
    ComStandIn::ClassInfo info;
    info.clsid = clsid;
    info.create = &CreateForRegistry<T>;
    if constexpr (requires(ComStandIn::ClassInfo& i) { T::QyrComClassInfo(i); })
        T::QyrComClassInfo(info);
    return info;
}

} // namespace QyrCom

#define QYR_COM_CONCAT_(a, b) a##b
#define QYR_COM_CONCAT(a, b) QYR_COM_CONCAT_(a, b)

// Registers `Class` under `clsid` while the library holding this line is loaded.
#define OBJECT_ENTRY_AUTO(clsid, Class)                                                                    \
    static ::ComStandIn::ClassRegistration QYR_COM_CONCAT(qyrComObjectEntry_, __LINE__)(                   \
        ::QyrCom::ClassInfoOf<Class>(clsid));

// Type information for IDispatch implementations: CComTypeInfoHolder and IDispatchImpl.
#include "atldispatch.h"

// The per-thread error object and the error object CreateErrorInfo makes.
#include "internal.h"
#include "comstandin.h"

#include <mutex>

namespace {

// One object behind two interfaces: text and numbers written through ICreateErrorInfo are read
// back through IErrorInfo. Both share a single atomic reference count, and one mutex guards the
// fields, since the object may be used from several threads.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    // IUnknown (the IErrorInfo base is the object's identity)
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // IUnknown is a base of both interfaces, so a fixed choice is needed: answering it through
        // IErrorInfo gives the same identity pointer whichever interface is asked.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IErrorInfo: texts never set come back as null BSTRs
    HRESULT GetGUID(GUID* pGUID) override
    {
        if (!pGUID)
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        *pGUID = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Get(m_source, out); }
    HRESULT GetDescription(BSTR* out) override { return Get(m_description, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Get(m_helpFile, out); }
    HRESULT GetHelpContext(DWORD* out) override
    {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        *out = m_helpContext;
        return S_OK;
    }

    // ICreateErrorInfo
    HRESULT SetGUID(REFGUID guid) override
    {
        std::lock_guard lock(m_mutex);
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Set(m_source, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Set(m_description, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Set(m_helpFile, text); }
    HRESULT SetHelpContext(DWORD context) override
    {
        std::lock_guard lock(m_mutex);
        m_helpContext = context;
        return S_OK;
    }

private:
    // The flag tells a text that was never set from one set to an empty string: the first is
    // returned as a null BSTR, the second as a BSTR of length zero.
    struct Text {
        bool set = false;
        std::wstring value;
    };

    HRESULT Get(const Text& text, BSTR* out)
    {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        *out = text.set ? SysAllocStringLen(text.value.data(), static_cast<UINT>(text.value.size())) : nullptr;
        // A null result is an error only if there was a text to copy. The lock is still held here,
        // so text.set cannot change between the allocation and this test.
        return text.set && !*out ? E_OUTOFMEMORY : S_OK;
    }
    HRESULT Set(Text& text, LPOLESTR value)
    {
        std::lock_guard lock(m_mutex);
        // Passing null clears an earlier text, and the getter then returns S_OK with a null BSTR.
        text.set = value != nullptr;
        text.value = value ? value : L"";
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_mutex;
    GUID m_guid = GUID_NULL;
    Text m_source;
    Text m_description;
    Text m_helpFile;
    DWORD m_helpContext = 0;
};

// The thread's error object; released when replaced, taken or when the thread ends.
struct ThreadErrorObject {
    // Owns one reference while non-null.
    IErrorInfo* info = nullptr;
    // A failure code waiting to be returned once by CreateErrorInfo; S_OK means none is waiting.
    // failSet does the same for SetErrorInfo.
    HRESULT failCreate = S_OK;
    HRESULT failSet = S_OK;

    ~ThreadErrorObject()
    {
        if (info)
            info->Release();
    }
};

// Each thread has its own slot, so the functions below use it without a lock.
thread_local ThreadErrorObject t_error;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = nullptr;
    if (FAILED(t_error.failCreate)) {
        const HRESULT hr = t_error.failCreate;
        // Cleared before returning, so only one call fails and the next creates an object again. A
        // call rejected for a null pointer does not use up the failure.
        t_error.failCreate = S_OK;
        return hr;
    }
    *pperrinfo = new ErrorInfo;   // starts with the one reference handed out
    return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo)
{
    if (!pperrinfo || dwReserved != 0)
        return E_INVALIDARG;
    *pperrinfo = t_error.info;
    // The slot's reference passes to the caller, so there is no AddRef or Release here. A second
    // call without a new SetErrorInfo returns S_FALSE and null.
    t_error.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0)
        return E_INVALIDARG;
    // A simulated failure returns before anything is changed, so the thread keeps its current
    // error object and perrinfo gains no reference.
    if (FAILED(t_error.failSet)) {
        const HRESULT hr = t_error.failSet;
        t_error.failSet = S_OK;
        return hr;
    }
    // The new reference is taken before the old one is released. If the same object is set again
    // and the slot holds its last reference, the reverse order would destroy it while still in
    // use. A null perrinfo just empties the slot.
    if (perrinfo)
        perrinfo->AddRef();
    IErrorInfo* old = t_error.info;
    t_error.info = perrinfo;
    if (old)
        old->Release();
    return S_OK;
}

namespace ComTest {
// Affects the calling thread only. A success code makes nothing fail and cancels a failure still
// waiting.
void FailNextCreateErrorInfo(HRESULT hr)
{
    t_error.failCreate = hr;
}
void FailNextSetErrorInfo(HRESULT hr)
{
    // Stays pending until a SetErrorInfo call on this thread gets past the dwReserved check.
    t_error.failSet = hr;
}
} // namespace ComTest

#pragma once
// Shared between the stand-in's source files; not installed for callers.

#include "objbase.h"
#include "oleauto.h"

#include <atomic>
#include <string>

namespace ComInternal {

// True when the calling thread may make COM calls: it entered an apartment, or it belongs to the
// implicit multithreaded apartment.
bool ThreadHasApartment();

// The class registered under the ProgID (either form, case-insensitive); false when none.
bool LookupProgId(const std::wstring& progId, CLSID& clsid);

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case).
bool ParseBracedGuid(const OLECHAR* text, GUID& guid);

std::atomic<long>& LiveSafeArrays();

// A CoTaskMemAlloc'ed copy of the text, terminator included, for out-parameters the caller frees.
HRESULT CopyToTaskMem(const std::wstring& text, LPOLESTR* out);

// Case-insensitive comparison as the registry does it.
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

// IUnknown for the stand-in's own single-interface objects: answers IUnknown and I, an atomic
// count starting at 1, deleted (virtually) at 0.
template <typename I>
class UnknownImpl : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(I)) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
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

protected:
    virtual ~UnknownImpl() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace ComInternal

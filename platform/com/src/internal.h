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

} // namespace ComInternal

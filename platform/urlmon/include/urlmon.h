#pragma once
// URL monikers: download the resource of a URL into a local file. Only http and https are served;
// the transfer runs on the calling thread, which waits for it in a local Qt event loop. Narrow
// texts are UTF-8. See platform/urlmon/README.md for the result codes.

#include <windows.h>

struct IUnknown;
using LPUNKNOWN = IUnknown*;
struct IBindStatusCallback;
using LPBINDSTATUSCALLBACK = IBindStatusCallback*;

// caller and callback must be null and reserved 0 (E_INVALIDARG otherwise). The file is written
// under a temporary name in its folder and renamed when the whole body has arrived; after a
// failure neither file remains.
HRESULT URLDownloadToFileA(LPUNKNOWN caller, LPCSTR url, LPCSTR fileName, DWORD reserved,
                           LPBINDSTATUSCALLBACK callback);

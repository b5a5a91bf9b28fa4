#pragma once
// The internet cache. This system keeps none: every download asks the server for fresh content,
// so there is never an entry to delete.

#include <windows.h>

// Always FALSE with the last error ERROR_FILE_NOT_FOUND.
BOOL DeleteUrlCacheEntry(LPCSTR url);
inline BOOL DeleteUrlCacheEntryA(LPCSTR url)
{
    return DeleteUrlCacheEntry(url);
}

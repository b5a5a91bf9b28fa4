#pragma once
// Loading shared libraries by name (dlopen). A name without a folder is looked for in the
// folder of the executable first, then where the dynamic linker looks; a name without an
// extension is tried as given, then with ".so", then as "lib<name>.so", then with ".dll".

#include "windef.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// null: the executable; otherwise a library already loaded (by file name or full path).
HMODULE GetModuleHandleW(LPCWSTR name);
// The full path of the module's file (null module: the executable). Returns its length, or
// `size` when truncated (ERROR_INSUFFICIENT_BUFFER), or 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The module that holds `address` (flags: GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS).
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module);

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

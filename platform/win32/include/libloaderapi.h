#pragma once
// Loading shared libraries by name (dlopen). A name without a folder is looked for in the
// folder of the executable first, then where the dynamic linker looks; a name without an
// extension is tried as given, then with ".so", then as "lib<name>.so", then with ".dll".

#include "windef.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
// LoadLibrary with search flags (the file handle must be null). For a name without a folder the
// LOAD_LIBRARY_SEARCH_* flags choose the places: APPLICATION_DIR the executable's folder,
// SYSTEM32 the dynamic linker's search, DEFAULT_DIRS both (as does 0). DLL_LOAD_DIR needs a
// full path. LOAD_WITH_ALTERED_SEARCH_PATH loads as LoadLibrary (dependencies are found through
// the library's own run path). Other flags, or a file handle: ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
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

namespace Win32Test {
// A library file name (without folder) that LoadLibrary* does not find while hidden
// (ERROR_MOD_NOT_FOUND), as when the library is not installed.
void SetLibraryHidden(const char* fileName, bool hidden);
// An export name that GetProcAddress does not find in any module while hidden (ERROR_PROC_NOT_FOUND).
void SetExportHidden(const char* procName, bool hidden);
} // namespace Win32Test

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

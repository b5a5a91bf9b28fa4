#pragma once
// Version records of files. Linux libraries carry no Windows version resource, so a library or
// executable declares its record with QYR_FILE_VERSION_RECORD(major, minor, build, revision) in
// one of its sources: the record lands in the ELF section ".qyr_version" of that file, where
// GetFileVersionInfoSizeA/GetFileVersionInfoA find it (without loading the file). Files without
// such a section have no version information (size 0, ERROR_RESOURCE_TYPE_NOT_FOUND).

#include "windef.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;     // major << 16 | minor
    DWORD dwFileVersionLS;     // build << 16 | revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

using PUINT = UINT*;

#define QYR_FILE_VERSION_RECORD(major, minor, build, revision)                                             \
    extern "C" __attribute__((section(".qyr_version"), used, visibility("hidden")))                     \
    const VS_FIXEDFILEINFO qyr_file_version_record = {                                                    \
        VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION,                                                            \
        (static_cast<DWORD>(major) << 16) | static_cast<DWORD>(minor),                                     \
        (static_cast<DWORD>(build) << 16) | static_cast<DWORD>(revision),                                  \
        (static_cast<DWORD>(major) << 16) | static_cast<DWORD>(minor),                                     \
        (static_cast<DWORD>(build) << 16) | static_cast<DWORD>(revision),                                  \
        0x3Fu, 0u, 0x00040004u, 0u, 0u, 0u, 0u}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// Only the root block "\" (the VS_FIXEDFILEINFO) is offered.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

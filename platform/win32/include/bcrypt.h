#pragma once
// Windows cryptography, as far as the system uses it: the system random-number generator
// ("RNG"), which reads the kernel's random source (getrandom). Test controls make the next call
// of one function fail with a status, and count the providers still open.

#include "windef.h"

#include <cstdint>

using NTSTATUS = LONG;
using BCRYPT_HANDLE = void*;
using BCRYPT_ALG_HANDLE = void*;
using PUCHAR = UCHAR*;

#define BCRYPT_RNG_ALGORITHM L"RNG"

#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000L))
#endif
#ifndef STATUS_UNSUCCESSFUL
#define STATUS_UNSUCCESSFUL (static_cast<NTSTATUS>(0xC0000001L))
#endif
#ifndef STATUS_INVALID_HANDLE
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008L))
#endif
#ifndef STATUS_INVALID_PARAMETER
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000DL))
#endif
#ifndef STATUS_NOT_FOUND
#define STATUS_NOT_FOUND (static_cast<NTSTATUS>(0xC0000225L))
#endif

#define BCRYPT_SUCCESS(status) ((static_cast<NTSTATUS>(status)) >= 0)

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags);
NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);

namespace Win32Test {
enum class BCryptCall { OpenAlgorithmProvider, GenRandom };
// The next call of that function (in any thread) fails with the status.
void FailNextBCryptCall(BCryptCall call, NTSTATUS status);
// Random providers opened and not yet closed.
int OpenRandomProviders();
} // namespace Win32Test

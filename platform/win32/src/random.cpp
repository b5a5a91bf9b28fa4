// The system random-number generator behind BCrypt: the kernel's random source (getrandom).

#include "bcrypt.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <mutex>
#include <optional>

namespace {

// What a provider handle points to; IsProvider tells a handle by this mark.
struct RandomProvider {
    std::uint32_t magic = 0x52414E44; // "RAND"
};

// Counts opens minus closes, for OpenRandomProviders.
std::atomic<int> g_openProviders{0};
std::mutex g_failureMutex;
std::optional<NTSTATUS> g_failOpen;
std::optional<NTSTATUS> g_failGenerate;

// Reads and clears a planned failure in one step under the lock, so each one hits a single call.
std::optional<NTSTATUS> TakeFailure(std::optional<NTSTATUS>& slot)
{
    std::lock_guard lock(g_failureMutex);
    auto status = slot;
    slot.reset();
    return status;
}

bool IsProvider(BCRYPT_ALG_HANDLE handle)
{
    return handle != nullptr && static_cast<RandomProvider*>(handle)->magic == 0x52414E44;
}

} // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags)
{
    if (algorithm == nullptr || algorithmId == nullptr)
        return STATUS_INVALID_PARAMETER;
    *algorithm = nullptr;
    // Taken after the null checks, so a call with null arguments does not use up the planned
    // failure.
    if (auto failure = TakeFailure(g_failOpen))
        return *failure;
    if (std::wcscmp(algorithmId, BCRYPT_RNG_ALGORITHM) != 0 || implementation != nullptr || flags != 0)
        return STATUS_NOT_FOUND;
    *algorithm = new RandomProvider;
    ++g_openProviders;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags)
{
    if (!IsProvider(algorithm))
        return STATUS_INVALID_HANDLE;
    // A null buffer is accepted when no bytes are asked for; the loop below then does not run.
    if (buffer == nullptr && count > 0)
        return STATUS_INVALID_PARAMETER;
    if (auto failure = TakeFailure(g_failGenerate))
        return *failure;
    ULONG filled = 0;
    // getrandom may deliver less than asked: of 100 bytes a first call may give 60, and the next
    // one asks for 40 at offset 60. A signal only repeats the call.
    while (filled < count) {
        const ssize_t n = getrandom(buffer + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return STATUS_UNSUCCESSFUL;
        }
        filled += static_cast<ULONG>(n);
    }
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags)
{
    if (!IsProvider(algorithm))
        return STATUS_INVALID_HANDLE;
    static_cast<RandomProvider*>(algorithm)->magic = 0;
    delete static_cast<RandomProvider*>(algorithm);
    --g_openProviders;
    return STATUS_SUCCESS;
}

namespace Win32Test {

// Each kind of call has its own slot, and a second plan for the same slot replaces the first. The
// failure stays pending until such a call gets that far.
void FailNextBCryptCall(BCryptCall call, NTSTATUS status)
{
    std::lock_guard lock(g_failureMutex);
    (call == BCryptCall::OpenAlgorithmProvider ? g_failOpen : g_failGenerate) = status;
}

int OpenRandomProviders()
{
    return g_openProviders.load();
}

} // namespace Win32Test

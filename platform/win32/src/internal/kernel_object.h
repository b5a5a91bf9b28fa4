#pragma once
// The handle table of the stand-in's kernel objects. A HANDLE points to a slot of its own that
// shares the object; other areas (processes, threads) add object kinds by deriving from
// KernelObject and calling NewHandle.

#include "windef.h"

#include <chrono>
#include <memory>

namespace Win32Internal {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Waits until the object is signalled (and takes it, for mutexes and automatic events).
    // Returns WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD Wait(DWORD milliseconds) = 0;
    // Takes the object if it is signalled now, without waiting (for WaitForMultipleObjects).
    virtual DWORD TryTake() { return Wait(0); }
};

HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object behind a live handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> ObjectOf(HANDLE handle);

template <class T>
std::shared_ptr<T> ObjectAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(ObjectOf(handle));
}

// Deadline for a wait of `milliseconds` (INFINITE: none).
struct Deadline {
    explicit Deadline(DWORD milliseconds);
    bool infinite;
    std::chrono::steady_clock::time_point at;
    bool Passed() const;
};

// Signals an event object (used by the registry's change notification).
void SignalEvent(const std::shared_ptr<KernelObject>& event);

} // namespace Win32Internal

#include <string>

namespace Win32Internal {

// The file that stands for the named kernel object `name` of kind `kind` ("mutex", ...), in the
// per-user runtime folder: "Global\X" -> global/X, "Local\X" and "X" -> local/X,
// "<alias>\X" -> the folder of the private namespace with that alias opened in this process.
// Empty with `error` set when the name cannot be placed.
std::string NamedObjectFile(const std::wstring& name, const char* kind, DWORD& error);

} // namespace Win32Internal

#pragma once
// A named Windows mutex shared by processes: lock waits without limit (an abandoned mutex counts
// as acquired), unlock releases it. Recursive for the owning thread, like every Windows mutex.

#include "Qyr/Logging/LogFileConfig.h"

#include <cstdint>

namespace Qyr::WindowsSupport {

// The name every writer and sink of the library uses.
#if QYR_LOGFILE_REDUCED
inline constexpr const wchar_t* kTextLoggingMutexName = L"Global\\TextLoggingMutex";
#else
inline constexpr const wchar_t* kTextLoggingMutexName = L"TextLoggingMutex";
#endif

class QYR_LOGFILE_API InterprocessMutex {
public:
    // null: an unnamed mutex; a name with a backslash is used as it stands; any other name is
    // placed in the process-wide private namespace. Throws std::runtime_error
    // "InterprocessMutex::InterprocessMutex::Failed to create mutex" when it cannot be had.
    explicit InterprocessMutex(const wchar_t* name);
    ~InterprocessMutex();
    InterprocessMutex(const InterprocessMutex&) = delete;
    InterprocessMutex& operator=(const InterprocessMutex&) = delete;

    void lock();
    void unlock();

    // Id of the thread that holds the lock through this object, 0 when free.
    std::uint32_t OwnerThread() const { return ownerThread_; }

private:
    void* handle_ = nullptr;
    std::uint32_t ownerThread_ = 0;
};

} // namespace Qyr::WindowsSupport

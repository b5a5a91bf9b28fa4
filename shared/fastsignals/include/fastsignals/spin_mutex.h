#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace fastsignals::detail {

// A recursive lock that spins and yields; held only for a few instructions around the slot list.
// The owner's id is written only by the thread that took the flag; contenders read it only to
// compare it with their own. The id is the thread's own (std::thread::id), the same in every copy
// of this library: each deliverable links its own copy, and one signal is locked through several
// (made in one library, connected or disconnected from another), so an id numbered per copy would
// let two threads of equal numbers both hold the lock.
class recursive_spin_mutex
{
public:
    recursive_spin_mutex() noexcept = default;
    recursive_spin_mutex(const recursive_spin_mutex&) = delete;
    recursive_spin_mutex& operator=(const recursive_spin_mutex&) = delete;

    void lock() noexcept
    {
        const std::thread::id self = std::this_thread::get_id();
        if ((m_busy.fetch_or(1u, std::memory_order_acquire) & 1u) == 0)
            m_owner.store(self, std::memory_order_relaxed);
        else if (m_owner.load(std::memory_order_relaxed) != self)
            lock_contended(self);
        ++m_count;
    }

    void unlock() noexcept
    {
        if (--m_count == 0)
        {
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
            m_busy.store(0, std::memory_order_release);
        }
    }

private:
    void lock_contended(std::thread::id self) noexcept;   // spins and yields until the flag is ours

    std::atomic<std::thread::id> m_owner{};   // no thread while free
    std::int32_t m_count = 0;
    std::atomic<std::uint32_t> m_busy{0};
};

} // namespace fastsignals::detail

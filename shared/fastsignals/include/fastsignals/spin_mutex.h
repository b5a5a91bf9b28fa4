#pragma once

#include <atomic>
#include <cstdint>

namespace fastsignals::detail {

// A recursive lock that spins and yields; held only for a few instructions around the slot list.
// The owner's id is written only by the thread that took the flag; contenders read it only to
// compare it with their own.
class recursive_spin_mutex
{
public:
    recursive_spin_mutex() noexcept = default;
    recursive_spin_mutex(const recursive_spin_mutex&) = delete;
    recursive_spin_mutex& operator=(const recursive_spin_mutex&) = delete;

    void lock() noexcept
    {
        const std::uint32_t self = current_thread_id();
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
            m_owner.store(0, std::memory_order_relaxed);
            m_busy.store(0, std::memory_order_release);
        }
    }

    // A small non-zero number per thread, stable for the thread's life.
    static std::uint32_t current_thread_id() noexcept
    {
        const std::uint32_t id = t_threadId;
        return id != 0 ? id : assign_thread_id();
    }

private:
    void lock_contended(std::uint32_t self) noexcept;   // spins and yields until the flag is ours
    static std::uint32_t assign_thread_id() noexcept;

    static inline thread_local std::uint32_t t_threadId = 0;

    std::atomic<std::uint32_t> m_owner{0};
    std::int32_t m_count = 0;
    std::atomic<std::uint32_t> m_busy{0};
};

} // namespace fastsignals::detail

#include "fastsignals/spin_mutex.h"

#include <thread>

namespace fastsignals::detail {

std::uint32_t recursive_spin_mutex::assign_thread_id() noexcept
{
    static std::atomic<std::uint32_t> s_last{0};
    std::uint32_t id = 0;
    while (id == 0)   // after 2^32 threads the counter wraps: skip the "no owner" value
        id = s_last.fetch_add(1, std::memory_order_relaxed) + 1;
    t_threadId = id;
    return id;
}

void recursive_spin_mutex::lock_contended(std::uint32_t self) noexcept
{
    for (;;)
    {
        std::this_thread::yield();
        if ((m_busy.fetch_or(1u, std::memory_order_acquire) & 1u) == 0)
        {
            m_owner.store(self, std::memory_order_relaxed);
            return;
        }
        if (m_owner.load(std::memory_order_relaxed) == self)
            return;
    }
}

} // namespace fastsignals::detail

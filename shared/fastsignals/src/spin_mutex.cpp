/*
 * Slow path of the lock: yields and retries until the busy bit was clear, then records the calling
 * thread as owner.
 */
#include "fastsignals/spin_mutex.h"

#include <thread>

namespace fastsignals::detail {

void recursive_spin_mutex::lock_contended(std::thread::id self) noexcept
{
    for (;;)
    {
        std::this_thread::yield();
        if ((m_busy.fetch_or(1u, std::memory_order_acquire) & 1u) == 0)
        {
            m_owner.store(self, std::memory_order_relaxed);
            return;
        }
    }
}

} // namespace fastsignals::detail

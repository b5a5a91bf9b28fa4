#include "fastsignals/signal_impl.h"

#include <algorithm>
#include <mutex>

namespace fastsignals::detail {

std::uint64_t signal_impl::add(packed_function fn)
{
    std::lock_guard lock(m_mutex);
    // Room for the id first: once the slot is stored, appending its id cannot fail.
    m_ids.reserve(m_ids.size() + 1);
    m_functions.push_back(std::move(fn));
    m_ids.push_back(m_next_id);
    m_version.fetch_add(1, std::memory_order_release);
    return m_next_id++;
}

bool signal_impl::contains(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    return std::binary_search(m_ids.begin(), m_ids.end(), id);
}

void signal_impl::remove(std::uint64_t id) noexcept
{
    // The removed callable is destroyed after the lock is released: its destructor may
    // disconnect from this very signal, and the list must not change under the erase.
    packed_function removed;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        if (it == m_ids.end() || *it != id)
            return;
        const auto index = static_cast<std::size_t>(it - m_ids.begin());
        removed = std::move(m_functions[index]);
        m_functions.erase(m_functions.begin() + static_cast<std::ptrdiff_t>(index));
        m_ids.erase(it);
        m_version.fetch_add(1, std::memory_order_release);
    }
}

std::size_t signal_impl::count() const
{
    std::lock_guard lock(m_mutex);
    return m_ids.size();
}

} // namespace fastsignals::detail

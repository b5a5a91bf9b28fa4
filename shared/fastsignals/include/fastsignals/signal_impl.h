#pragma once

#include "fastsignals/function_detail.h"
#include "fastsignals/spin_mutex.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <memory>
#include <vector>

namespace fastsignals::detail {

// The shared slot storage of one signal. Slots and ids are parallel vectors; ids are strictly
// ascending, never 0 and never reused. The lock is held for one add, remove or lookup-and-copy
// step, never while a slot runs and never while a callable is destroyed.
class signal_impl
{
public:
    signal_impl() = default;
    signal_impl(const signal_impl&) = delete;
    signal_impl& operator=(const signal_impl&) = delete;

    std::uint64_t add(packed_function fn);
    void remove(std::uint64_t id) noexcept;

    // Copies the slot that follows the one last visited into `fn`. `index` and `next_id` carry
    // the emitter's position between calls; false when no slot remains.
    bool copy_slot_after(packed_function& fn, std::size_t& index, std::uint64_t& next_id);

    std::size_t count() const;
    bool contains(std::uint64_t id) const;

private:
    mutable recursive_spin_mutex m_mutex;
    std::vector<packed_function> m_functions;
    std::vector<std::uint64_t> m_ids;
    std::uint64_t m_next_id = 1;
};

// Inline: the emission loop runs this once per slot.
inline bool signal_impl::copy_slot_after(packed_function& fn, std::size_t& index, std::uint64_t& next_id)
{
    // Release the emitter's copy of the previous slot before taking the lock: its destructor
    // may reach add, remove or disconnect of this signal.
    fn.reset();

    std::lock_guard lock(m_mutex);
    if (!(index < m_ids.size() && m_ids[index] == next_id))
    {
        if (next_id >= m_next_id)
            return false;
        const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), next_id);
        if (it == m_ids.end())
            return false;   // the remaining slots were disconnected during the emission
        index = static_cast<std::size_t>(it - m_ids.begin());
    }
    fn.copy_into_empty(m_functions[index]);
    next_id = (index + 1 < m_ids.size()) ? m_ids[index + 1] : m_ids[index] + 1;
    ++index;
    return true;
}

using signal_impl_ptr = std::shared_ptr<signal_impl>;
using signal_impl_weak_ptr = std::weak_ptr<signal_impl>;

} // namespace fastsignals::detail

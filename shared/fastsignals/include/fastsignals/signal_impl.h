#pragma once

#include "fastsignals/function_detail.h"
#include "fastsignals/spin_mutex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <memory>
#include <vector>

namespace fastsignals::detail {

struct slot_batch;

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

    // The emission's lookup: copies the slots from the one with id `next_id` (or the first after
    // it) on into the empty batch, as many as it holds, under one lock. `at_end` tells whether
    // they reach the end of the list, `version` is the list's version at that moment. `index` is
    // a position hint as above.
    void copy_slots(slot_batch& batch, std::size_t& index, std::uint64_t next_id, bool& at_end,
                    std::uint64_t& version);

    // Changes with every add and remove: an emission that sees it unchanged knows that its
    // copies are still the slots of the list.
    std::uint64_t version() const noexcept { return m_version.load(std::memory_order_acquire); }

    std::size_t count() const;
    bool contains(std::uint64_t id) const;

private:
    // Moves `index` to the slot with id `next_id`, or the first after it; false when none is left.
    bool seek(std::size_t& index, std::uint64_t next_id) const;

    mutable recursive_spin_mutex m_mutex;
    std::vector<packed_function> m_functions;
    std::vector<std::uint64_t> m_ids;
    std::uint64_t m_next_id = 1;
    std::atomic<std::uint64_t> m_version{0};
};

// The emitter's copies of a few slots, constructed only as far as they are used and destroyed
// by the emitter, outside the storage's lock.
struct slot_batch
{
    static constexpr std::size_t capacity = 8;

    slot_batch() noexcept = default;
    slot_batch(const slot_batch&) = delete;
    slot_batch& operator=(const slot_batch&) = delete;
    ~slot_batch() { clear(); }

    packed_function& operator[](std::size_t i) noexcept
    {
        return *std::launder(reinterpret_cast<packed_function*>(m_storage) + i);
    }
    void clear() noexcept
    {
        for (std::size_t i = 0; i < size; ++i)
            (*this)[i].~packed_function();
        size = 0;
    }
    void push_back(const packed_function& fn, std::uint64_t id)
    {
        new (m_storage + size * sizeof(packed_function)) packed_function(fn);
        ids[size++] = id;
    }

    std::size_t size = 0;
    std::uint64_t ids[capacity];

private:
    alignas(packed_function) unsigned char m_storage[capacity * sizeof(packed_function)];
};

inline bool signal_impl::seek(std::size_t& index, std::uint64_t next_id) const
{
    if (index < m_ids.size() && m_ids[index] == next_id)
        return true;   // the list has not changed in between
    if (next_id >= m_next_id)
        return false;
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), next_id);
    if (it == m_ids.end())
        return false;   // the remaining slots were disconnected during the emission
    index = static_cast<std::size_t>(it - m_ids.begin());
    return true;
}

inline void signal_impl::copy_slots(slot_batch& batch, std::size_t& index, std::uint64_t next_id, bool& at_end,
                                    std::uint64_t& version)
{
    std::lock_guard lock(m_mutex);
    version = m_version.load(std::memory_order_relaxed);
    if (!seek(index, next_id))
    {
        at_end = true;
        return;
    }
    const std::size_t n = std::min(slot_batch::capacity, m_ids.size() - index);
    for (std::size_t k = 0; k < n; ++k)
        batch.push_back(m_functions[index + k], m_ids[index + k]);   // a failed copy leaves the batch consistent
    index += n;
    at_end = index == m_ids.size();
}

// Inline: the emission loop runs this once per slot.
inline bool signal_impl::copy_slot_after(packed_function& fn, std::size_t& index, std::uint64_t& next_id)
{
    // Release the emitter's copy of the previous slot before taking the lock: its destructor
    // may reach add, remove or disconnect of this signal.
    fn.reset();

    std::lock_guard lock(m_mutex);
    if (!seek(index, next_id))
        return false;
    fn.copy_into_empty(m_functions[index]);
    next_id = (index + 1 < m_ids.size()) ? m_ids[index + 1] : m_ids[index] + 1;
    ++index;
    return true;
}

using signal_impl_ptr = std::shared_ptr<signal_impl>;
using signal_impl_weak_ptr = std::weak_ptr<signal_impl>;

} // namespace fastsignals::detail

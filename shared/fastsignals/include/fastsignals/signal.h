#pragma once

// fastsignals::signal: the data model's signal. Slots run synchronously on the emitting thread,
// in connection order, without the storage's lock held; slots may connect and disconnect from
// inside an emission and from other threads.

#include "fastsignals/connection.h"
#include "fastsignals/function.h"

#include <memory>
#include <type_traits>

namespace fastsignals {

// The result combiner of a signal whose slots return a value. Every signal of the system
// returns nothing; the name is kept so that signal types can spell it.
template <class T>
struct optional_last_value
{
    using result_type = T;
};

template <class Signature, template <class> class Combiner = optional_last_value>
class signal;

template <class R, class... Args, template <class> class Combiner>
class signal<R(Args...), Combiner>
{
    static_assert(std::is_void_v<R>, "fastsignals::signal supports slots that return nothing");

public:
    using signature_type = R(Args...);
    using slot_type = function<R(Args...)>;

    signal()
        : m_slots(std::make_shared<detail::signal_impl>())
    {
    }
    signal(const signal&) = delete;
    signal& operator=(const signal&) = delete;
    // Moving passes the slot storage and with it every connection.
    signal(signal&& other) noexcept = default;
    signal& operator=(signal&& other) noexcept = default;

    connection connect(slot_type slot)
    {
        auto& storage = ensure_storage();
        const std::uint64_t id = storage.add(std::move(slot.packed()));
        return connection(m_slots, id);
    }

    advanced_connection connect_advanced(slot_type slot)
    {
        auto impl = std::make_shared<advanced_connection::advanced_connection_impl>();
        std::weak_ptr<advanced_connection::advanced_connection_impl> weak = impl;
        auto wrapper = [slot = std::move(slot), weak = std::move(weak)](Args&... args) {
            const auto locked = weak.lock();
            if (!locked || !locked->is_blocked())
                slot(args...);
        };
        connection conn = connect(slot_type(std::move(wrapper)));
        return advanced_connection(std::move(conn), std::move(impl));
    }

    void operator()(Args... args) const
    {
        detail::signal_impl_ptr storage = m_slots;   // keeps the storage alive during the emission
        if (!storage)
            return;
        // The slots are copied a few at a time under one lock. Before each further call the
        // list's version is compared: when a slot connected or disconnected anything, the rest of
        // the batch is dropped and the lookup starts again from the next id, so a slot
        // disconnected before its turn is never called and a slot connected during the emission
        // is called later in it. The copies are released outside the lock.
        detail::slot_batch batch;
        std::size_t index = 0;
        std::uint64_t next_id = 1;
        for (;;)
        {
            batch.clear();
            bool at_end = false;
            std::uint64_t version = 0;
            storage->copy_slots(batch, index, next_id, at_end, version);
            const std::size_t n = batch.size;
            if (n == 0)
                return;
            std::size_t called = 0;
            for (; called < n; ++called)
            {
                if (called > 0 && storage->version() != version)
                    break;
                batch[called].template get<R(Args...)>()(args...);
            }
            if (called == n && at_end && storage->version() == version)
                return;
            next_id = called < n ? batch.ids[called] : batch.ids[n - 1] + 1;
        }
    }

    // The number of connected slots.
    std::size_t num_slots() const { return m_slots ? m_slots->count() : 0; }
    bool empty() const { return num_slots() == 0; }

private:
    detail::signal_impl& ensure_storage()
    {
        if (!m_slots)   // a moved-from signal starts over with fresh storage
            m_slots = std::make_shared<detail::signal_impl>();
        return *m_slots;
    }

    detail::signal_impl_ptr m_slots;
};

} // namespace fastsignals

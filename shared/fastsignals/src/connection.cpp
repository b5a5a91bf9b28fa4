/*
 * Ties a slot to handle objects: a handle holds a weak reference to the signal's slot storage plus
 * the slot's id, and works by locking the first and looking up the second. Plain handles leave the
 * slot connected when they are destroyed, scoped ones remove it, and advanced ones also carry a
 * block state that blockers switch on and off. As the reference is weak, a handle may outlive its
 * signal.
 */
#include "fastsignals/connection.h"

#include <algorithm>

namespace fastsignals {

connection::connection(detail::signal_impl_weak_ptr storage, std::uint64_t id) noexcept
    : m_storage(std::move(storage))
    , m_id(id)
{
}

connection::connection(connection&& other) noexcept
    : m_storage(std::move(other.m_storage))
    , m_id(std::exchange(other.m_id, 0))
{
}

connection& connection::operator=(connection&& other) noexcept
{
    if (this != &other)
    {
        m_storage = std::move(other.m_storage);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

bool connection::connected() const noexcept
{
    // Id 0 is never issued, so it marks a handle that has no slot.
    if (m_id == 0)
        return false;
    const auto storage = m_storage.lock();
    return storage && storage->contains(m_id);
}

void connection::disconnect() noexcept
{
    // If the signal's storage is gone there is nothing to remove; otherwise the locked pointer
    // keeps it alive until remove returns.
    if (auto storage = m_storage.lock())
    {
        storage->remove(m_id);
        m_storage.reset();
    }
    m_id = 0;
}

scoped_connection::scoped_connection(connection&& other) noexcept
    : connection(std::move(other))
{
}

scoped_connection& scoped_connection::operator=(scoped_connection&& other) noexcept
{
    if (this != &other)
    {
        // The base assignment only overwrites storage and id, so the old slot has to be removed
        // while they still name it.
        disconnect();
        connection::operator=(std::move(other));
    }
    return *this;
}

scoped_connection::~scoped_connection()
{
    disconnect();
}

connection scoped_connection::release() noexcept
{
    connection result(std::move(m_storage), m_id);
    // With the storage moved out and the id cleared, this object's destructor removes nothing.
    m_id = 0;
    return result;
}

advanced_connection::advanced_connection(connection&& conn, impl_ptr&& impl) noexcept
    : connection(std::move(conn))
    , m_impl(std::move(impl))
{
}

advanced_connection::advanced_connection(advanced_connection&& other) noexcept
    : connection(std::move(other))
    , m_impl(std::move(other.m_impl))
{
}

advanced_connection& advanced_connection::operator=(advanced_connection&& other) noexcept
{
    if (this != &other)
    {
        connection::operator=(std::move(other));
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

advanced_scoped_connection::advanced_scoped_connection(advanced_connection&& other) noexcept
    : advanced_connection(std::move(other))
{
}

advanced_scoped_connection& advanced_scoped_connection::operator=(advanced_scoped_connection&& other) noexcept
{
    if (this != &other)
    {
        disconnect();
        advanced_connection::operator=(std::move(other));
    }
    return *this;
}

advanced_scoped_connection::~advanced_scoped_connection()
{
    disconnect();
}

advanced_connection_blocker::advanced_connection_blocker(const advanced_connection& conn, bool block_now) noexcept
    : m_impl(conn.m_impl)
{
    if (block_now)
        block();
}

advanced_connection_blocker::~advanced_connection_blocker()
{
    unblock();
}

void advanced_connection_blocker::block() noexcept
{
    bool expected = false;
    // Only the call that flips the flag reaches the shared state: block, block, unblock passes on
    // one block and one unblock.
    if (m_blocked.compare_exchange_strong(expected, true))
        if (const auto impl = m_impl.lock())
            impl->block();
}

void advanced_connection_blocker::unblock() noexcept
{
    bool expected = true;
    if (m_blocked.compare_exchange_strong(expected, false))
        if (const auto impl = m_impl.lock())
            impl->unblock();
}

} // namespace fastsignals

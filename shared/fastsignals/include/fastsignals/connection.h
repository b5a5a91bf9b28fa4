#pragma once

#include "fastsignals/signal_impl.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace fastsignals {

// A weak reference to a signal's slot storage plus the slot's id. Destroying a connection does
// not disconnect; copies name the same slot.
class connection
{
public:
    connection() noexcept = default;
    connection(detail::signal_impl_weak_ptr storage, std::uint64_t id) noexcept;
    connection(const connection&) = default;
    connection& operator=(const connection&) = default;
    connection(connection&& other) noexcept;
    connection& operator=(connection&& other) noexcept;
    ~connection() = default;

    // True while the signal exists and still holds the slot.
    bool connected() const noexcept;
    void disconnect() noexcept;

protected:
    detail::signal_impl_weak_ptr m_storage;
    std::uint64_t m_id = 0;
};

// Disconnects when destroyed, and before taking over another slot.
class scoped_connection : public connection
{
public:
    scoped_connection() noexcept = default;
    scoped_connection(connection&& other) noexcept;
    scoped_connection(const scoped_connection&) = delete;
    scoped_connection& operator=(const scoped_connection&) = delete;
    scoped_connection(scoped_connection&& other) noexcept = default;
    scoped_connection& operator=(scoped_connection&& other) noexcept;
    ~scoped_connection();

    // Gives up ownership: the slot stays connected.
    connection release() noexcept;
};

// A connection with a shared block counter; the slot is skipped while the counter is not 0.
class advanced_connection : public connection
{
public:
    struct advanced_connection_impl
    {
        std::atomic<std::int32_t> m_blockCounter{0};
        bool is_blocked() const noexcept { return m_blockCounter.load(std::memory_order_acquire) != 0; }
        void block() noexcept { m_blockCounter.fetch_add(1, std::memory_order_acq_rel); }
        void unblock() noexcept { m_blockCounter.fetch_sub(1, std::memory_order_acq_rel); }
    };
    using impl_ptr = std::shared_ptr<advanced_connection_impl>;

    advanced_connection() noexcept = default;
    advanced_connection(connection&& conn, impl_ptr&& impl) noexcept;
    advanced_connection(advanced_connection&& other) noexcept;
    advanced_connection& operator=(advanced_connection&& other) noexcept;
    advanced_connection(const advanced_connection&) = delete;
    advanced_connection& operator=(const advanced_connection&) = delete;
    ~advanced_connection() = default;

protected:
    friend class advanced_connection_blocker;
    impl_ptr m_impl;
};

// An advanced connection that disconnects when destroyed. Move assignment disconnects the slot
// held before, as scoped_connection does, so that replacing a member never leaks a live slot.
class advanced_scoped_connection : public advanced_connection
{
public:
    advanced_scoped_connection() noexcept = default;
    advanced_scoped_connection(advanced_connection&& other) noexcept;
    advanced_scoped_connection(advanced_scoped_connection&& other) noexcept = default;
    advanced_scoped_connection& operator=(advanced_scoped_connection&& other) noexcept;
    ~advanced_scoped_connection();
};

// Suppresses the slot of one advanced connection while it blocks. Each blocker counts at most once.
class advanced_connection_blocker
{
public:
    explicit advanced_connection_blocker(const advanced_connection& conn, bool block_now = true) noexcept;
    advanced_connection_blocker(const advanced_connection_blocker&) = delete;
    advanced_connection_blocker& operator=(const advanced_connection_blocker&) = delete;
    ~advanced_connection_blocker();

    void block() noexcept;
    void unblock() noexcept;

private:
    std::weak_ptr<advanced_connection::advanced_connection_impl> m_impl;
    std::atomic<bool> m_blocked{false};
};

} // namespace fastsignals

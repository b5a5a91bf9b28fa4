#pragma once
// The handle of one event subscription of a device object. Destroying it disconnects the
// callback, so no event reaches a subscriber that is gone; a moved-from handle disconnects
// nothing; one that outlives its signal is harmless (the connection refers to the slot weakly).
// Inline: the bridge's clients destroy handles that the plug-in made.

#include <boost/signals2/connection.hpp>

#include <memory>
#include <utility>

namespace Qyr::Tem::Kelvo {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(boost::signals2::connection&& connection)
        : m_connection(std::make_unique<boost::signals2::connection>(std::move(connection)))
    {
    }
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Disconnect();
            m_connection = std::move(other.m_connection);
        }
        return *this;
    }
    virtual ~Subscription() { Disconnect(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Whether the callback is still connected.
    bool IsConnected() const { return m_connection && m_connection->connected(); }

private:
    void Disconnect() noexcept
    {
        if (m_connection)
            m_connection->disconnect();
    }
    std::unique_ptr<boost::signals2::connection> m_connection;
};

} // namespace Qyr::Tem::Kelvo

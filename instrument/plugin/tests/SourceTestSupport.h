#pragma once
// The source tests: the source and thermionic facades over the simulated server's gun object, a
// subscriber that records what reaches it, and waits on the simulated clock without fixed sleeps.

#include "OpticsTestSupport.h"
#include "PluginTestSupport.h"

#include "Base/Source.h"
#include "Base/ThermionicSource.h"

#include <QyrClock/Clock.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OrreryTest::Source {

inline constexpr auto Guard = std::chrono::seconds(60);   // only against a hang

template <typename F>
inline std::string ThrownText(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

inline std::size_t CountCalls(const std::vector<Qyr::InstrumentServer::Call>& calls, const IID& iid, int position)
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.iid == iid && call.position == position;
    return n;
}

// Waits (in real time, without a fixed sleep) until a server thread sleeps on the simulated clock,
// so that moving the clock wakes it.
inline bool WaitForSleeper()
{
    const auto end = std::chrono::steady_clock::now() + Guard;
    while (Qyr::Clock::PendingCount() < 1)
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// Values a subscriber received, with the threads they arrived on.
class Received {
public:
    std::function<void(double)> Slot()
    {
        return [this](double value) {
            std::lock_guard lock(m_mutex);
            m_values.push_back(value);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }
    // Waits until `count` values have arrived; false after the guard time.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, Guard, [&] { return m_values.size() >= count; });
    }
    std::vector<double> Values()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<double> m_values;
    std::vector<std::thread::id> m_threads;
};

class SourceFixture : public OpticsFixture {
protected:
    // A source over the server's gun object, recording its settling keys with m_latency.
    std::shared_ptr<Qyr::Tem::Kelvo::Base::Source> MakeSource() { return std::make_shared<Qyr::Tem::Kelvo::Base::Source>(ServerGun().p, m_latency); }
    // A thermionic source made apart from any source, over the server's gun object.
    std::shared_ptr<Qyr::Tem::Kelvo::Base::ThermionicSource> MakeThermionic()
    {
        auto gun = ServerGun();
        std::shared_ptr<Qyr::Tem::Kelvo::Base::ThermionicSource> made;
        MultiThreadedApartment::GetInstance()->Invoke([&] { made = std::make_shared<Qyr::Tem::Kelvo::Base::ThermionicSource>(gun.p, m_latency); });
        return made;
    }
};


} // namespace OrreryTest::Source

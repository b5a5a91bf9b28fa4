#pragma once
// Runs one polling function periodically on a given worker, with an interval fixed at
// construction; can be switched on and off.

#include "CommonExport.h"
#include "Threading/ScheduledWork.h"

#include <chrono>
#include <functional>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::Polling {

class COMMON_EXPORT IPoller {
public:
    virtual ~IPoller();
    virtual void Enable(std::function<void()> poll) = 0;
    virtual void Disable() = 0;
};

class COMMON_EXPORT Poller : public IPoller {
public:
    // The worker must outlive the poller; nothing runs until Enable.
    Poller(Threading::BackgroundWorker& worker, const std::chrono::milliseconds& interval);
    // Cancels the polling, waiting for a poll in progress.
    ~Poller() override;
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Polls the function every interval from one interval after now; replaces an earlier one.
    void Enable(std::function<void()> poll) override;
    void Disable() override;

private:
    Threading::BackgroundWorker& m_worker;
    std::chrono::milliseconds m_interval;
    Threading::ScopedScheduledWork m_work;
};

} // namespace Qyr::Oskel::Polling

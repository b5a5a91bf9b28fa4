// Bands computed at once on kept helper threads: rows of large images (NumericKernels.h) and
// the bands other filters hand over (RunInBands, Strainexin.h).
#include "NumericKernels.h"

#include "strainexin/Strainexin.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace PipelineStandIn::detail::numeric {

namespace rowbands {

// One call's bands. Whoever takes a band (the caller or a helper) computes it; the caller then
// waits for the bands helpers took, which are already running.
struct Job {
    const std::function<void(unsigned int)>* band = nullptr;
    unsigned int bands = 0;
    std::atomic<unsigned int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned int done = 0;   // under the mutex

    void Work()
    {
        for (unsigned int taken; (taken = next.fetch_add(1)) < bands;) {
            (*band)(taken);
            std::lock_guard lock(mutex);
            if (++done == bands)
                finished.notify_all();
        }
    }
};

// Helpers made once and kept for the life of the process (filter threads may still compute
// while it exits). A helper joins the latest job it sees; a job none joins is computed by its
// caller alone, so a call never waits for a helper to become free.
class Helpers {
public:
    static Helpers& Instance()
    {
        static auto* helpers = new Helpers;
        return *helpers;
    }
    unsigned int Count() const { return static_cast<unsigned int>(m_threads.size()); }

    void Run(const std::shared_ptr<Job>& job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = job;
            ++m_generation;
        }
        m_posted.notify_all();
        job->Work();
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done == job->bands; });
    }

private:
    Helpers()
    {
        const unsigned int wanted = std::min(kRowBandsAtMost - 1, std::max(1u, std::thread::hardware_concurrency()) - 1);
        for (unsigned int i = 0; i < wanted; ++i) {
            try {
                std::thread thread([this] { Serve(); });
                thread.detach();
                m_threads.push_back(i);
            } catch (const std::system_error&) {
                break;   // fewer helpers: callers compute the rest themselves
            }
        }
    }

    void Serve()
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_posted.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            std::shared_ptr<Job> job = m_job;
            lock.unlock();
            if (job)
                job->Work();
            job.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::shared_ptr<Job> m_job;   // the latest job
    std::uint64_t m_generation = 0;
    std::vector<unsigned int> m_threads;
};

} // namespace rowbands

int RowBandCount(int rows, double rowCost)
{
    if (rows < 2 * kRowBandRowsAtLeast)
        return 1;
    const double work = rows * rowCost;
    const auto byWork = static_cast<int>(std::min<double>(kRowBandsAtMost, work / kRowBandWork));
    const int byRows = rows / kRowBandRowsAtLeast;
    const int helpers = static_cast<int>(rowbands::Helpers::Instance().Count());
    return std::max(1, std::min({byWork, byRows, helpers + 1}));
}

void ForRowBands(int rows, double rowCost, const std::function<void(int, int)>& body)
{
    if (rows <= 0)
        return;
    const int bands = RowBandCount(rows, rowCost);
    if (bands <= 1) {
        body(0, rows);
        return;
    }
    const auto top = [&](unsigned int band) { return static_cast<int>(std::int64_t(rows) * band / bands); };
    PipelineStandIn::RunInBands(static_cast<unsigned int>(bands),
                                [&](unsigned int band) { body(top(band), top(band + 1)); });
}

void RunBoth(const std::function<void()>& first, const std::function<void()>& second)
{
    PipelineStandIn::RunInBands(2, [&](unsigned int band) { band == 0 ? first() : second(); });
}

} // namespace PipelineStandIn::detail::numeric

namespace PipelineStandIn {

void RunInBands(unsigned int bands, const std::function<void(unsigned int)>& band)
{
    if (bands == 0)
        return;
    if (bands == 1) {
        band(0);
        return;
    }
    auto job = std::make_shared<detail::numeric::rowbands::Job>();
    job->band = &band;
    job->bands = bands;
    detail::numeric::rowbands::Helpers::Instance().Run(job);
}

} // namespace PipelineStandIn

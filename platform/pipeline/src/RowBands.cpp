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
// while it exits). A job wakes as many idle helpers as it has bands beside its caller's own, the
// ones that went idle last first (their cores are the likeliest awake, their caches warm); a
// helper that finishes a job joins the latest job posted meanwhile. A job none joins is computed
// by its caller alone, so a call never waits for a helper to become free.
class Helpers {
public:
    static Helpers& Instance()
    {
        static auto* helpers = new Helpers;
        return *helpers;
    }
    unsigned int Count() const { return static_cast<unsigned int>(m_helpers.size()); }

    void Run(const std::shared_ptr<Job>& job)
    {
        std::vector<Helper*> woken;
        {
            std::lock_guard lock(m_mutex);
            m_job = job;
            ++m_generation;
            for (unsigned int wanted = job->bands - 1; wanted > 0 && !m_idle.empty(); --wanted) {
                Helper* helper = m_idle.back();
                m_idle.pop_back();
                helper->job = job;
                helper->generation = m_generation;
                woken.push_back(helper);
            }
        }
        for (Helper* helper : woken)
            helper->wake.notify_one();
        job->Work();
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done == job->bands; });
    }

private:
    struct Helper {
        std::condition_variable wake;
        std::shared_ptr<Job> job;      // handed over by Run, under the pool's mutex
        std::uint64_t generation = 0;  // of that job
    };

    Helpers()
    {
        const unsigned int wanted = std::min(kRowBandsAtMost - 1, std::max(1u, std::thread::hardware_concurrency()) - 1);
        for (unsigned int i = 0; i < wanted; ++i) {
            auto helper = std::make_unique<Helper>();
            try {
                std::thread thread([this, self = helper.get()] { Serve(*self); });
                thread.detach();
                m_helpers.push_back(std::move(helper));
            } catch (const std::system_error&) {
                break;   // fewer helpers: callers compute the rest themselves
            }
        }
    }

    void Serve(Helper& self)
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::shared_ptr<Job> job;
            if (self.job) {
                job = std::move(self.job);
                seen = self.generation;
            } else if (m_generation != seen) {
                job = m_job;   // posted while this helper was busy
                seen = m_generation;
            } else {
                m_idle.push_back(&self);
                self.wake.wait(lock, [&] { return self.job != nullptr; });
                continue;
            }
            lock.unlock();
            if (job)
                job->Work();
            job.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<Job> m_job;   // the latest job
    std::uint64_t m_generation = 0;
    std::vector<std::unique_ptr<Helper>> m_helpers;
    std::vector<Helper*> m_idle;   // helpers waiting for a job, the one idle longest first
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

// Bands computed at once on kept helper threads: rows of large images (NumericKernels.h) and
// the bands other filters hand over (RunInBands, Strainexin.h).
#include "NumericKernels.h"
#include "PipelineRuntime.h"

#include "strainexin/Strainexin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace PipelineStandIn::detail::numeric {

namespace rowbands {

// How long a thread that will soon have work (a caller waiting for its bands, a helper between
// two jobs of one computation) spins before it sleeps: bands follow one another every few tens
// of microseconds while an image is measured, with a few hundred between them where a frame's
// shift is decided on one thread, and waking a sleeping thread costs as long as that on a
// virtual machine's cores.
constexpr auto kSpin = std::chrono::microseconds(250);
// The same for a helper between jobs while a computation keeps them awake (HelpersAwake).
constexpr auto kAwakeSpin = std::chrono::microseconds(1000);
std::atomic<int> awakeKeepers{0};   // HelpersAwake alive

// One call's bands. Whoever takes a band (the caller or a helper) computes it; the caller then
// waits for the bands helpers took, which are already running: a short spin first (a band of a
// large image takes tens of microseconds, a sleep and the wake that ends it as long again), then
// asleep until the last band done wakes it.
struct Job {
    const std::function<void(unsigned int)>* band = nullptr;
    unsigned int bands = 0;
    std::atomic<unsigned int> next{0};
    std::atomic<unsigned int> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    void Work()
    {
        for (unsigned int taken; (taken = next.fetch_add(1)) < bands;) {
            (*band)(taken);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
    bool Done() const { return done.load(std::memory_order_acquire) == bands; }
    void Wait()
    {
        if (detail::SpinUntil(kSpin, [&] { return Done(); }))
            return;
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return Done(); });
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

    // Hands a job of one band to a helper without taking part in it: an idle helper is woken for
    // it; else the first helper to look for work takes it. Its caller computes it where none has
    // (Job::Work takes a band once).
    void Post(const std::shared_ptr<Job>& job)
    {
        Helper* woken = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                woken = m_idle.back();
                m_idle.pop_back();
                woken->job = job;
                woken->generation = m_generation;
            } else {
                m_queued.push_back(job);
                m_posted.store(++m_generation, std::memory_order_release);   // spinning helpers look
            }
        }
        if (woken)
            woken->wake.notify_one();
    }

    void Run(const std::shared_ptr<Job>& job)
    {
        std::vector<Helper*> woken;
        {
            std::lock_guard lock(m_mutex);
            m_job = job;
            m_posted.store(++m_generation, std::memory_order_release);
            // Helpers spinning for the next job join this one without a wake.
            for (unsigned int wanted = job->bands - 1 - std::min(job->bands - 1, m_spinning); wanted > 0 && !m_idle.empty(); --wanted) {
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
        job->Wait();
    }

private:
    struct Helper {
        std::condition_variable wake;
        std::shared_ptr<Job> job;      // handed over by Run, under the pool's mutex
        std::uint64_t generation = 0;  // of that job
    };

    Helpers()
    {
        // (More helpers than the cores the process may run on only take turns on them.)
        const unsigned int wanted = std::min(kRowBandsAtMost - 1, detail::UsableCores() - 1);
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
        bool spun = false;   // since the last job
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::shared_ptr<Job> job;
            if (self.job) {
                job = std::move(self.job);
                seen = self.generation;
            } else if (!m_queued.empty()) {
                job = std::move(m_queued.front());   // handed over by Post
                m_queued.erase(m_queued.begin());
            } else if (m_generation != seen) {
                job = m_job;   // posted while this helper was busy or spinning
                seen = m_generation;
            } else if (!spun) {
                // A job posted meanwhile counts this helper in (m_spinning) and wakes none for it:
                // the look under the lock above takes it.
                spun = true;
                ++m_spinning;
                lock.unlock();
                detail::SpinUntil(awakeKeepers.load(std::memory_order_relaxed) > 0 ? kAwakeSpin : kSpin,
                                  [&] { return m_posted.load(std::memory_order_acquire) != seen; });
                lock.lock();
                --m_spinning;
                continue;
            } else {
                m_idle.push_back(&self);
                self.wake.wait(lock, [&] { return self.job != nullptr; });
                continue;
            }
            lock.unlock();
            if (job)
                job->Work();
            job.reset();
            spun = false;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<Job> m_job;   // the latest job
    std::uint64_t m_generation = 0;              // under the mutex
    std::atomic<std::uint64_t> m_posted{0};      // the same, for spinning helpers to watch
    unsigned int m_spinning = 0;                 // helpers spinning for the next job, under the mutex
    std::vector<std::unique_ptr<Helper>> m_helpers;
    std::vector<Helper*> m_idle;   // helpers waiting for a job, the one idle longest first
    std::vector<std::shared_ptr<Job>> m_queued;   // posted jobs no helper has taken yet, oldest first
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

HelpersAwake::HelpersAwake()
{
    rowbands::awakeKeepers.fetch_add(1, std::memory_order_relaxed);
}

HelpersAwake::~HelpersAwake()
{
    rowbands::awakeKeepers.fetch_sub(1, std::memory_order_relaxed);
}

Beside::Beside(std::function<void()> work) : m_work(std::move(work))
{
    m_band = [this](unsigned int) {
        try {
            m_work();
        } catch (...) {
            m_error = std::current_exception();
        }
    };
    try {
        auto job = std::make_shared<rowbands::Job>();
        job->band = &m_band;
        job->bands = 1;
        rowbands::Helpers& helpers = rowbands::Helpers::Instance();
        if (helpers.Count() > 0)
            helpers.Post(job);
        m_job = std::move(job);
    } catch (...) {
        // No memory to hand it over: Finish computes it here.
    }
}

Beside::~Beside()
{
    try {
        Finish();
    } catch (...) {
        // Its caller went on without it.
    }
}

void Beside::Finish()
{
    if (m_job) {
        auto* job = static_cast<rowbands::Job*>(m_job.get());
        job->Work();
        job->Wait();
        m_job.reset();
    } else if (m_work) {
        m_band(0);
    }
    m_work = nullptr;
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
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

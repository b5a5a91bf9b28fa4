// A thread that spins for work soon to come (SpinUntil: the band helpers between jobs, a caller
// waiting for its bands, an idle filter thread) must not keep a thread with work off a core they
// share: on a machine whose cores are all busy (three cores that also serve a camera, or a
// loaded computer) the work it waits for runs on that core. Two threads are pinned to one core;
// one spins until the other has done a known amount of work, measured in the threads' own CPU
// time (what the core gave each), so the load of the rest of the machine does not enter.
#include "../src/PipelineRuntime.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace PipelineTests {

namespace spinspeed {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The first core this process may run on; -1 if none is known.
int FirstUsableCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

bool PinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

TEST(SpinningForWork, LeavesTheCoreToTheThreadWhoseWorkItWaitsFor)
{
    const int cpu = FirstUsableCore();
    ASSERT_GE(cpu, 0);
    constexpr double kWork = 0.060;   // s of CPU time the worker needs
    std::atomic<bool> started{false}, done{false};
    std::atomic<double> workerCpu{0};
    double spinnerCpu = 0;
    bool waited = false;
    std::thread spinner([&] {
        ASSERT_TRUE(PinTo(cpu));
        while (!started.load())
            std::this_thread::yield();
        const double before = ThreadCpuSeconds();
        // Far longer than the work takes: it ends when the work is done.
        waited = PipelineStandIn::detail::SpinUntil(std::chrono::seconds(20), [&] { return done.load(std::memory_order_acquire); });
        spinnerCpu = ThreadCpuSeconds() - before;
    });
    std::thread worker([&] {
        ASSERT_TRUE(PinTo(cpu));
        started = true;
        const double before = ThreadCpuSeconds();
        volatile unsigned sink = 0;
        while (ThreadCpuSeconds() - before < kWork)
            for (int i = 0; i < 10000; ++i)
                sink = sink + static_cast<unsigned>(i);
        workerCpu = ThreadCpuSeconds() - before;
        done.store(true, std::memory_order_release);
    });
    worker.join();
    spinner.join();
    ASSERT_TRUE(waited);
    ASSERT_GE(workerCpu.load(), kWork);
    // Sharing the core evenly the spinner would take as much as the worker (about 60 ms); letting
    // it go at each look it takes a few per cent of it.
    EXPECT_LT(spinnerCpu, 0.25 * workerCpu.load()) << "spinner " << spinnerCpu << " s, worker " << workerCpu.load() << " s";
}

} // namespace spinspeed

} // namespace PipelineTests

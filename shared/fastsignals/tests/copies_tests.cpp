// One mutex locked through two copies of the library, each in a shared library of its own.
#include <fastsignals/spin_mutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using fastsignals::detail::recursive_spin_mutex;

extern "C" {
void fastsignals_copy_a_lock(recursive_spin_mutex& m);
void fastsignals_copy_a_unlock(recursive_spin_mutex& m);
void fastsignals_copy_b_lock(recursive_spin_mutex& m);
void fastsignals_copy_b_unlock(recursive_spin_mutex& m);
}

namespace {

void SpinUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

} // namespace

// The two threads are the first each copy sees: were threads numbered per copy, both would be
// number one and the second would walk into the lock the first holds.
TEST(SpinMutexAcrossCopies, ALockHeldThroughOneCopyExcludesAnotherThreadLockingThroughAnother)
{
    recursive_spin_mutex m;
    std::atomic<bool> held{false}, release{false}, secondIn{false};
    std::thread first([&] {
        fastsignals_copy_a_lock(m);
        held = true;
        SpinUntil(release);
        fastsignals_copy_a_unlock(m);
    });
    SpinUntil(held);
    std::thread second([&] {
        fastsignals_copy_b_lock(m);
        secondIn = true;
        fastsignals_copy_b_unlock(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondIn.load());
    release = true;
    first.join();
    second.join();
    EXPECT_TRUE(secondIn.load());
}

TEST(SpinMutexAcrossCopies, AThreadHoldingTheLockThroughOneCopyReentersThroughAnother)
{
    // Left allocated if the thread never gets back in: it spins on it for the rest of the run.
    auto* m = new recursive_spin_mutex;
    std::packaged_task<void()> reenter([m] {
        fastsignals_copy_a_lock(*m);
        fastsignals_copy_b_lock(*m);
        fastsignals_copy_b_unlock(*m);
        fastsignals_copy_a_unlock(*m);
    });
    auto done = reenter.get_future();
    std::thread t(std::move(reenter));
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        t.detach();
        FAIL() << "the thread did not get back into the lock it holds";
    }
    t.join();
    // Released for good: another thread takes it through either copy.
    std::thread([m] {
        fastsignals_copy_b_lock(*m);
        fastsignals_copy_b_unlock(*m);
    }).join();
    delete m;
}

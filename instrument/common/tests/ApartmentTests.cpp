#include "ApartmentTestSupport.h"
#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/MultiThreadedApartment.h"
#include "Keelson/Testing.h"

#include <gtest/gtest.h>

#include <process.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace ApartmentTests {

using namespace KeelsonTest;

namespace {

std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return std::count(lines.begin(), lines.end(), text);
}

} // namespace

TEST(MultiThreadedApartment, FirstInvokeFromAnStaThreadStartsOneThreadAndTheStopIsLogged)
{
    LogFixture fixture;
    RunInApartment(COINIT_APARTMENTTHREADED, [] {
        auto apartment = MultiThreadedApartment::GetInstance();
        const auto caller = std::this_thread::get_id();
        std::thread::id runner;
        bool runnerInMta = false;
        apartment->Invoke([&] {
            runner = std::this_thread::get_id();
            runnerInMta = InMta();
        });
        EXPECT_NE(runner, caller);
        EXPECT_TRUE(runnerInMta);
        // Later calls while the thread is idle start no further thread.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            apartment->Invoke([] {});
        }
    });
    const auto lines = fixture.Lines();
    EXPECT_EQ(CountContaining(lines, "   thread count: 1"), 1u);
    EXPECT_EQ(CountContaining(lines, "   thread count: 2"), 0u);
    for (const char* line : {">> MultiThreadedApartment::MultiThreadedApartment", "<< MultiThreadedApartment::MultiThreadedApartment",
                             ">> MultiThreadedApartment::~MultiThreadedApartment", ">> MultiThreadedApartmentWorker::StopWorkerThreads",
                             "<< MultiThreadedApartmentWorker::Worker", "<< MultiThreadedApartmentWorker::StopWorkerThreads",
                             "<< MultiThreadedApartment::~MultiThreadedApartment"})
        EXPECT_EQ(CountContaining(lines, line), 1u) << line;
}

TEST(MultiThreadedApartment, OverlappingBlockingCallsGrowThePool)
{
    LogFixture fixture;
    {
        auto apartment = MultiThreadedApartment::GetInstance();
        Latch firstRunning, release;
        auto first = StartInApartment(COINIT_APARTMENTTHREADED, [&] {
            apartment->Invoke([&] {
                firstRunning.Open();
                release.Wait();
            });
        });
        firstRunning.Wait();
        std::thread::id secondRunner;
        RunInApartment(COINIT_APARTMENTTHREADED, [&] { apartment->Invoke([&] { secondRunner = std::this_thread::get_id(); }); });
        release.Open();
        first.join();
    }
    EXPECT_EQ(CountContaining(fixture.Lines(), "   thread count: 2"), 1u);
}

// One caller invoking back to back never needs a second thread: the pool thread is free again
// before the caller has its result (it used to be counted busy a moment longer, so the pool grew).
TEST(MultiThreadedApartment, BackToBackCallsFromOneCallerUseOneThread)
{
    LogFixture fixture;
    {
        auto apartment = MultiThreadedApartment::GetInstance();
        RunInApartment(COINIT_APARTMENTTHREADED, [&] {
            for (int call = 0; call < 2000; ++call)
                apartment->Invoke([] {});
        });
    }
    EXPECT_EQ(CountContaining(fixture.Lines(), "   thread count: 1"), 1u);
    EXPECT_EQ(CountContaining(fixture.Lines(), "   thread count: 2"), 0u);
}

TEST(MultiThreadedApartment, MtaCallersRunInline)
{
    LogFixture fixture;
    auto apartment = MultiThreadedApartment::GetInstance();
    // A pool thread calling Invoke again.
    RunInApartment(COINIT_APARTMENTTHREADED, [&] {
        apartment->Invoke([&] {
            const auto outer = std::this_thread::get_id();
            std::thread::id inner;
            apartment->Invoke([&] { inner = std::this_thread::get_id(); });
            EXPECT_EQ(inner, outer);
        });
    });
    // An outside thread that joined the MTA, and one that belongs to it only implicitly (the
    // pool's threads keep the process's MTA alive).
    for (DWORD coinit : {DWORD(COINIT_MULTITHREADED), DWORD(0xFFFF)}) {
        auto body = [&] {
            const auto self = std::this_thread::get_id();
            std::thread::id runner;
            apartment->Invoke([&] { runner = std::this_thread::get_id(); });
            EXPECT_EQ(runner, self);
        };
        if (coinit == COINIT_MULTITHREADED)
            RunInApartment(coinit, body);
        else
            std::thread(body).join();
    }
    // An exception of an inline call passes unchanged.
    RunInApartment(COINIT_MULTITHREADED, [&] {
        EXPECT_THROW(apartment->Invoke([]() -> int { throw std::out_of_range("inline"); }), std::out_of_range);
    });
}

TEST(MultiThreadedApartment, ExceptionsCrossWithTypeAndTextAndThePoolCarriesOn)
{
    LogFixture fixture;
    RunInApartment(COINIT_APARTMENTTHREADED, [] {
        auto apartment = MultiThreadedApartment::GetInstance();
        try {
            apartment->Invoke([]() -> int { throw std::invalid_argument("bad value"); });
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "bad value");
        }
        try {
            apartment->Invoke([] { throw Qyr::Tem::Kelvo::KelvoServerNotInstalledException(); });
            ADD_FAILURE();
        } catch (const Qyr::Tem::Kelvo::KelvoServerNotInstalledException& e) {
            EXPECT_EQ(e.ErrorCode(), 2002);
        }
        EXPECT_EQ(apartment->Invoke([] { return 7; }), 7);
        int value = 3;
        int& same = apartment->Invoke([&]() -> int& { return value; });
        EXPECT_EQ(&same, &value);
    });
}

TEST(MultiThreadedApartment, EachCallersWorkRunsInItsOrder)
{
    LogFixture fixture;
    auto apartment = MultiThreadedApartment::GetInstance();
    std::mutex mutex;
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.push_back(StartInApartment(COINIT_APARTMENTTHREADED, [&, c] {
            for (int i = 0; i < 20; ++i)
                apartment->Invoke([&, c, i] {
                    std::lock_guard lock(mutex);
                    ran.emplace_back(c, i);
                });
        }));
    for (auto& caller : callers)
        caller.join();
    ASSERT_EQ(ran.size(), 60u);
    std::vector<int> next(3, 0);
    for (const auto& [c, i] : ran)
        EXPECT_EQ(i, next[c]++);
}

TEST(MultiThreadedApartment, ConcurrentGetInstanceGivesOneInstance)
{
    LogFixture fixture;
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<MultiThreadedApartment>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            got[t] = MultiThreadedApartment::GetInstance();
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& apartment : got)
        EXPECT_EQ(apartment, got[0]);
    EXPECT_EQ(fixture.Count(">> MultiThreadedApartment::MultiThreadedApartment"), 1u);
}

// The last holder goes away on a pool thread while another pool thread is still blocked: the
// stop does not wait for its own thread, reports the blocked one after its time-out, and the
// blocked thread finishes later on state that is still alive.
TEST(MultiThreadedApartment, DestructionFromAPoolThreadWithABlockedWorker)
{
    LogFixture fixture;
    Qyr::Tem::Kelvo::Testing::SetApartmentStopTimeout(100);
    Latch blockedRunning, releaseBlocked, blockedDropped;
    auto first = MultiThreadedApartment::GetInstance();
    auto second = first;
    auto blocked = StartInApartment(COINIT_APARTMENTTHREADED, [&] {
        second->Invoke([&] {
            second.reset();
            blockedDropped.Open();
            blockedRunning.Open();
            releaseBlocked.Wait();
        });
    });
    blockedRunning.Wait();
    blockedDropped.Wait();
    RunInApartment(COINIT_APARTMENTTHREADED, [&] {
        auto* apartment = first.get();
        apartment->Invoke([&] { first.reset(); });   // the stop runs here, on the pool thread
    });
    releaseBlocked.Open();
    blocked.join();
    Qyr::Tem::Kelvo::Testing::SetApartmentStopTimeout(10000);
    const auto records = fixture.Records();
    std::size_t warnings = 0;
    for (const auto& record : records)
        if (record.message == "Failed to stop thread") {
            ++warnings;
            EXPECT_EQ(record.source, "MultiThreadedApartmentWorker::StopWorkerThreads");
        }
    EXPECT_EQ(warnings, 1u);
    // A fresh pool starts with a fresh thread.
    RunInApartment(COINIT_APARTMENTTHREADED, [] { MultiThreadedApartment::GetInstance()->Invoke([] {}); });
    EXPECT_EQ(fixture.Count(">> MultiThreadedApartment::MultiThreadedApartment"), 2u);
}

TEST(MultiThreadedApartment, AThreadThatCannotStartIsAnErrorForTheCaller)
{
    LogFixture fixture;
    RunInApartment(COINIT_APARTMENTTHREADED, [] {
        auto apartment = MultiThreadedApartment::GetInstance();
        Win32Test::FailNextThreadStart();
        EXPECT_THROW(apartment->Invoke([] {}), std::runtime_error);
        EXPECT_EQ(apartment->Invoke([] { return 5; }), 5);
    });
}

} // namespace ApartmentTests

/*
 * Checks how Handler::Execute treats exceptions with and without the GuardExecute flag, and when
 * SetFlags refuses a change. The flags apply to the whole process, so each test sets what it needs
 * and the fixture resets them. The refusal depends on handlers that live on other threads, so that
 * test holds two threads open while it tries the change.
 */
#include "Diagnostics/Handler.h"
#include "Diagnostics/Exception.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace HandlerTests {

using namespace Qyr::Oskel::Exception;

namespace {

// Restores the zero flag word, which every other test of the process expects.
class HandlerTest : public ::testing::Test {
protected:
    void TearDown() override { Handler::SetFlags(0); }
};

} // namespace

TEST_F(HandlerTest, ZeroFlagsExecuteRunsUnguarded)
{
    Handler::SetFlags(0);
    bool ran = false;
    Handler::Execute([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(Handler::Execute([] { throw std::runtime_error("passes"); }), std::runtime_error);
    EXPECT_THROW(Handler::Execute(std::function<void()>{}), std::bad_function_call);
}

TEST_F(HandlerTest, GuardedExecuteReturnsNormallyAfterAnEscapedException)
{
    Handler::SetFlags(GuardExecute);
    bool after = false;
    Handler::Execute([] { throw Error("escaped"); });
    Handler::Execute([] { throw 42; });
    Handler::Execute([&] { after = true; });
    EXPECT_TRUE(after);
    // The guard covers what the callable throws. An empty function is still reported to the
    // caller, just as with zero flags.
    EXPECT_THROW(Handler::Execute(std::function<void()>{}), std::bad_function_call);
}

TEST_F(HandlerTest, SetFlagsRefusesRecordersOnceOtherThreadsHaveHandlers)
{
    Handler::SetFlags(GuardExecute);
    std::thread([] { Handler::Initialize(); }).join();   // its handler lives until the thread ends
    // Only the per-thread recorder bits need the early call; other flags change at any time.
    EXPECT_NO_THROW(Handler::SetFlags(GuardExecute | PrintExceptionInfo));

    // Hold two handlers alive on other threads.
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool release = false;
    // Each thread creates its handler, reports it and then waits, because the handler disappears
    // when its thread ends.
    auto holder = [&] {
        Handler::Initialize();
        std::unique_lock lock(m);
        ++ready;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::thread a(holder), b(holder);
    {
        std::unique_lock lock(m);
        // Without this wait SetFlags could run before either handler exists, and nothing would be
        // refused.
        cv.wait(lock, [&] { return ready == 2; });
    }
    try {
        Handler::SetFlags(RecordLastException);
        ADD_FAILURE() << "expected a refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Handler::SetFlags should be set before instantiation of secondary threads");
    }
    EXPECT_EQ(Handler::GetFlags(), GuardExecute | PrintExceptionInfo) << "flag word unchanged";
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    // Both threads have been joined, so their handlers are gone and the same call is accepted.
    EXPECT_NO_THROW(Handler::SetFlags(RecordLastException));
}

} // namespace HandlerTests

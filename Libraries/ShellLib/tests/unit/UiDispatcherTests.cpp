/*
 * Checks that a UiDispatcher runs its jobs later, in order and on the thread that created it, and
 * that what a job throws reaches the handler. Each test creates the dispatcher on the test thread,
 * posts jobs and then drains the event loop by hand, since nothing calls exec(). Results can be
 * judged only after that drain.
 */
#include "ShellTestSupport.h"

#include <UiDispatcher.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using Qyr::Oskel::Utils::UiDispatcher;
namespace Log = Qyr::Oskel::Logger;

namespace {

class UiDispatcherTest : public ::testing::Test {
protected:
    // Lives in the fixture so that it exists before a test creates its dispatcher and outlasts it.
    HullmodTest::ScopedCoreApplication core;

    void Drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(UiDispatcherTest, JobsRunLaterInOrder)
{
    std::vector<std::string> seen;
    UiDispatcher dispatcher([&](std::exception_ptr) { seen.push_back("handler"); });
    dispatcher.ExecuteOnUiThread([&] { seen.push_back("first"); });
    dispatcher.ExecuteOnUiThread([&] { seen.push_back("second"); });
    seen.push_back("posted");   // nothing ran inside the calls
    Drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"posted", "first", "second"}));
}

TEST_F(UiDispatcherTest, JobsPostedFromAnotherThreadRunOnTheUiThread)
{
    std::thread::id ranOn;
    UiDispatcher dispatcher([](std::exception_ptr) {});
    std::thread poster([&] { dispatcher.ExecuteOnUiThread([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first makes sure the job is already queued when Drain runs.
    poster.join();
    Drain();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(UiDispatcherTest, ExceptionsGoToTheHandlerOnce)
{
    std::vector<std::string> caught;
    UiDispatcher dispatcher([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_function_call&) {
            caught.push_back("bad_function_call");
        } catch (const std::runtime_error& e) {
            caught.push_back(e.what());
        }
    });
    bool nextRan = false;
    dispatcher.ExecuteOnUiThread([] { throw std::runtime_error("job failed"); });
    dispatcher.ExecuteOnUiThread([&] { nextRan = true; });
    // Calling an empty std::function throws std::bad_function_call, so this job reaches the
    // handler like any other failure.
    dispatcher.ExecuteOnUiThread({});   // an empty job
    Drain();
    EXPECT_EQ(caught, (std::vector<std::string>{"job failed", "bad_function_call"}));
    EXPECT_TRUE(nextRan);
}

TEST_F(UiDispatcherTest, DestroyedOnAWorkerThreadReportsOnceAndDropsQueuedJobs)
{
    HullmodTest::LogCapture log;
    auto dispatcher = std::make_unique<UiDispatcher>([](std::exception_ptr) {});
    bool ran = false;
    dispatcher->ExecuteOnUiThread([&] { ran = true; });
    std::thread destroyer([&] { dispatcher.reset(); });
    destroyer.join();
    Drain();   // the queued job is dropped; the worker goes on the UI thread
    // processEvents() does not deliver deferred deletes, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ran);
    const auto errors = log.Messages("Utils", Log::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "A QUiWorker object was not destroyed on the UI thread, this means a callback might still be executing "
              "while the QUiWorker object executing it is destroyed.");
}

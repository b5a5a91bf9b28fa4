#include "Threading/BackgroundWorker.h"
#include "Threading/ThreadChecks.h"
#include "Threading/ToMainThread.h"

#include "Diagnostics/Logger.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>

namespace ThreadChecksAndDispatchTests {

using namespace Qyr::Oskel::Threading;
namespace Log = Qyr::Oskel::Logger;

namespace {

// Collects the warning records that reach the logging core while it lives.
class RecordedWarnings : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record)
    {
        auto severity = record[Log::severity];
        auto text = record[boost::log::expressions::smessage];
        if (severity && *severity == Log::warning && text)
            messages.push_back(*text);
    }
    std::vector<std::string> messages;
};

class ThreadChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = boost::make_shared<RecordedWarnings>();
        sink = boost::make_shared<boost::log::sinks::synchronous_sink<RecordedWarnings>>(backend);
        boost::log::core::get()->add_sink(sink);
    }
    void TearDown() override { boost::log::core::get()->remove_sink(sink); }
    std::vector<std::string> Messages()
    {
        sink->flush();
        return sink->locked_backend()->messages;
    }
    boost::shared_ptr<RecordedWarnings> backend;
    boost::shared_ptr<boost::log::sinks::synchronous_sink<RecordedWarnings>> sink;
};

std::string Number(std::thread::id id)
{
    return std::to_string(static_cast<std::uint64_t>(std::hash<std::thread::id>{}(id)));
}

} // namespace

TEST_F(ThreadChecks, WorkerFormsLogOnlyWhenTheExpectationFails)
{
    BackgroundWorker worker;
    bool onInside = false, notOnInside = true;
    worker.Call([&] {
        onInside = IsOnThread(worker);
        notOnInside = IsNotOnThread(worker);
    });
    EXPECT_TRUE(onInside);
    EXPECT_FALSE(notOnInside);
    EXPECT_FALSE(IsOnThread(worker));
    EXPECT_TRUE(IsNotOnThread(worker));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Unexpectedly called from background thread",
                                                    "Not called from expected thread"}));
}

TEST_F(ThreadChecks, IdFormsNameTheThreads)
{
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id other;
    std::thread([&] { other = std::this_thread::get_id(); }).join();

    EXPECT_TRUE(IsOnThread(me));
    EXPECT_TRUE(IsNotOnThread(other));
    EXPECT_FALSE(IsOnThread(other));
    EXPECT_FALSE(IsNotOnThread(me));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Called from wrong thread: expected: " + Number(other) + " - actual: " + Number(me),
                              "Called from thread " + Number(me) + " - expected another thread"}));
}

TEST_F(ThreadChecks, MainThreadCheckAndDispatchUnderAnApplication)
{
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    AssertMainThread();
    EXPECT_TRUE(Messages().empty());
    std::thread([] { AssertMainThread(); }).join();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("Expected main thread, got thread 0x", 0), 0u) << Messages()[0];

    EXPECT_THROW(ToMainThreadInitialization::GetDispatcher(), std::runtime_error);
    EXPECT_EQ(ToMainThreadInitialization::GetDispatcherOrNull(), nullptr);
    {
        ToMainThreadInitialization init;
        ASSERT_NE(ToMainThreadInitialization::GetDispatcherOrNull(), nullptr);
        EXPECT_EQ(ToMainThreadInitialization::GetDispatcher()->objectName(), "MainThreadDispatcher");

        QObject alive;
        auto doomed = std::make_unique<QObject>();
        std::vector<std::string> ran;
        bool onMain = false;
        BackgroundWorker worker;
        worker.Call([&] {
            PostToMainThread(&alive, [&] {
                ran.push_back("alive");
                onMain = QThread::currentThread() == app.thread();
            });
            PostToMainThread(doomed.get(), [&] { ran.push_back("doomed"); });
            PostToMainThread(&alive, [&] { app.quit(); });
        });
        doomed.reset();   // before the main thread gets to its job
        QTimer::singleShot(5000, &app, [&] { app.quit(); });
        app.exec();
        EXPECT_EQ(ran, (std::vector<std::string>{"alive"}));
        EXPECT_TRUE(onMain);
    }
    EXPECT_EQ(ToMainThreadInitialization::GetDispatcherOrNull(), nullptr);
}

} // namespace ThreadChecksAndDispatchTests

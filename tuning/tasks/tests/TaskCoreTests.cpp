// The task template and its core: Execute's outcomes, requests from other threads, progress and
// subscriptions.
#include "Qyr/Prismo/Tasks/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace TaskCoreTests {

using namespace Qyr::Prismo::Tasks::Unmanaged;

// A task whose body, pausability and protected calls a test scripts.
class ScriptedTask : public Task<ITask> {
public:
    explicit ScriptedTask(std::function<void(ScriptedTask&)> body, bool pausable = true)
        : Task<ITask>(L"ScriptedTask"), m_body(std::move(body)), m_pausable(pausable)
    {
    }
    bool IsPausable() override { return m_pausable; }

    using Task<ITask>::CheckPoint;
    using Task<ITask>::GetProgress;
    using Task<ITask>::ReportMessage;
    using Task<ITask>::SetProgress;

protected:
    void OnExecute() override { m_body(*this); }

private:
    std::function<void(ScriptedTask&)> m_body;
    bool m_pausable;
};

// What the subscribers of a task saw.
struct Observed {
    std::vector<double> progress;
    std::vector<TaskState> states;
    std::vector<std::wstring> messages;
    std::vector<Subscription> subscriptions;

    explicit Observed(ITask& task)
    {
        subscriptions.push_back(task.SubscribeProgress([this](double p) { progress.push_back(p); }));
        subscriptions.push_back(task.SubscribeStateChanged([this](TaskState s) { states.push_back(s); }));
        subscriptions.push_back(task.SubscribeMessage([this](std::wstring m) { messages.push_back(std::move(m)); }));
    }
};

TEST(TaskCore, NameItemsAndTheDefaultAnswers)
{
    ScriptedTask task([](ScriptedTask&) {});
    EXPECT_EQ(L"ScriptedTask", task.GetName());
    EXPECT_TRUE(task.GetItems().empty());
    EXPECT_TRUE(task.GetList().empty());
    EXPECT_TRUE(task.IsAbortable());
    EXPECT_EQ(TaskState::Idle, task.GetState());
    EXPECT_EQ(-1.0, task.GetProgress());
}

struct Outcome {
    const char* name;
    std::function<void(ScriptedTask&)> body;
    TaskState finalState;
    const std::type_info* leaves;   // nullptr: nothing leaves
    std::string text;               // what() of a standard exception, or the int as text
    std::vector<double> progress;
    std::vector<TaskState> states;
};

TEST(TaskCore, ExecuteOutcomes)
{
    const std::vector<Outcome> outcomes = {
        {"returns", [](ScriptedTask& t) { t.SetProgress(40); }, TaskState::Completed, nullptr, "",
         {0, 40, 100}, {TaskState::Running, TaskState::Completed}},
        {"runtime_error", [](ScriptedTask&) { throw std::runtime_error("the lens is cold"); }, TaskState::Failed,
         &typeid(TaskFailedException), "the lens is cold", {0}, {TaskState::Running, TaskState::Failed}},
        {"TaskFailedException", [](ScriptedTask&) { throw TaskFailedException("own text"); }, TaskState::Failed,
         &typeid(TaskFailedException), "own text", {0}, {TaskState::Running, TaskState::Failed}},
        {"int", [](ScriptedTask&) { throw 7; }, TaskState::Failed, &typeid(int), "7", {0},
         {TaskState::Running, TaskState::Failed}},
        {"aborted at a check point",
         [](ScriptedTask& t) {
             t.SetProgress(30);
             t.Abort();
             t.CheckPoint();
             t.SetProgress(60);
         },
         TaskState::Aborted, &typeid(TaskAbortedException), "Task has been aborted", {0, 30},
         {TaskState::Running, TaskState::Aborting, TaskState::Aborted}},
        {"invalid transition inside the body", [](ScriptedTask& t) { t.Resume(); }, TaskState::Failed,
         &typeid(TaskFailedException), "Cannot transition from Running to Running", {0},
         {TaskState::Running, TaskState::Failed}},
    };
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        ScriptedTask task(outcome.body);
        Observed seen(task);
        const std::type_info* left = nullptr;
        std::string text;
        try {
            task.Execute();
        } catch (const std::exception& e) {
            left = &typeid(e);
            text = e.what();
        } catch (int value) {
            left = &typeid(int);
            text = std::to_string(value);
        }
        EXPECT_EQ(outcome.finalState, task.GetState());
        if (outcome.leaves) {
            ASSERT_NE(nullptr, left);
            EXPECT_EQ(*outcome.leaves, *left) << left->name();
        } else {
            EXPECT_EQ(nullptr, left);
        }
        EXPECT_EQ(outcome.text, text);
        EXPECT_EQ(outcome.progress, seen.progress);
        EXPECT_EQ(outcome.states, seen.states);
    }
}

TEST(TaskCore, ASecondRunReportsZeroAndHundredAgain)
{
    ScriptedTask task([](ScriptedTask&) {});
    Observed seen(task);
    task.Execute();
    task.Execute();
    EXPECT_EQ((std::vector<double>{0, 100, 0, 100}), seen.progress);
    EXPECT_EQ(4u, seen.states.size());
}

TEST(TaskCore, ASecondExecuteWhileOneRunsIsRefusedAndDisturbsNothing)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScriptedTask task([released](ScriptedTask&) { released.wait(); });
    Observed seen(task);
    std::thread first([&] { task.Execute(); });
    task.WaitUntilStarted();
    try {
        task.Execute();
        ADD_FAILURE() << "a second Execute ran";
    } catch (const TaskInvalidStateException& e) {
        EXPECT_STREQ("Cannot transition from Running to Running", e.what());
    }
    EXPECT_EQ(TaskState::Running, task.GetState());
    release.set_value();
    EXPECT_EQ(TaskState::Completed, task.WaitUntilFinished());
    first.join();
    EXPECT_EQ((std::vector<double>{0, 100}), seen.progress);
}

TEST(TaskCore, PauseOnATaskThatCannotPauseDoesNothing)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScriptedTask task([released](ScriptedTask& t) {
        released.wait();
        t.CheckPoint();
    }, /*pausable=*/false);
    Observed seen(task);
    std::thread body([&] { task.Execute(); });
    task.WaitUntilStarted();
    task.Pause();
    EXPECT_EQ(TaskState::Running, task.GetState());
    EXPECT_THROW(task.Resume(), TaskInvalidStateException);
    release.set_value();
    body.join();
    EXPECT_EQ((std::vector<TaskState>{TaskState::Running, TaskState::Completed}), seen.states);
}

TEST(TaskCore, PauseAndResumeFromAHostThread)
{
    std::promise<void> reached;
    ScriptedTask task([&](ScriptedTask& t) {
        t.Pause();   // the request comes before the check point, as from a host
        reached.set_value();
        t.CheckPoint();
    });
    std::thread body([&] { task.Execute(); });
    reached.get_future().wait();
    EXPECT_EQ(TaskState::Paused, task.WaitUntilFinished());
    task.Resume();
    EXPECT_EQ(TaskState::Completed, task.WaitUntilFinished());
    body.join();
}

TEST(TaskCore, ProgressEmitsOnlyChanges)
{
    ScriptedTask task([](ScriptedTask& t) {
        t.SetProgress(50);
        t.SetProgress(50);
        t.SetProgress(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(50, t.GetProgress());
        t.SetProgress(20);   // smaller values count too
    });
    Observed seen(task);
    task.Execute();
    EXPECT_EQ((std::vector<double>{0, 50, 20, 100}), seen.progress);
}

TEST(TaskCore, MessagesAndCallbackFailures)
{
    ScriptedTask task([](ScriptedTask& t) { t.ReportMessage(L"half way"); });
    Observed seen(task);
    auto throwing = task.SubscribeMessage([](std::wstring) { throw std::runtime_error("listener broke"); });
    bool after = false;
    auto later = task.SubscribeMessage([&](std::wstring) { after = true; });
    try {
        task.Execute();
        ADD_FAILURE() << "the listener's failure was lost";
    } catch (const TaskFailedException& e) {
        EXPECT_STREQ("listener broke", e.what());
    }
    EXPECT_EQ(std::vector<std::wstring>{L"half way"}, seen.messages);
    EXPECT_FALSE(after) << "callbacks after the throwing one are not called";
    EXPECT_EQ(TaskState::Failed, task.GetState());
}

TEST(TaskSubscription, DestroyedOrReplacedDeliversNothingMore)
{
    int calls = 0;
    auto task = std::make_unique<ScriptedTask>([](ScriptedTask& t) { t.SetProgress(10); });
    {
        Subscription gone = task->SubscribeProgress([&](double) { ++calls; });
    }
    task->Execute();
    EXPECT_EQ(0, calls);

    // Moved: the new holder keeps the connection, the moved-from one disconnects nothing.
    auto counter = std::make_shared<int>(0);
    std::optional<Subscription> moved;
    {
        Subscription original = task->SubscribeProgress([counter](double) { ++*counter; });
        moved.emplace(std::move(original));
    }
    task->Execute();
    EXPECT_EQ(3, *counter);   // 0, 10, 100
    // Assigning over a subscription ends the one it held.
    *moved = task->SubscribeStateChanged([](TaskState) {});
    task->Execute();
    EXPECT_EQ(3, *counter);

    // A subscription that outlives its task is harmless.
    Subscription survivor = task->SubscribeProgress([](double) {});
    task.reset();
}

TEST(TaskSubscription, ADestroyedSubscriberIsNeverCalled)
{
    // The subscriber owns its subscription and goes away before the task reports again: with the
    // connection left in place the callback would run on freed memory (ASan).
    struct Subscriber {
        std::vector<double> seen;
        std::optional<Subscription> subscription;
    };
    ScriptedTask task([](ScriptedTask& t) { t.SetProgress(5); });
    auto subscriber = std::make_unique<Subscriber>();
    Subscriber* raw = subscriber.get();
    subscriber->subscription.emplace(task.SubscribeProgress([raw](double p) { raw->seen.push_back(p); }));
    task.Execute();
    EXPECT_EQ(3u, subscriber->seen.size());
    subscriber.reset();
    task.Execute();
}

} // namespace TaskCoreTests

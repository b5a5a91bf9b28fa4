// The task state machine: its transition table, and check points, waits and the interruptible
// delay with threads (in simulated time).
#include "Qyr/Prismo/Tasks/TaskStateMachine.h"

#include <QyrClock/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TaskStateMachineTests {

using Qyr::Prismo::Tasks::TaskStateMachine;
using Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskException;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskInvalidStateException;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;
using Qyr::Prismo::Tasks::Unmanaged::ToString;
using namespace std::chrono_literals;

// Names the machine's state-changing calls as values, so a test can store them in lists and table
// cells and replay them through Apply. PathTo returns such lists, and the transition table pairs
// each of these eight values with each state. Failure traces print the numeric value, counted from
// 0 in this order: "Paused / operation 4" is Complete on a paused machine.
enum class Op { Start, RequestPause, Resume, RequestAbort, Complete, Fail, MarkAborted, MarkPaused };

// Makes the one machine call that the value stands for, on the calling thread. An exception from
// the machine passes straight through, which the table test relies on to catch refused
// transitions.
void Apply(TaskStateMachine& machine, Op op)
{
    switch (op) {
    case Op::Start: machine.Start(); break;
    case Op::RequestPause: machine.RequestPause(); break;
    case Op::Resume: machine.Resume(); break;
    case Op::RequestAbort: machine.RequestAbort(); break;
    case Op::Complete: machine.Complete(); break;
    case Op::Fail: machine.Fail(); break;
    case Op::MarkAborted: machine.MarkAborted(); break;
    case Op::MarkPaused: machine.MarkPaused(); break;
    }
}

// The operations that bring a new machine into a state.
std::vector<Op> PathTo(TaskState state)
{
    // Each path uses public operations from Idle, so reaching a state also exercises the
    // transitions before it. Paused needs Start, RequestPause, MarkPaused, because MarkPaused is
    // accepted from Pausing but refused from Running.
    switch (state) {
    case TaskState::Idle: return {};
    case TaskState::Running: return {Op::Start};
    case TaskState::Pausing: return {Op::Start, Op::RequestPause};
    case TaskState::Aborting: return {Op::Start, Op::RequestAbort};
    case TaskState::Paused: return {Op::Start, Op::RequestPause, Op::MarkPaused};
    case TaskState::Completed: return {Op::Start, Op::Complete};
    case TaskState::Failed: return {Op::Start, Op::Fail};
    case TaskState::Aborted: return {Op::Start, Op::RequestAbort, Op::MarkAborted};
    }
    // A value outside the cases gets an empty path, which leaves a new machine in Idle. The table
    // test would notice, since it compares the reached state with the wanted one.
    return {};
}

TEST(TaskStateNames, NamesEveryStateAndAnUnknownValue)
{
    // The numbers pin the enumerators' values as well as their names. 8 lies just past the last
    // state and -1 just before the first, and both must give "?" rather than fail.
    const std::vector<std::pair<int, std::string>> names = {{0, "Idle"},     {1, "Running"},   {2, "Pausing"},
                                                            {3, "Aborting"}, {4, "Paused"},    {5, "Completed"},
                                                            {6, "Failed"},   {7, "Aborted"},   {8, "?"}, {-1, "?"}};
    for (const auto& [value, name] : names)
        EXPECT_EQ(name, ToString(static_cast<TaskState>(value))) << value;
    // The exception builds its text from the same names, so an unknown source state shows up as
    // "?" inside the sentence.
    EXPECT_STREQ("Cannot transition from ? to Running",
                 TaskInvalidStateException(static_cast<TaskState>(8), TaskState::Running).what());
}

TEST(TaskExceptions, TextsAndTheTypeNameOfAnEmptyMessage)
{
    EXPECT_STREQ("Task has been aborted", TaskAbortedException().what());
    EXPECT_STREQ("broken", TaskFailedException("broken").what());
    // With an empty message, what() falls back to the name of the exception's type, so a report is
    // never blank.
    EXPECT_STREQ("class Qyr::Prismo::Tasks::Unmanaged::TaskException", TaskException("").what());
    const TaskFailedException failed("");
    // Reading through the base reference shows that what() is virtual and names the derived type,
    // not TaskException.
    const std::exception& asBase = failed;
    EXPECT_STREQ("class Qyr::Prismo::Tasks::Unmanaged::TaskFailedException", asBase.what());
    const TaskFailedException copy = failed;   // copyable, for exception_ptr
    EXPECT_STREQ(failed.what(), copy.what());
}

// One cell of the transition table: the new state, or nullopt with the error text ("" = no change).
struct Cell {
    // The state the machine is brought to, through PathTo, before the operation is applied.
    TaskState from;
    Op op;
    std::optional<TaskState> to;   // nullopt: no change or error
    // Decides first how a cell is judged: when set, the operation must throw exactly this text.
    // When null, the target state tells a transition from a call that is accepted without effect.
    const char* error;             // nullptr: no error
};

TEST(TaskStateMachineTable, EveryStateAndOperation)
{
    using S = TaskState;
    // An accepted call without effect, such as RequestPause on a machine that is already Pausing.
    const auto keep = [](S s, Op op) { return Cell{s, op, std::nullopt, nullptr}; };
    // A transition: the call succeeds and the machine ends in the given state.
    const auto go = [](S s, Op op, S to) { return Cell{s, op, to, nullptr}; };
    // A refused call: it throws, and the state stays as it was.
    const auto err = [](S s, Op op, const char* text) { return Cell{s, op, std::nullopt, text}; };
    const std::vector<Cell> cells = {
        go(S::Idle, Op::Start, S::Running),
        err(S::Idle, Op::RequestPause, "Cannot transition from Idle to Pausing"),
        err(S::Idle, Op::Resume, "Cannot transition from Idle to Running"),
        err(S::Idle, Op::RequestAbort, "Cannot transition from Idle to Aborting"),
        err(S::Idle, Op::Complete, "Cannot transition from Idle to Completed"),
        err(S::Idle, Op::Fail, "Cannot transition from Idle to Failed"),
        err(S::Idle, Op::MarkAborted, "Cannot transition from Idle to Aborted"),
        err(S::Idle, Op::MarkPaused, "Cannot transition from Idle to Paused"),

        err(S::Running, Op::Start, "Cannot transition from Running to Running"),
        go(S::Running, Op::RequestPause, S::Pausing),
        err(S::Running, Op::Resume, "Cannot transition from Running to Running"),
        go(S::Running, Op::RequestAbort, S::Aborting),
        go(S::Running, Op::Complete, S::Completed),
        go(S::Running, Op::Fail, S::Failed),
        err(S::Running, Op::MarkAborted, "Cannot transition from Running to Aborted"),
        err(S::Running, Op::MarkPaused, "Cannot transition from Running to Paused"),

        err(S::Pausing, Op::Start, "Cannot transition from Pausing to Running"),
        keep(S::Pausing, Op::RequestPause),
        go(S::Pausing, Op::Resume, S::Running),
        go(S::Pausing, Op::RequestAbort, S::Aborting),
        go(S::Pausing, Op::Complete, S::Completed),
        go(S::Pausing, Op::Fail, S::Failed),
        err(S::Pausing, Op::MarkAborted, "Cannot transition from Pausing to Aborted"),
        go(S::Pausing, Op::MarkPaused, S::Paused),

        err(S::Aborting, Op::Start, "Cannot transition from Aborting to Running"),
        err(S::Aborting, Op::RequestPause, "Cannot transition from Aborting to Pausing"),
        err(S::Aborting, Op::Resume, "Cannot transition from Aborting to Running"),
        keep(S::Aborting, Op::RequestAbort),
        go(S::Aborting, Op::Complete, S::Completed),
        go(S::Aborting, Op::Fail, S::Failed),
        go(S::Aborting, Op::MarkAborted, S::Aborted),
        err(S::Aborting, Op::MarkPaused, "Cannot transition from Aborting to Paused"),

        err(S::Paused, Op::Start, "Cannot transition from Paused to Running"),
        keep(S::Paused, Op::RequestPause),
        go(S::Paused, Op::Resume, S::Running),
        go(S::Paused, Op::RequestAbort, S::Aborting),
        err(S::Paused, Op::Complete, "Cannot transition from Paused to Completed"),
        err(S::Paused, Op::Fail, "Cannot transition from Paused to Failed"),
        err(S::Paused, Op::MarkAborted, "Cannot transition from Paused to Aborted"),
        err(S::Paused, Op::MarkPaused, "Cannot transition from Paused to Paused"),

        go(S::Completed, Op::Start, S::Running),
        keep(S::Completed, Op::RequestPause),
        keep(S::Completed, Op::Resume),
        keep(S::Completed, Op::RequestAbort),
        err(S::Completed, Op::Complete, "Cannot transition from Completed to Completed"),
        err(S::Completed, Op::Fail, "Cannot transition from Completed to Failed"),
        err(S::Completed, Op::MarkAborted, "Cannot transition from Completed to Aborted"),
        err(S::Completed, Op::MarkPaused, "Cannot transition from Completed to Paused"),

        go(S::Failed, Op::Start, S::Running),
        keep(S::Failed, Op::RequestPause),
        keep(S::Failed, Op::Resume),
        keep(S::Failed, Op::RequestAbort),
        err(S::Failed, Op::Complete, "Cannot transition from Failed to Completed"),
        err(S::Failed, Op::Fail, "Cannot transition from Failed to Failed"),
        err(S::Failed, Op::MarkAborted, "Cannot transition from Failed to Aborted"),
        err(S::Failed, Op::MarkPaused, "Cannot transition from Failed to Paused"),

        go(S::Aborted, Op::Start, S::Running),
        err(S::Aborted, Op::RequestPause, "Cannot transition from Aborted to Pausing"),
        err(S::Aborted, Op::Resume, "Cannot transition from Aborted to Running"),
        keep(S::Aborted, Op::RequestAbort),
        err(S::Aborted, Op::Complete, "Cannot transition from Aborted to Completed"),
        err(S::Aborted, Op::Fail, "Cannot transition from Aborted to Failed"),
        err(S::Aborted, Op::MarkAborted, "Cannot transition from Aborted to Aborted"),
        err(S::Aborted, Op::MarkPaused, "Cannot transition from Aborted to Paused"),
    };
    // Eight states times eight operations make 64 cells. A new state or operation needs its own
    // row or column here, and a new count.
    ASSERT_EQ(64u, cells.size());
    for (const Cell& cell : cells) {
        SCOPED_TRACE(ToString(cell.from) + " / operation " + std::to_string(static_cast<int>(cell.op)));
        // A fresh machine for each cell keeps one operation's result from leaking into the next.
        TaskStateMachine machine;
        for (Op op : PathTo(cell.from))
            Apply(machine, op);
        // Confirms the starting point before judging the operation. A failed ASSERT leaves the
        // whole test, so the cells after it are not run.
        ASSERT_EQ(cell.from, machine.GetState());
        std::vector<TaskState> emitted;
        // Connected after the path has been replayed, so the list holds just the emissions of the
        // operation under test.
        machine.ConnectStateChanged([&](TaskState s) { emitted.push_back(s); });
        if (cell.error) {
            try {
                Apply(machine, cell.op);
                // Reached only when the operation did not throw, which is itself the failure for
                // this kind of cell.
                ADD_FAILURE() << "no error";
            } catch (const TaskInvalidStateException& e) {
                EXPECT_STREQ(cell.error, e.what());
            }
            // A refused operation must leave no trace: same state, and no signal to subscribers.
            EXPECT_EQ(cell.from, machine.GetState());
            EXPECT_TRUE(emitted.empty());
        } else if (!cell.to) {
            Apply(machine, cell.op);
            EXPECT_EQ(cell.from, machine.GetState());
            EXPECT_TRUE(emitted.empty()) << "no change emits nothing";
        } else {
            Apply(machine, cell.op);
            EXPECT_EQ(*cell.to, machine.GetState());
            // Comparing whole lists catches a missing, doubled or wrong emission. For Paused with
            // RequestAbort the list must be exactly {Aborting}.
            EXPECT_EQ(std::vector<TaskState>{*cell.to}, emitted) << "one emission with the new state";
        }
    }
}

TEST(TaskStateMachineWaits, NewMachineAndStart)
{
    TaskStateMachine machine;
    EXPECT_EQ(TaskState::Idle, machine.WaitUntilFinished()) << "returns at once when idle";
    std::atomic<bool> started{false};
    // The thread may reach its wait before or after Start runs below, and the wait must return in
    // both orders. If it did not, the join would hang.
    std::thread waiter([&] {
        machine.WaitUntilStarted();
        started = true;
    });
    machine.Start();
    waiter.join();
    EXPECT_TRUE(started);

    // Stays empty until the thread stores a result, so it cannot be mistaken for a state. The join
    // orders that write before the read.
    std::optional<TaskState> finished;
    // As above, Complete may come before or during this wait, and either way the result is
    // Completed.
    std::thread finisher([&] { finished = machine.WaitUntilFinished(); });
    machine.Complete();
    finisher.join();
    EXPECT_EQ(TaskState::Completed, finished);
}

TEST(TaskStateMachineCheckPoint, PauseHeldThenResumed)
{
    TaskStateMachine machine;
    std::vector<TaskState> emitted;
    std::vector<std::thread::id> emitters;
    machine.ConnectStateChanged([&](TaskState s) {
        emitted.push_back(s);   // under the state lock: no race between the two threads
        emitters.push_back(std::this_thread::get_id());
    });
    machine.Start();
    // Requested before the body's thread exists, so its check point is certain to find the machine
    // Pausing and to hold.
    machine.RequestPause();
    std::atomic<bool> passed{false};
    std::thread::id bodyId;
    std::thread body([&] {
        bodyId = std::this_thread::get_id();
        machine.CheckPoint();
        passed = true;
    });
    // Also synchronises the test: once it returns Paused, the body is known to be held, and the
    // next check cannot run too early.
    EXPECT_EQ(TaskState::Paused, machine.WaitUntilFinished()) << "a held check point ends the wait";
    EXPECT_FALSE(passed);
    machine.Resume();
    body.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(TaskState::Running, machine.GetState());
    // The third entry comes from the check point itself; the other three come from the calls made
    // by the test's thread.
    EXPECT_EQ((std::vector<TaskState>{TaskState::Running, TaskState::Pausing, TaskState::Paused, TaskState::Running}), emitted);
    EXPECT_EQ(bodyId, emitters[2]) << "Paused is emitted by the body's thread";
}

TEST(TaskStateMachineCheckPoint, AbortDuringThePause)
{
    TaskStateMachine machine;
    machine.Start();
    machine.RequestPause();
    std::atomic<bool> aborted{false};
    std::thread body([&] {
        try {
            machine.CheckPoint();
        } catch (const TaskAbortedException&) {
            aborted = true;
        }
    });
    // Makes sure the abort below meets a body already held in the pause, not one still on its way
    // to the check point.
    EXPECT_EQ(TaskState::Paused, machine.WaitUntilFinished());
    // Must wake the held check point, which then leaves by exception instead of returning.
    machine.RequestAbort();
    body.join();
    EXPECT_TRUE(aborted);
    EXPECT_EQ(TaskState::Aborting, machine.GetState()) << "stays Aborting until the executor marks it";
}

TEST(TaskStateMachineCheckPoint, ResumeWhilePausingCancelsThePause)
{
    TaskStateMachine machine;
    machine.Start();
    machine.RequestPause();
    // Withdraws the request before any check point has seen it, so Pausing goes back to Running
    // without passing through Paused.
    machine.Resume();
    machine.CheckPoint();   // returns at once
    EXPECT_EQ(TaskState::Running, machine.GetState());
}

// Waits (in real time, briefly) until a thread is in a simulated deadline wait.
void WaitForPendingWait()
{
    // Advancing the clock before the delay has fixed its deadline would break the tests. With 999
    // ms advanced too early, the deadline would lie at 1999 ms, and the last 1 ms step would not
    // reach it. The loop has no time limit, so a delay that never starts waiting hangs the test.
    while (Qyr::Clock::PendingCount() == 0)
        std::this_thread::sleep_for(1ms);
}

TEST(TaskStateMachineDelay, RunsInSimulatedTime)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    TaskStateMachine machine;
    machine.Start();
    const auto start = Qyr::Clock::SteadyNow();
    std::atomic<bool> done{false};
    std::thread body([&] {
        machine.InterruptableDelay(1000ms);
        done = true;
    });
    WaitForPendingWait();
    Qyr::Clock::Advance(999ms);
    // Real time, to give a body that woke too early the chance to set the flag before it is
    // checked.
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(done) << "the deadline has not passed";
    Qyr::Clock::Advance(1ms);
    body.join();
    // Simulated time moved by 999 + 1 = 1000 ms, so the delay ended exactly on its deadline.
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, std::chrono::nanoseconds(1000ms));

    machine.InterruptableDelay(0ms);     // returns at once
    // A negative delay also returns without waiting. Both calls run on the test's own thread with
    // nobody to advance the clock, so a wait here would hang.
    machine.InterruptableDelay(-5ms);
}

TEST(TaskStateMachineDelay, UnderAPauseReturnsOnResumeOnceTheDeadlinePassed)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    TaskStateMachine machine;
    machine.Start();
    std::atomic<bool> done{false};
    std::thread body([&] {
        machine.InterruptableDelay(1000ms);
        done = true;
    });
    WaitForPendingWait();
    machine.RequestPause();
    // The clock has not moved yet, so it is the pause request that brings the delay out of its
    // timed wait and into Paused.
    EXPECT_EQ(TaskState::Paused, machine.WaitUntilFinished()) << "the delay parks in its check point";
    Qyr::Clock::Advance(2s);   // the pause outlasts the delay
    EXPECT_FALSE(done);
    // The clock is not advanced again. The delay must see that its 1000 ms deadline passed during
    // the 2 s pause; if it waited afresh for the remainder, the join would hang.
    machine.Resume();
    body.join();
    EXPECT_TRUE(done);
}

TEST(TaskStateMachineDelay, AnAbortEndsItAtOnceEvenForTheLongestDelay)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    TaskStateMachine machine;
    machine.Start();
    std::atomic<bool> aborted{false};
    std::thread body([&] {
        try {
            // With a 64-bit count this is about 9.2e18 ms, a million times more than a nanosecond
            // count of the same width can hold.
            machine.InterruptableDelay(std::chrono::milliseconds::max());   // deadline clamped, no overflow
        } catch (const TaskAbortedException&) {
            aborted = true;
        }
    });
    WaitForPendingWait();
    // The clock stands still throughout this test, so the abort alone can end the delay.
    machine.RequestAbort();
    body.join();
    EXPECT_TRUE(aborted);
}

TEST(TaskStateMachineDelay, OutsideTheActiveStatesIsALogicError)
{
    // Idle has not started, Paused is held and Completed is over: in none of them is a task body
    // running that could delay.
    for (TaskState state : {TaskState::Idle, TaskState::Paused, TaskState::Completed}) {
        TaskStateMachine machine;
        for (Op op : PathTo(state))
            Apply(machine, op);
        try {
            machine.InterruptableDelay(1000ms);
            // Reached only if the delay returned normally, and names the state that let it
            // through.
            ADD_FAILURE() << ToString(state);
        } catch (const std::logic_error& e) {
            EXPECT_STREQ("Qyr::Prismo::Tasks::TaskStateMachine::InterruptableDelay: this function may only be called "
                         "while in the 'Running', 'Aborting' or 'Pausing' state.",
                         e.what());
        }
    }
}

TEST(TaskStateMachineSubscribers, MayCallTheMachineFromTheirOwnThread)
{
    TaskStateMachine machine;
    std::vector<TaskState> emitted;
    machine.ConnectStateChanged([&](TaskState s) {
        emitted.push_back(s);
        // The nested call emits Pausing, which fails this condition, so the recursion ends after
        // one level. Recording the state before the nested call keeps the list in order: Running,
        // then Pausing.
        if (s == TaskState::Running)
            machine.RequestPause();   // re-entrant state lock
    });
    // Start emits on this thread while holding the state lock, and the subscriber calls back on
    // the same thread. A lock that could not be taken twice would block here, and the join would
    // not return.
    std::thread host([&] { machine.Start(); });
    host.join();
    EXPECT_EQ((std::vector<TaskState>{TaskState::Running, TaskState::Pausing}), emitted);
    EXPECT_EQ(TaskState::Pausing, machine.GetState());
}

} // namespace TaskStateMachineTests

/*
 * Checks signals through their public calls, and the slot storage directly: call order, changes
 * made by slots while an emission runs, failures, connection handles, blockers, moves and threads.
 * Many tests connect slots that append a number to a log, emit, and compare the log with the
 * expected order. Slots often capture test locals by reference, so a local has to be declared
 * before the slot that uses it and outlive the emissions.
 */
#include <fastsignals/signal.h>

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using fastsignals::advanced_connection;
using fastsignals::advanced_connection_blocker;
using fastsignals::advanced_scoped_connection;
using fastsignals::connection;
using fastsignals::scoped_connection;
namespace fs = fastsignals;

namespace {

// A signal with a call log: slot n appends n when it runs.
struct Recorder
{
    fs::signal<void()> sig;
    std::vector<int> calls;

    connection Add(int n)
    {
        // The slot captures this, so a Recorder must stay at its address while its slots can run.
        return sig.connect([this, n] { calls.push_back(n); });
    }
};

} // namespace

TEST(SignalEmission, CallsSlotsInConnectionOrderAndNothingWithoutSlots)
{
    Recorder r;
    r.sig();
    EXPECT_TRUE(r.calls.empty());
    r.Add(1);
    r.Add(2);
    r.Add(3);
    r.sig();
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2, 3}));
}

TEST(SignalEmission, PassesArgumentsByReference)
{
    fs::signal<void(const std::any&)> sig;
    const std::any* seen = nullptr;
    sig.connect([&](const std::any& a) { seen = &a; });
    std::any value = 42;
    sig(value);
    // Comparing addresses rather than values shows that no copy was made on the way: a copied any
    // would also hold 42.
    EXPECT_EQ(seen, &value);
}

TEST(SignalStorage, IdsStartAtOneAndAreNeverReused)
{
    fastsignals::detail::signal_impl impl;
    EXPECT_EQ(impl.add({}), 1u);
    EXPECT_EQ(impl.add({}), 2u);
    impl.remove(2);
    // Removing the highest id does not give it back: the live ids are now 1 and 3.
    EXPECT_EQ(impl.add({}), 3u);
    // Id 0 makes the search stop at slot 1, which does not match, and 99 makes it run off the end;
    // remove returns early in both cases.
    impl.remove(0);    // unknown ids change nothing
    impl.remove(99);
    EXPECT_EQ(impl.count(), 2u);
}

TEST(SignalStorage, CopySlotAfterWalksInIdOrderAndStopsWhenTheRestIsGone)
{
    fastsignals::detail::signal_impl impl;
    std::vector<int> calls;
    for (int i = 1; i <= 3; ++i)
    {
        fastsignals::function<void()> fn([&calls, i] { calls.push_back(i); });
        impl.add(std::move(fn.packed()));
    }
    fastsignals::detail::packed_function slot;
    std::size_t index = 0;
    std::uint64_t next = 1;
    // Copies slot 1 and leaves index at 1 and next at 2.
    ASSERT_TRUE(impl.copy_slot_after(slot, index, next));
    slot.get<void()>()();
    impl.remove(2);
    impl.remove(3);   // everything after the current position is gone
    // Index 1 is now past the one-element list. Ids up to 3 were issued, so next = 2 passes the
    // early test and it is the binary search that finds nothing left.
    EXPECT_FALSE(impl.copy_slot_after(slot, index, next));
    EXPECT_TRUE(slot.empty());   // the previous copy was released
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(SignalDuringEmission, ConnectedSlotRunsLaterInSameEmission)
{
    Recorder r;
    r.sig.connect([&] {
        r.calls.push_back(1);
        // The new slot gets the highest id and so lands behind slot 2, where the running emission
        // still reaches it.
        if (r.calls.size() == 1)
            r.Add(9);
    });
    r.Add(2);
    r.sig();
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2, 9}));
}

TEST(SignalDuringEmission, DisconnectingLaterSlotSkipsItEarlierOneHasNoEffect)
{
    Recorder r;
    connection first = r.Add(1);
    // Declared ahead of the slot that captures it, but assigned only later, because slot 3 has to
    // be connected after the slot that removes it.
    connection third;
    r.sig.connect([&] {
        r.calls.push_back(2);
        // Slot 1 has already run, but removing it shifts the later slots down one position; slot 4
        // must not be skipped for that.
        first.disconnect();
        third.disconnect();
    });
    third = r.Add(3);
    r.Add(4);
    r.sig();
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2, 4}));
}

TEST(SignalDuringEmission, SelfDisconnectCompletesAndLaterSlotsRun)
{
    Recorder r;
    // The id is known only after connect returns, so the slot captures a shared connection that is
    // filled in afterwards. The connection refers to the storage weakly, so this makes no
    // ownership cycle.
    auto self = std::make_shared<connection>();
    *self = r.sig.connect([&, self] {
        self->disconnect();
        r.calls.push_back(1);   // still runs on the emitter's own copy
    });
    r.Add(2);
    r.sig();
    r.sig();
    // The first emission logs 1 and 2, the second only 2.
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2, 2}));
}

// The last slots disappear while the emission runs: the lookup must find "no slot left"
// instead of reading past the end of the list.
TEST(SignalDuringEmission, DisconnectingAllRemainingSlotsEndsEmission)
{
    Recorder r;
    connection b, c;
    r.sig.connect([&] {
        r.calls.push_back(1);
        b.disconnect();
        c.disconnect();
    });
    b = r.Add(2);
    c = r.Add(3);
    r.sig();
    EXPECT_EQ(r.calls, (std::vector<int>{1}));
    EXPECT_EQ(r.sig.num_slots(), 1u);
}

// Emission copies several slots at a time; changes made by a slot must still be seen by the
// slots after it, inside and across those groups.
TEST(SignalDuringEmission, ChangesReachLaterSlotsInLongLists)
{
    struct Row
    {
        const char* name;
        int actor;        // the slot that acts
        int target;       // the slot it disconnects, or -1 to connect a new slot (number 100)
    };
    // A batch holds eight slots, so the twenty are copied as 0-7, 8-15 and 16-19; the row names
    // refer to these groups. In the first two rows the target has already been copied when it is
    // disconnected, and must be skipped all the same.
    const Row rows[] = {
        {"disconnect next in same group", 2, 3},
        {"disconnect last of first group", 0, 7},
        {"disconnect first of next group", 6, 8},
        {"disconnect far ahead", 1, 18},
        {"connect while groups remain", 3, -1},
        {"connect from the last slot", 19, -1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Recorder r;
        // Sized up front, since the slots index into it by reference. The handles are plain
        // connections, so their destruction removes no slot.
        std::vector<connection> conns(20);
        for (int i = 0; i < 20; ++i)
        {
            conns[i] = r.sig.connect([&, i] {
                r.calls.push_back(i);
                // A correct run logs at most 21 calls; the limit keeps an emission that repeats
                // itself from connecting ever more slots.
                if (i != row.actor || r.calls.size() > 30)
                    return;
                if (row.target >= 0)
                    conns[row.target].disconnect();
                else
                    r.Add(100);
            });
        }
        r.sig();
        std::vector<int> expected;
        // A target of -1 matches no slot, so the connecting rows expect all twenty, followed by
        // 100.
        for (int i = 0; i < 20; ++i)
            if (i != row.target)
                expected.push_back(i);
        if (row.target < 0)
            expected.push_back(100);
        EXPECT_EQ(r.calls, expected);
    }
}

TEST(SignalDuringEmission, NestedEmissionCallsEverySlotThenOuterContinues)
{
    Recorder r;
    int depth = 0;
    r.sig.connect([&] {
        r.calls.push_back(1);
        // Only the first run emits again. The outer emission logs 1, the nested one 1 and 2, and
        // then the outer one goes on with 2.
        if (depth++ == 0)
            r.sig();
    });
    r.Add(2);
    r.sig();
    EXPECT_EQ(r.calls, (std::vector<int>{1, 1, 2, 2}));
}

TEST(SignalDuringEmission, DestroyingTheSignalOwnerKeepsEmissionRunning)
{
    auto owner = std::make_unique<fs::signal<void()>>();
    std::vector<int> calls;
    owner->connect([&] {
        calls.push_back(1);
        // Destroys the signal whose call operator is still running, so the emission must reach
        // slot 2 without the signal object.
        owner.reset();
    });
    owner->connect([&] { calls.push_back(2); });
    (*owner)();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(owner, nullptr);
}

TEST(SignalFailures, EmptySlotThrowsAndStopsEmissionLeavingListIntact)
{
    Recorder r;
    r.Add(1);
    // An empty function is accepted and counted as a slot; it throws only when the emission
    // reaches it, which keeps slot 3 from running.
    r.sig.connect(fastsignals::function<void()>{});
    r.Add(3);
    EXPECT_THROW(r.sig(), std::bad_function_call);
    EXPECT_EQ(r.calls, (std::vector<int>{1}));
    EXPECT_EQ(r.sig.num_slots(), 3u);
}

// The check needs a second thread: the lock is recursive, so the emitting thread could connect
// again even if it still held it.
TEST(SignalFailures, ThrowingSlotPropagatesAndReleasesTheLock)
{
    Recorder r;
    r.sig.connect([] { throw std::runtime_error("slot failed"); });
    r.Add(2);
    EXPECT_THROW(r.sig(), std::runtime_error);
    EXPECT_TRUE(r.calls.empty());
    // The lock is free again: another thread can connect.
    std::thread([&] { r.Add(3); }).join();
    EXPECT_EQ(r.sig.num_slots(), 3u);
}

TEST(Connections, DisconnectTwiceOrAfterSignalGoneDoesNothing)
{
    connection c;
    {
        fs::signal<void()> sig;
        c = sig.connect([] {});
        EXPECT_TRUE(c.connected());
    }
    // The handle still has its id here, but the storage went with the signal and the weak pointer
    // no longer locks.
    EXPECT_FALSE(c.connected());
    c.disconnect();
    c.disconnect();
    EXPECT_FALSE(c.connected());
}

TEST(Connections, CopiesNameTheSameSlot)
{
    Recorder r;
    connection a = r.Add(1);
    connection b = a;
    b.disconnect();
    // Disconnecting b clears only b's own id; a still has one, and reports false because the
    // storage no longer contains it.
    EXPECT_FALSE(a.connected());
    a.disconnect();
    r.sig();
    EXPECT_TRUE(r.calls.empty());
}

TEST(Connections, PlainConnectionDestroyedLeavesSlotConnected)
{
    Recorder r;
    {
        connection c = r.Add(1);
    }
    r.sig();
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(Connections, ScopedConnectionDisconnectsOnDestructionAndReplacement)
{
    Recorder r;
    {
        scoped_connection s(r.Add(1));
        // Slot 2 is connected before the assignment removes slot 1. The temporary is left without
        // a slot, so its destructor does not take slot 2 away.
        s = scoped_connection(r.Add(2));   // slot 1 goes
        r.sig();
    }
    r.sig();   // slot 2 went with the holder
    EXPECT_EQ(r.calls, (std::vector<int>{2}));
}

TEST(Connections, AdvancedScopedMoveAssignDisconnectsPreviousSlot)
{
    fs::signal<void()> sig;
    std::vector<int> calls;
    advanced_scoped_connection held(sig.connect_advanced([&] { calls.push_back(1); }));
    held = advanced_scoped_connection(sig.connect_advanced([&] { calls.push_back(2); }));
    sig();
    // If the assignment only replaced the handle, slot 1 would stay connected and the log would be
    // 1, 2.
    EXPECT_EQ(calls, (std::vector<int>{2}));
    EXPECT_EQ(sig.num_slots(), 1u);
}

TEST(Blockers, NestAndCountOncePerBlocker)
{
    fs::signal<void()> sig;
    int calls = 0;
    advanced_connection conn = sig.connect_advanced([&] { ++calls; });
    {
        advanced_connection_blocker first(conn);
        first.block();   // a second block on one blocker counts once
        {
            advanced_connection_blocker second(conn);
            sig();
        }
        // The second blocker has released its block on destruction, but the first one still holds
        // its own.
        sig();
        first.unblock();
        sig();
        first.block();
        sig();
    }
    sig();
    // The slot runs in two of the five emissions: after first.unblock(), and after the scope has
    // destroyed the first blocker.
    EXPECT_EQ(calls, 2);
}

TEST(Blockers, DestroyedHandleLeavesSlotConnectedAndUnblockable)
{
    fs::signal<void()> sig;
    int calls = 0;
    std::unique_ptr<advanced_connection_blocker> blocker;
    {
        advanced_connection conn = sig.connect_advanced([&] { ++calls; });
        blocker = std::make_unique<advanced_connection_blocker>(conn, false);
    }
    // The blocker refers to the block state only weakly, and that state is expected to be gone
    // with conn, so the slot still runs.
    blocker->block();
    sig();
    EXPECT_EQ(calls, 1);
}

namespace {

// A callable that disconnects another slot of the same signal when its last copy dies.
struct DisconnectOnDestroy
{
    std::shared_ptr<connection> victim;
    std::vector<int>* calls;
    void operator()() const { calls->push_back(1); }
    ~DisconnectOnDestroy()
    {
        // Temporaries and the emitter's copies die here too, but they see a count above 1 and do
        // nothing; only the last owner disconnects.
        if (victim && victim.use_count() == 1)
            victim->disconnect();
    }
};

} // namespace

// Callables are destroyed outside the storage's lock, so a destructor that disconnects from
// the same signal leaves a consistent list.
TEST(SignalStorage, CallableDestructorMayDisconnectFromSameSignal)
{
    Recorder r;
    // The test keeps its own reference until both slots are connected, so that temporaries
    // destroyed during connect cannot trigger the disconnect.
    auto victim = std::make_shared<connection>();
    connection a = r.sig.connect(DisconnectOnDestroy{victim, &r.calls});
    *victim = r.Add(2);
    r.Add(3);
    victim.reset();   // the slot's callable now holds the only reference
    r.sig();
    a.disconnect();   // destroys the callable, which disconnects slot 2
    r.sig();
    // The first emission logs 1, 2, 3 and the second only 3.
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2, 3, 3}));
    EXPECT_EQ(r.sig.num_slots(), 1u);
}

TEST(SignalMove, MovingTheSignalMovesItsSlots)
{
    fs::signal<void()> a;
    int calls = 0;
    connection c = a.connect([&] { ++calls; });
    fs::signal<void()> b = std::move(a);
    b();
    a();   // the moved-from signal is empty but usable
    a.connect([&] { calls += 10; });
    a();
    // The connection refers to the storage, not to the signal object, so this removes the slot
    // that now belongs to b.
    c.disconnect();
    b();
    // One call through b gives 1 and the new slot of a adds 10; the final b() has no slot to run.
    EXPECT_EQ(calls, 11);
}

TEST(SignalThreads, ConnectDisconnectAndEmitFromManyThreads)
{
    fs::signal<void(int)> sig;
    std::atomic<long> total{0};
    std::atomic<bool> stop{false};
    sig.connect([&](int v) { total += v; });

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop)
            {
                // Adding 0 * v runs real work in the short-lived slots without changing the total,
                // however often they happen to be called.
                scoped_connection c(sig.connect([&](int v) { total += 0 * v; }));
                std::this_thread::yield();
            }
        });
    std::vector<std::thread> emitters;
    for (int t = 0; t < 3; ++t)
        emitters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                sig(1);
        });
    // The emitters finish while the other threads are still connecting and disconnecting; stopping
    // those first would take away the overlap under test.
    for (auto& e : emitters)
        e.join();
    stop = true;
    for (auto& t : threads)
        t.join();
    // Three emitters times 2000 emissions, each adding 1 through the permanent slot.
    EXPECT_EQ(total.load(), 6000);
    EXPECT_EQ(sig.num_slots(), 1u);
}

TEST(SignalThreads, BlockersOnOtherThreadsNestWithEmissions)
{
    fs::signal<void()> sig;
    std::atomic<int> calls{0};
    advanced_connection conn = sig.connect_advanced([&] { ++calls; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> blockers;
    for (int t = 0; t < 3; ++t)
        blockers.emplace_back([&] {
            // Starts unblocked. Each thread has a blocker of its own, so up to three blocks can be
            // in force at once.
            advanced_connection_blocker blocker(conn, false);
            while (!stop)
            {
                blocker.block();
                std::this_thread::yield();
                blocker.unblock();
            }
        });
    for (int i = 0; i < 5000; ++i)
        sig();
    stop = true;
    for (auto& t : blockers)
        t.join();
    // How many of the 5000 emissions found the slot unblocked depends on timing, so only the step
    // made by one more emission is checked.
    const int before = calls.load();
    sig();   // every blocker has unblocked: the slot runs again
    EXPECT_EQ(calls.load(), before + 1);
}

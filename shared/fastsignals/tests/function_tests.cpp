/*
 * Checks where a function keeps its callable and what copying, moving and assigning do to it. The
 * storage kind is read from is_inline(), and the callables cover small, small with a throwing
 * move, and large. Ownership is checked through shared_ptr use counts, which would show a leaked
 * or lost callable.
 */
#include <fastsignals/function.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

using fastsignals::function;

namespace {

struct Bytes40
{
    std::array<char, 40> data{};
    void operator()() const {}
};

// 40 bytes of captures like Bytes40, but a const string: moving it copies, which may throw.
struct Bytes40ThrowingMove
{
    const std::string text = "x";
    void* extra = nullptr;
    void operator()() const {}
};
// Pins the size to that of Bytes40, so size cannot be what sends this type to the heap.
static_assert(sizeof(Bytes40ThrowingMove) == 40);

struct Bytes64
{
    std::array<char, 64> data{};
    void operator()() const {}
};

} // namespace

TEST(FunctionStorage, SmallCallablesInlineLargeOrThrowingOnHeap)
{
    EXPECT_TRUE(function<void()>(Bytes40{}).packed().is_inline());
    EXPECT_FALSE(function<void()>(Bytes40ThrowingMove{}).packed().is_inline());
    EXPECT_FALSE(function<void()>(Bytes64{}).packed().is_inline());
    auto shared = std::make_shared<int>(1);
    // A shared_ptr capture needs a real destructor, yet it moves without throwing and so stays
    // inline.
    EXPECT_TRUE(function<void()>([shared] {}).packed().is_inline());
}

TEST(FunctionCalls, EmptyThrowsAndCopiesKeepTheirOwnCallable)
{
    function<void(int&)> empty;
    int v = 0;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(v), std::bad_function_call);

    function<void(int&)> add([](int& x) { x += 1; });
    function<void(int&)> copy = add;
    function<void(int&)> moved = std::move(add);
    EXPECT_FALSE(add);
    // Two separate callables add 1 each to v, 0 + 1 + 1, although add itself is empty by now.
    copy(v);
    moved(v);
    EXPECT_EQ(v, 2);
}

// Copy assignment between every mix of inline and heap callables keeps one live copy of each
// and frees the old one (counted through shared_ptr owners).
TEST(FunctionCalls, CopyAssignmentAcrossStorageKinds)
{
    struct Row
    {
        const char* name;
        bool targetHeap;
        bool sourceHeap;
    };
    const Row rows[] = {
        {"inline<-inline", false, false},
        {"inline<-heap", false, true},
        {"heap<-inline", true, false},
        {"heap<-heap", true, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto oldOwner = std::make_shared<int>(1);
        auto newOwner = std::make_shared<int>(2);
        auto make = [](std::shared_ptr<int> p, bool heap) -> function<int()> {
            // The 64 bytes of padding push the lambda out of the inline buffer.
            if (heap)
                return [p, pad = std::array<char, 64>{}] { return *p; };
            return [p] { return *p; };
        };
        function<int()> target = make(oldOwner, row.targetHeap);
        const function<int()> source = make(newOwner, row.sourceHeap);
        EXPECT_EQ(target.packed().is_inline(), !row.targetHeap);
        target = source;
        EXPECT_EQ(target(), 2);
        EXPECT_EQ(source(), 2);
        // Only the local oldOwner is left once target's former callable is destroyed; the new
        // value has three owners: newOwner and the captures in source and target.
        EXPECT_EQ(oldOwner.use_count(), 1);
        EXPECT_EQ(newOwner.use_count(), 3);
        target = target;   // self-assignment changes nothing
        EXPECT_EQ(target(), 2);
    }
}

// The small objects' memory: a block freed on a thread serves that thread's next object of the
// same size, blocks cross threads safely, and a thread's kept blocks go when it ends.
#include "../src/StandInControls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace CachedAllocationTests {

using QyrComTypesLib::Detail::CachedAllocation;

struct Small : CachedAllocation {
    char bytes[40];
};
struct Other : CachedAllocation {
    char bytes[56];
};
struct Large : CachedAllocation {
    char bytes[4096];
};

TEST(CachedAllocation, BlocksServeTheNextObjectOfTheirSizeAndCrossThreads)
{
    std::thread([] {
        auto* first = new Small;
        void* where = first;
        delete first;
        auto* other = new Other;   // another size: not the freed block
        EXPECT_NE(static_cast<void*>(other), where);
        // The heap never sees the block: what it hands out now is another one.
        void* plain = ::operator new(sizeof(Small));
        EXPECT_NE(plain, where);
        auto* again = new Small;
        EXPECT_EQ(static_cast<void*>(again), where);
        ::operator delete(plain);
        std::memset(again->bytes, 0x5A, sizeof again->bytes);
        delete again;
        delete other;
        auto* quiet = new (std::nothrow) Small;
        ASSERT_NE(quiet, nullptr);
        delete quiet;
        auto* large = new Large;   // beyond the kept sizes: the heap's own
        std::memset(large->bytes, 1, sizeof large->bytes);
        delete large;
    }).join();

    // Made on one thread, freed on another (more than it keeps), which then ends: every block
    // goes back to the heap once (the sanitizer builds see a double or a lost one).
    std::vector<Small*> made;
    for (int i = 0; i < 100; ++i)
        made.push_back(new Small);
    std::thread([&made] {
        for (Small* object : made)
            delete object;
    }).join();
}

} // namespace CachedAllocationTests

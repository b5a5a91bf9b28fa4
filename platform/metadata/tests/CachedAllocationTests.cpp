// The stand-in objects' memory: a block freed on a thread serves that thread's next object of the
// same size class, blocks cross threads safely, and a thread's kept blocks go when it ends.
#include "../src/StandInControls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace CachedAllocationTests {

using QyrComTypesLib::Detail::CachedAllocation;

struct Small : CachedAllocation {
    char bytes[40];
};
struct Other : CachedAllocation {
    char bytes[56];
};
struct Wider : CachedAllocation {   // the same 16-byte class as Small
    char bytes[48];
};
struct Large : CachedAllocation {
    char bytes[5768];
};
struct Huge : CachedAllocation {
    char bytes[16384];
};
// Objects of many sizes at once, as a record's sections and items.
template <std::size_t N>
struct Sized : CachedAllocation {
    char bytes[N];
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
        // A block serves any object of its size class, so it is as large as the class's largest.
        auto* small = new Small;
        void* at = small;
        delete small;
        auto* wider = new Wider;
        EXPECT_EQ(static_cast<void*>(wider), at);
        std::memset(wider->bytes, 0x33, sizeof wider->bytes);   // the sanitizer builds see a short block
        delete wider;
        auto* quiet = new (std::nothrow) Small;
        ASSERT_NE(quiet, nullptr);
        delete quiet;
        auto* huge = new Huge;   // beyond the kept sizes: the heap's own
        std::memset(huge->bytes, 1, sizeof huge->bytes);
        delete huge;
    }).join();

    // A thread's next objects of each of many sizes, small and large, take the blocks its last
    // ones of those sizes left.
    std::thread([] {
        std::vector<void*> freed;
        const auto makeAndDrop = [&freed]<std::size_t... N>(std::index_sequence<N...>) {
            (([&freed] {
                 auto* object = new Sized<24 + 16 * N>;
                 freed.push_back(object);
                 delete object;
                 auto* large = new Sized<1032 + 256 * N>;
                 freed.push_back(large);
                 delete large;
             }()),
             ...);
        };
        makeAndDrop(std::make_index_sequence<20>{});
        std::vector<void*> again;
        const auto makeAgain = [&again]<std::size_t... N>(std::index_sequence<N...>) {
            (([&again] {
                 again.push_back(new Sized<24 + 16 * N>);
                 again.push_back(new Sized<1032 + 256 * N>);
             }()),
             ...);
        };
        makeAgain(std::make_index_sequence<20>{});
        EXPECT_EQ(again, freed);
        const auto dropAgain = [&again]<std::size_t... N>(std::index_sequence<N...>) {
            std::size_t i = 0;
            ((delete static_cast<Sized<24 + 16 * N>*>(again[i++]), delete static_cast<Sized<1032 + 256 * N>*>(again[i++])), ...);
        };
        dropAgain(std::make_index_sequence<20>{});
        auto* large = new Large;   // a section's size: kept as well
        void* where = large;
        delete large;
        void* plain = ::operator new(sizeof(Large));
        EXPECT_NE(plain, where);
        auto* largeAgain = new Large;
        EXPECT_EQ(static_cast<void*>(largeAgain), where);
        ::operator delete(plain);
        delete largeAgain;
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

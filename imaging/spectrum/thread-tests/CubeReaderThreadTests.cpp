// Pooled readers of one compressed image on several threads at once, each with its own pool,
// racing to write the cache back; run under ThreadSanitizer (label tsan).

#include "spectrum/CompressedSpectrumImage.h"
#include "spectrum/SpectrumEncoding.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace CubeReaderThreadTests {

using namespace Qyr::Imaging::Spectrum;

// Lets several threads use one CompressedSpectrumImage at once and checks that what they read is
// whole and correct. Values and Values32 flatten a slice into a vector in row, column, bin order,
// so slices can be compared or summed. The first test has readers only, starting on an image with
// a dirty cache; the second sets one writer against three readers. Threads record results in a
// slot of their own, and these are checked after all have been joined.
std::vector<double> Values(const dynamic_spectrum_image_ref& ref)
{
    std::vector<double> out;
    const auto d = ref.get_spectrum_image_data<std::uint16_t>();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int b = 0; b < d.bin_count; ++b)
                out.push_back(d.at(x, y, b));
    return out;
}
// The same for 32-bit counts; a double holds each of them exactly.
std::vector<double> Values32(const dynamic_spectrum_image_ref& ref)
{
    std::vector<double> out;
    const auto d = ref.get_spectrum_image_data<std::uint32_t>();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int b = 0; b < d.bin_count; ++b)
                out.push_back(d.at(x, y, b));
    return out;
}

TEST(CompressedCubeThreads, PooledReadersRunTogether)
{
    Qyr::Imaging::Thread::SingleThreadedPool single;
    auto image = std::make_unique<CompressedSpectrumImage>(single, UInt16, 50, Qyr::Imaging::size_2d<int>{32, 24}, spectrum_info{}, nullptr);
    std::vector<Event> events;
    // The three remainders repeat together after 2400 events, so 5000 events fill 2400 cells: the
    // first 200 hold 3 counts and the others 2.
    for (std::uint16_t i = 0; i < 5000; ++i)
        events.push_back({static_cast<std::uint16_t>(i % 32), static_cast<std::uint16_t>(i % 24), static_cast<std::uint16_t>(i % 50)});
    image->AddEvents(events.data(), events.size());
    // Read before any other thread exists, as the reference. The add and remove that follow cancel
    // out, so it stays valid.
    const auto expected = Values(image->GetSlice({0, 0, 32, 24}, {0, 50}, nullptr));
    image->AddEvents(events.data(), 1);   // leaves the cache dirty, so the readers race to flush
    image->RemoveEvents(events.data(), 1);
    Qyr::Imaging::Thread::MultiThreadedPool pool(4);
    std::vector<std::thread> readers;
    // Elements of int are separate memory locations, so each thread can write its own without a
    // lock; a vector of bool packs its elements together, and the writes would race.
    std::vector<int> equal(4, 0);
    // The index is captured by value because the loop changes it while threads are running; the
    // rest is captured by reference and must outlive the joins.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            Qyr::Imaging::Thread::MultiThreadedPool own(2);
            equal[t] = Values(image->GetSlice(own, {0, 0, 32, 24}, {0, 50}, nullptr)) == expected;
        });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(equal, std::vector<int>(4, 1));
    // One more read after the race shows that the flush left the stored data intact.
    EXPECT_EQ(Values(image->GetSlice(pool, {0, 0, 32, 24}, {0, 50}, nullptr)), expected);
}

TEST(CompressedCubeThreads, WritersAreExclusive)
{
    // Each AddEvents call adds 100 counts; a reader must never see part of a call.
    Qyr::Imaging::Thread::SingleThreadedPool single;
    CompressedSpectrumImage image(single, UInt32, 16, Qyr::Imaging::size_2d<int>{8, 60}, spectrum_info{}, nullptr);
    std::vector<Event> batch;
    // The 100 events fall in 100 different cells spread over all 60 rows, so a read that overlaps
    // a call would be likely to catch only some of them.
    for (std::uint16_t i = 0; i < 100; ++i)
        batch.push_back({static_cast<std::uint16_t>(i % 8), static_cast<std::uint16_t>(i % 60), static_cast<std::uint16_t>(i % 16)});
    std::vector<int> torn(3, 0);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int k = 0; k < 40; ++k)
            image.AddEvents(batch.data(), batch.size());
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            Qyr::Imaging::Thread::MultiThreadedPool pool(2);
            for (int k = 0; k < 20; ++k) {
                double total = 0;
                for (double v : Values32(image.GetSlice(pool, {0, 0, 8, 60}, {0, 16}, nullptr)))
                    total += v;
                // Whole calls give totals of 0, 100, 200 up to 4000. A total such as 137 leaves a
                // remainder and is counted as a torn read; how many calls a reader has seen does
                // not matter.
                torn[t] += static_cast<long long>(total) % 100 != 0;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(torn, std::vector<int>(3, 0));
}

} // namespace CubeReaderThreadTests

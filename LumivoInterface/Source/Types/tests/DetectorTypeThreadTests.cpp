#include "Types/DetectorType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qyr::Oskel::Types::DetectorType;

// Lookups and on-demand creation from several threads: every thread asking for one virtual
// detector gets the one entry, and the built-in entries stay readable meanwhile.
TEST(DetectorTypeThreads, FromNameFromSeveralThreads)
{
    constexpr int threadCount = 6;
    constexpr int numbers = 40;
    std::vector<std::vector<const DetectorType*>> results(threadCount, std::vector<const DetectorType*>(numbers));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &results, &failures] {
            for (int n = 0; n < numbers; ++n) {
                results[t][n] = DetectorType::FromName("VD-" + std::to_string(1000 + n));
                if (DetectorType::FromName("HAADF")->GetName() != "HAADF")
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (int n = 0; n < numbers; ++n) {
        for (int t = 1; t < threadCount; ++t)
            EXPECT_EQ(results[t][n], results[0][n]) << n;
        EXPECT_EQ(results[0][n]->GetName(), "VD-" + std::to_string(1000 + n));
    }
}

} // namespace

// What the STEM features ask of the host's acquisition: the start notification (once, on the
// starting thread), the has-started query and the drift results handed to CompensateDrift, over
// the simulated acquisitions.
#include "HostSimulation/SimulatedAcquisitions.h"
#include "stemdpc/StemDpcTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace SimulatedStemAcquisitionTests {

namespace Sim = Qyr::Platform::HostSimulation;
namespace Types = Qyr::Oskel::Types;
using Qyr::Oskel::DataProcessing::DriftMeasureResult;

using StemDpcTestSupport::Named;

// A block holds as many lines as the scan is high, so the 16 by 16 frame comes in one piece.
PipelineStandIn::SimulationSettings SmallScan()
{
    PipelineStandIn::SimulationSettings settings;
    settings.width = 16;
    settings.height = 16;
    settings.linesPerBlock = 16;
    return settings;
}

// Two acquisitions and an explicit Start must give a single notification between them, since only
// the first call changes the state.
TEST(SimulatedStemAcquisition, StartsOnceAndTellsItsSubscribers)
{
    Sim::SimulatedStemAcquisition acquisition({Named("HAADF")}, SmallScan());
    int started = 0;
    bool startedWhenTold = false;
    fastsignals::scoped_connection connection = acquisition.ConnectStarted([&] {
        ++started;
        // Sampled inside the callback: HasStarted must already be true when subscribers are told,
        // or one that asks back would get the old answer.
        startedWhenTold = acquisition.HasStarted();
    });
    EXPECT_FALSE(acquisition.HasStarted());

    acquisition.Acquire(1);
    acquisition.Acquire(1);
    acquisition.Start();

    EXPECT_TRUE(acquisition.HasStarted());
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(startedWhenTold);

    // A disconnected subscriber is not called by a later acquisition.
    Sim::SimulatedStemAcquisition second({Named("HAADF")}, SmallScan());
    int secondStarted = 0;
    {
        // The connection ends with this block, before Start is called, so the counter must stay at
        // 0.
        fastsignals::scoped_connection scoped = second.ConnectStarted([&] { ++secondStarted; });
    }
    second.Start();
    EXPECT_EQ(secondStarted, 0);
}

// Four threads deliver 50 results each, 200 in all, and none may be lost. The order between
// threads is left open; only the order within a thread is checked.
TEST(SimulatedStemAcquisition, RecordsEveryDriftInOrderFromManyThreads)
{
    Sim::SimulatedStemAcquisition acquisition({Named("HAADF")}, SmallScan());
    constexpr int perThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&acquisition, t] {
            for (int i = 0; i < perThread; ++i) {
                DriftMeasureResult drift;
                // The shifts carry the thread and the step, so that each recorded result can be
                // traced back to its sender.
                drift.shiftX = static_cast<float>(t);
                drift.shiftY = static_cast<float>(i);
                drift.frameNumber = i;
                acquisition.CompensateDrift(drift);
            }
        });
    for (auto& thread : threads)
        thread.join();

    const auto drifts = acquisition.Drifts();
    ASSERT_EQ(drifts.size(), 4u * perThread);
    // Each thread's results keep their order.
    std::vector<int> next(4, 0);
    // next[t] is the frame expected from thread t. If thread 2 has delivered frames 0 and 1, its
    // next entry must be 2, whatever other threads recorded in between.
    for (const auto& drift : drifts) {
        const int t = static_cast<int>(drift.shiftX);
        EXPECT_EQ(drift.frameNumber, next[t]++);
        EXPECT_EQ(drift.shiftY, static_cast<float>(drift.frameNumber));
    }
}

// A refused drift must not count as a start, which is why HasStarted is checked between the
// refusal and the first Acquire.
TEST(SimulatedCameraAcquisition, RefusesDriftAndStartsWithTheCamera)
{
    Sim::SimulatedCameraAcquisition camera(Named("HAADF"), SmallScan(), Types::CameraPreset{}, 0);
    int started = 0;
    fastsignals::scoped_connection connection = camera.ConnectStarted([&] { ++started; });
    EXPECT_THROW(camera.CompensateDrift(DriftMeasureResult{}), std::logic_error);
    EXPECT_FALSE(camera.HasStarted());
    camera.Acquire(1);
    EXPECT_TRUE(camera.HasStarted());
    EXPECT_EQ(started, 1);
}

} // namespace SimulatedStemAcquisitionTests

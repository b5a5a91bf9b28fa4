// The frame integration operation asks for the next input frame once the one before it is
// measured, so that a frame's integration and storage run beside the next frame's measure: while
// the output's store of a result is held, the next input frame is read; every input frame is read
// once, in order, and the integral is the specimen.
#include "ImageTestSupport.h"
#include "TestExperiment.h"

#include "Image/Image.h"
#include "Operations/FrameIntegrationOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"

#include "ComErrors/ComHelpers.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace FrameIntegrationOverlapTests {

using namespace Qyr::Oskel::DataModel;
namespace Threading = Qyr::Oskel::Threading;
namespace Filters = Qyr::Oskel::Filters;

using ImageTestSupport::Floats;
using ImageTestSupport::FloatImage;
using ImageTestSupport::ReadFloats;
using ImageTestSupport::Specimen;
using ImageTestSupport::WaitFor;

constexpr LONG kSize = 64;
constexpr int kFrames = 6;

double DriftX(int i) { return 0.75 * i; }
double DriftY(int i) { return 1.25 * i; }

// A container in memory that tells which frames were read (in order), and whose appends wait,
// where asked, until a given frame has been read (or a deadline passed).
class WatchedFrames final : public Filters::IImageData {
public:
    Qyr::Imaging::size_2d<int> GetImageSize() const override { return m_frames.GetImageSize(); }
    unsigned int GetFrameCount() const override { return m_frames.GetFrameCount(); }
    std::chrono::milliseconds GetFrameTimestamp(unsigned int frame) const override { return m_frames.GetFrameTimestamp(frame); }
    unsigned int GetFrameNumberFromTimestamp(std::chrono::milliseconds timestamp) const override
    {
        return m_frames.GetFrameNumberFromTimestamp(timestamp);
    }
    bool SupportsFrameLookupByTimestamp() const override { return m_frames.SupportsFrameLookupByTimestamp(); }
    Qyr::MetadataLib::Metadata GetMetadata(unsigned int frame) const override { return m_frames.GetMetadata(frame); }
    unsigned int AppendFrame(const Filters::ImageFrame& frame) override
    {
        if (m_holdFirstAppendFor && m_appends++ == 0)
            m_heldAppendSawRead = m_holdFirstAppendFor->WaitRead(m_holdUntilRead, std::chrono::seconds(10));
        const unsigned int number = m_frames.AppendFrame(frame);
        FireImageAppended(number);
        return number;
    }
    Filters::ImageFrame GetFrame(unsigned int frame) const override
    {
        {
            std::lock_guard lock(m_mutex);
            m_read.push_back(frame);
        }
        m_readChanged.notify_all();
        return m_frames.GetFrame(frame);
    }
    void ReplaceFrame(unsigned int frame, const Filters::ImageFrame& replacement) override { m_frames.ReplaceFrame(frame, replacement); }

    void Append(Pixelbank::IRawImage2* image, std::chrono::milliseconds timestamp)
    {
        AppendFrame(Filters::ImageFrame{image, nullptr, timestamp});
    }
    std::vector<unsigned int> Read() const
    {
        std::lock_guard lock(m_mutex);
        return m_read;
    }
    bool WaitRead(unsigned int frame, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_readChanged.wait_for(lock, limit, [&] { return std::find(m_read.begin(), m_read.end(), frame) != m_read.end(); });
    }
    // The first append waits until `frame` of `watched` is read.
    void HoldFirstAppendUntil(const WatchedFrames& watched, unsigned int frame)
    {
        m_holdFirstAppendFor = &watched;
        m_holdUntilRead = frame;
    }
    bool HeldAppendSawRead() const { return m_heldAppendSawRead.load(); }

private:
    Filters::MemoryImageData m_frames;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_readChanged;
    mutable std::vector<unsigned int> m_read;
    const WatchedFrames* m_holdFirstAppendFor = nullptr;
    unsigned int m_holdUntilRead = 0;
    std::atomic<int> m_appends{0};
    std::atomic<bool> m_heldAppendSawRead{false};
};

// A root operation publishing a stored image as its image-series output.
class StoredSeries : public InputOperation
{
public:
    StoredSeries(Experiment& experiment, Threading::BackgroundWorker&, Image* image) : InputOperation(experiment), series(*this, image) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ImageSeriesOutput series;
};

TEST(FrameIntegrationOverlap, TheNextFrameIsReadWhileAResultIsStoredEachFrameOnceInOrder)
{
    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    const Specimen specimen{kSize, 5};
    WatchedFrames input, output;
    for (int i = 0; i < kFrames; ++i)
        input.Append(FloatImage(kSize, kSize, [&](LONG x, LONG y) { return specimen(x - DriftX(i), y - DriftY(i)); }),
                     std::chrono::milliseconds(10 * (i + 1)));
    // The store of the first result (frame 0's) waits until frame 1 is read.
    output.HoldFirstAppendUntil(input, 1);
    Image inputImage{experiment, std::vector<Filters::IImageData*>{&input}};
    Image outputImage{experiment, std::vector<Filters::IImageData*>{&output}};
    auto* source = network.CreateOperation<StoredSeries>(&inputImage);
    std::atomic<int> completions{0};
    auto* operation = network.CreateOperation<FrameIntegrationOperation>(&outputImage, CorrelationFunction{0}, 0.5, false);
    fastsignals::scoped_connection done = operation->ConnectFrameIntegrationCompleted([&] { ++completions; });
    operation->Connect(source->series);
    ASSERT_TRUE(WaitFor([&] { return output.GetFrameCount() >= static_cast<unsigned>(kFrames) && completions.load() > 0; }));

    EXPECT_TRUE(output.HeldAppendSawRead()) << "frame 1 was read only once frame 0's result was stored";
    std::vector<unsigned int> expected(kFrames);
    for (int i = 0; i < kFrames; ++i)
        expected[static_cast<size_t>(i)] = static_cast<unsigned int>(i);
    EXPECT_EQ(input.Read(), expected);
    EXPECT_EQ(output.GetFrameCount(), static_cast<unsigned>(kFrames));
    EXPECT_EQ(completions.load(), 1);
    EXPECT_FALSE(operation->IsBusy());
    // The last integral is the mean of the frames moved back by their true drifts: the specimen,
    // inside the part every frame covers (a plain mean of the frames is far off).
    const Floats last = ReadFloats(output.GetFrame(kFrames - 1).image);
    double worst = 0, uncorrected = 0;
    for (LONG y = 10; y < kSize - 10; ++y)
        for (LONG x = 10; x < kSize - 10; ++x) {
            worst = std::max(worst, std::abs(last.at(x, y) - specimen(x, y)));
            double mean = 0;
            for (int i = 0; i < kFrames; ++i)
                mean += specimen(x - DriftX(i), y - DriftY(i)) / kFrames;
            uncorrected = std::max(uncorrected, std::abs(mean - specimen(x, y)));
        }
    EXPECT_LT(worst, 1.0);
    EXPECT_GT(uncorrected, 5 * worst);

    experiment.GetBackgroundWorker().Call([&] {
        operation->Disconnect();
        network.DeleteOperation(operation);
        network.DeleteOperation(source);
    });
}

} // namespace FrameIntegrationOverlapTests

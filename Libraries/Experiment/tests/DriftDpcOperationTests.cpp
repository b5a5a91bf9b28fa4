// The drift measurement, frame integration, DPC and surface-reconstruction operations with real
// frames through the pipeline's filters.
#include "ImageTestSupport.h"
#include "TestExperiment.h"

#include "DriftMeasureNode.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "Operations/DpcOperation.h"
#include "Operations/DriftMeasurementOperation.h"
#include "Operations/FrameIntegrationOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/TypedOutputs.h"

#include "Pipeline/PipelineEnds.h"

#include "ComErrors/ComHelpers.h"
#include "conduvia/Conduvia.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"
#include "Threading/BackgroundWorker.h"
#include "Types/ProcessingStep.h"

#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace DriftDpcOperationTests {

using namespace Qyr::Oskel::DataModel;
namespace Threading = Qyr::Oskel::Threading;
namespace Filters = Qyr::Oskel::Filters;
namespace Types = Qyr::Oskel::Types;
using Qyr::Oskel::DataProcessing::ImageInputNode;

constexpr LONG kSize = 64;

using ImageTestSupport::Floats;
using ImageTestSupport::FloatImage;
using ImageTestSupport::ReadFloats;
using ImageTestSupport::Specimen;
using ImageTestSupport::WaitFor;

// The true drift of frame i of the simulated series.
double DriftX(int i) { return 1.25 * i; }
double DriftY(int i) { return -0.75 * i; }

ATL::CComPtr<Pixelbank::IRawImage2> Frame(const Specimen& specimen, int i)
{
    return FloatImage(kSize, kSize, [&](LONG x, LONG y) { return specimen(x - DriftX(i), y - DriftY(i)); });
}

// A root operation with an image output over an image input node, and an image series output
// over a given image.
class FrameSource : public InputOperation
{
public:
    FrameSource(Experiment& experiment, Threading::BackgroundWorker&, Image* image)
        : InputOperation(experiment), series(*this, image), plain(*this, input.GetSource(1))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap& progress) override { plain.UpdateProgress(progress); }
    void Push(Pixelbank::IRawImage2* image) { input.PushImage(image, nullptr); }

    ImageInputNode input;
    ImageSeriesOutput series;
    ImageOutput plain;
};

// What an output carried last, through a retained-data filter.
struct Tap {
    explicit Tap(IImageOutput& output)
    {
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL,
                                   __uuidof(Conduvia::IRetainedDataFilter), reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        link = static_cast<IPipelineOutput&>(output).Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    LONG Received()
    {
        filter->Flush();
        LONG n = 0;
        filter->get_ReceivedFrames(&n);
        return n;
    }
    bool WaitReceived(LONG count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Received() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    Floats Last()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        return ReadFloats(image);
    }
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    PipelineOutputConnection link;
};

class Operations : public ::testing::Test {
protected:
    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    Specimen specimen{kSize, 11};

    void TearDown() override { experiment.DeleteOperationsOnWorker(); }
    void OnWorker(const std::function<void()>& work) { experiment.GetBackgroundWorker().Call(work); }
};

// ---- DriftMeasurementOperation ------------------------------------------------------------------

TEST_F(Operations, TheDriftMeasurementShowsItsImagesAndReportsEachShift)
{
    Filters::MemoryImageData none;
    Image image(experiment, std::vector<Filters::IImageData*>{&none});
    auto* source = network.CreateOperation<FrameSource>(&image);
    auto* drift = network.CreateOperation<DriftMeasurementOperation>(CorrelationFunction{1});
    EXPECT_NO_THROW(drift->Disconnect());   // unconnected: nothing
    drift->Connect(source->plain);
    try {
        drift->Connect(source->plain);
        ADD_FAILURE() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Connecting to an already connected input is not allowed.");
    }
    std::mutex mutex;
    std::vector<Qyr::Oskel::DataProcessing::DriftMeasureResult> results;
    auto connection = drift->GetDriftMeasureNode().ConnectDriftMeasured(
        [&](const Qyr::Oskel::DataProcessing::DriftMeasureResult& r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
        });
    std::vector<ProgressMap> progress;
    auto progressConnection = dynamic_cast<Output&>(drift->GetImageOutput()).ConnectProgressChanged([&](const ProgressMap& p) { progress.push_back(p); });
    Tap reference(drift->GetRefOutput());
    Tap correlation(drift->GetCrossCorrelationOutput());
    source->UpdateProgress({{Types::ProcessingStep{5}, 1.0}});
    source->Push(Frame(specimen, 0));
    source->Push(Frame(specimen, 2));
    ASSERT_TRUE(correlation.WaitReceived(1));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return results.size() == 2;
    }));
    EXPECT_NEAR(results[1].shiftX, DriftX(2), 0.1);
    EXPECT_NEAR(results[1].shiftY, DriftY(2), 0.1);
    EXPECT_EQ(reference.Received(), 1);
    EXPECT_TRUE(progress.empty());   // the source's progress is not passed on

    try {
        drift->SetDriftCorreleation(CorrelationFunction{2});
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    EXPECT_EQ(drift->GetCorrelationFunction(), CorrelationFunction{2});
    drift->SetDriftCorreleation(CorrelationFunction{0});
    EXPECT_EQ(dynamic_cast<const Qyr::Oskel::DataProcessing::IDriftMeasureNode::Settings&>(
                  dynamic_cast<Qyr::Oskel::DataProcessing::INode&>(drift->GetDriftMeasureNode()).GetSettings())
                  .correlation,
              0);
    EXPECT_THROW(network.CreateOperation<DriftMeasurementOperation>(CorrelationFunction{2}), std::out_of_range);
}

// ---- FrameIntegrationOperation ------------------------------------------------------------------

class Integration : public Operations {
protected:
    void Store(int count)
    {
        for (int i = stored; i < stored + count; ++i)
            input.Append(Frame(specimen, i), nullptr, std::chrono::milliseconds(10 * (i + 1)));
        stored += count;
    }
    FrameIntegrationOperation* Create(bool hold, Image* into = nullptr, double largestShift = 0.5)
    {
        auto* operation = network.CreateOperation<FrameIntegrationOperation>(into ? into : &outputImage, CorrelationFunction{1},
                                                                            largestShift, hold);
        completion = operation->ConnectFrameIntegrationCompleted([this] { ++completions; });
        progressConnection = dynamic_cast<Output&>(operation->Output()).ConnectProgressChanged([this](const ProgressMap& p) {
            const auto it = p.find(Types::ProcessingStep{5});
            if (it != p.end())
                lastProgress = it->second;
        });
        return operation;
    }
    // Waits for the output to hold `frames` and the worker to have gone idle.
    bool WaitForOutput(unsigned frames)
    {
        const bool reached = WaitFor([&] { return output.GetFrameCount() >= frames; });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return reached;
    }

    // Disconnects and deletes an operation and its source on the worker.
    void DeleteOnWorker(FrameIntegrationOperation* operation, FrameSource* series)
    {
        OnWorker([&] {
            operation->Disconnect();
            network.DeleteOperation(operation);
            network.DeleteOperation(series);
        });
    }
    // The largest difference of an integral from the specimen, inside the margin.
    double WorstOffSpecimen(const Floats& integral, LONG margin) const
    {
        double worst = 0;
        for (LONG y = margin; y < kSize - margin; ++y)
            for (LONG x = margin; x < kSize - margin; ++x)
                worst = std::max(worst, std::abs(integral.at(x, y) - specimen(x, y)));
        return worst;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard lock(errorsMutex);
        return errors;
    }

    std::mutex errorsMutex;
    std::vector<std::string> errors;
    fastsignals::scoped_connection errorConnection = experiment.ConnectOnError([this](const std::string& message) {
        std::lock_guard lock(errorsMutex);
        errors.push_back(message);
    });
    Filters::MemoryImageData input;
    Filters::MemoryImageData output;
    Image inputImage{experiment, std::vector<Filters::IImageData*>{&input}};
    Image outputImage{experiment, std::vector<Filters::IImageData*>{&output}};
    FrameSource* source = network.CreateOperation<FrameSource>(&inputImage);
    int stored = 0;
    std::atomic<int> completions{0};
    std::atomic<double> lastProgress{-1};
    fastsignals::scoped_connection completion;
    fastsignals::scoped_connection progressConnection;
};

TEST_F(Integration, FiveStoredFramesAreIntegratedOneByOneAndTheDriftIsTakenOut)
{
    Store(5);
    auto* operation = Create(false);
    try {
        operation->Connect(source->series);
        operation->Connect(source->series);
        ADD_FAILURE() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Connecting to an already connected input is not allowed.");
    }
    ASSERT_TRUE(WaitForOutput(5));
    EXPECT_EQ(output.GetFrameCount(), 5u);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(lastProgress.load(), 5.0);
    EXPECT_FALSE(operation->IsBusy());
    // The last integral is the mean of the five frames moved back by their true drifts: the
    // specimen itself, inside the part that every frame covers.
    const Floats last = ReadFloats(output.GetFrame(4).image);
    // Bilinear interpolation of the shifted frames leaves a small error; a plain mean of the
    // frames, not moved back, is far off.
    double worst = 0;
    double uncorrected = 0;
    for (LONG y = 10; y < kSize - 10; ++y)
        for (LONG x = 10; x < kSize - 10; ++x) {
            worst = std::max(worst, std::abs(last.at(x, y) - specimen(x, y)));
            double mean = 0;
            for (int i = 0; i < 5; ++i)
                mean += specimen(x - DriftX(i), y - DriftY(i)) / 5;
            uncorrected = std::max(uncorrected, std::abs(mean - specimen(x, y)));
        }
    EXPECT_LT(worst, 1.0);
    EXPECT_GT(uncorrected, 5 * worst);
    // Each stored result integrates one more frame: the second is the mean of frames 0 and 1.
    const Floats second = ReadFloats(output.GetFrame(1).image);
    EXPECT_NEAR(second.at(32, 32), specimen(32, 32), 0.5);

    // A growing input restarts the loop at the output's frame count.
    Store(1);
    ASSERT_TRUE(WaitForOutput(6));
    EXPECT_EQ(completions.load(), 2);
    EXPECT_EQ(lastProgress.load(), 6.0);
}

// A frame the drift measure cannot decide adds nothing to the integral, whichever way it is
// undecided: without the specimen (the noise alone: it matches nothing, quality 0) or flat (not
// measured). The output still holds one integral per input frame, the one after the blank frame
// is the one before it, and the last is the specimen: the mean of the other frames moved back by
// their true drifts. Shifts up to the whole frame are taken, so that only the measure's report
// keeps the blank frame out.
TEST_F(Integration, AFrameTheDriftMeasureCannotDecideAddsNothingToTheIntegral)
{
    constexpr int kFrames = 6, kBlank = 3;
    for (const bool noise : {true, false}) {
        SCOPED_TRACE(noise ? "the noise alone" : "a flat frame");
        Filters::MemoryImageData frames, integrals;
        Image framesImage{experiment, std::vector<Filters::IImageData*>{&frames}};
        Image integralsImage{experiment, std::vector<Filters::IImageData*>{&integrals}};
        unsigned state = 17;
        const auto blank = FloatImage(kSize, kSize, [&](LONG, LONG) {
            state = state * 1103515245u + 12345u;
            return noise ? 20.0 * static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 : 5.0;
        });
        for (int i = 0; i < kFrames; ++i)
            frames.Append(i == kBlank ? blank : Frame(specimen, i), nullptr, std::chrono::milliseconds(10 * (i + 1)));
        auto* series = network.CreateOperation<FrameSource>(&framesImage);
        completions = 0;
        auto* operation = Create(false, &integralsImage, 1.0);
        operation->Connect(series->series);
        ASSERT_TRUE(WaitFor([&] { return integrals.GetFrameCount() >= static_cast<unsigned>(kFrames) && completions.load() > 0; }));
        EXPECT_EQ(integrals.GetFrameCount(), static_cast<unsigned>(kFrames));
        EXPECT_EQ(completions.load(), 1);
        const Floats before = ReadFloats(integrals.GetFrame(kBlank - 1).image);
        const Floats after = ReadFloats(integrals.GetFrame(kBlank).image);
        EXPECT_EQ(after.values, before.values) << "the blank frame was added";
        EXPECT_LT(WorstOffSpecimen(ReadFloats(integrals.GetFrame(kFrames - 1).image), 12), 1.0);
        DeleteOnWorker(operation, series);
    }
}

TEST_F(Integration, AFrameAppendedWhileTheRunGoesIdleIsTakenUp)
{
    Store(1);
    auto* operation = Create(false);
    // Holds the worker, so the run's step to idle after frame 0 waits behind this task.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto hold = experiment.GetBackgroundWorker().Schedule([released] { released.wait(); });
    operation->Connect(source->series);
    const bool first = WaitFor([&] { return output.GetFrameCount() >= 1; });
    Store(1);   // finds the run still busy
    release.set_value();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForOutput(2));
    EXPECT_EQ(output.GetFrameCount(), 2u);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_FALSE(operation->IsBusy());
}

TEST_F(Integration, AHeldCompletionComesWithEveryFlush)
{
    Store(3);
    auto* operation = Create(true);
    operation->Connect(source->series);
    ASSERT_TRUE(WaitForOutput(3));
    EXPECT_EQ(completions.load(), 0);
    operation->Flush(false);
    EXPECT_EQ(completions.load(), 1);
    operation->Flush(false);
    EXPECT_EQ(completions.load(), 2);
}

TEST_F(Integration, AnOutputAlreadyCompleteRequestsNothing)
{
    Store(2);
    output.Append(FloatImage(kSize, kSize, [](LONG, LONG) { return 1.0; }), nullptr, std::chrono::milliseconds(1));
    output.Append(FloatImage(kSize, kSize, [](LONG, LONG) { return 1.0; }), nullptr, std::chrono::milliseconds(2));
    auto* operation = Create(false);
    operation->Connect(source->series);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(output.GetFrameCount(), 2u);
    EXPECT_FALSE(operation->IsBusy());
    EXPECT_EQ(completions.load(), 0);
}

TEST_F(Integration, AnInputWithoutDataWaitsThenStartsWithFrameZero)
{
    auto* operation = Create(false);
    operation->Connect(source->series);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output.GetFrameCount(), 0u);
    EXPECT_FALSE(operation->IsBusy());
    Store(2);
    ASSERT_TRUE(WaitForOutput(2));
    EXPECT_EQ(output.GetFrameCount(), 2u);
    // Once, or twice when the retry bound the store between the two appends (the run went idle
    // after frame 0 and the second append started it again).
    EXPECT_GE(completions.load(), 1);
    EXPECT_LE(completions.load(), 2);
    // The first result is frame 0 itself.
    EXPECT_NEAR(ReadFloats(output.GetFrame(0).image).at(20, 20), specimen(20, 20), 1e-3);
}

// A frame appended while the run over a newly bound input starts is taken up, wherever the binding
// runs and whenever the frame comes: before the first result, or after the run over the frames
// found went idle and completed (the appended signal then is all that can start it again). The
// hook holds the binding thread right after the run started. Every input frame is integrated once:
// the output holds one integral per input frame, the first is frame 0 itself and the last the
// specimen (the frames moved back by their true drifts).
TEST_F(Integration, AFrameAppendedWhileTheRunStartsIsTakenUp)
{
    struct Row {
        const char* name;
        int storedBeforeConnect;   // 0: the retry on the worker binds the store
        int storedAfterConnect;    // by the test, once connected
        int appendedInHook;
        bool hookWaitsForCompletion;   // only where the hook does not hold the worker
    };
    const Row rows[] = {
        {"bound by Connect, one frame appended once the run completed", 1, 0, 1, true},
        {"bound by Connect, two frames appended once the run over three completed", 3, 0, 2, true},
        {"bound by Connect, a frame appended right after the first was sent", 1, 0, 1, false},
        {"bound by the retry, a frame appended right after the first was sent", 0, 1, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Filters::MemoryImageData frames, integrals;
        Image framesImage{experiment, std::vector<Filters::IImageData*>{&frames}};
        Image integralsImage{experiment, std::vector<Filters::IImageData*>{&integrals}};
        // The hook may run on the worker while the test appends: one appender at a time.
        std::mutex appending;
        int appended = 0;
        const auto append = [&](int count) {
            std::lock_guard lock(appending);
            for (int i = 0; i < count; ++i, ++appended)
                frames.Append(Frame(specimen, appended), nullptr, std::chrono::milliseconds(10 * (appended + 1)));
        };
        append(row.storedBeforeConnect);
        auto* series = network.CreateOperation<FrameSource>(&framesImage);
        completions = 0;
        auto* operation = Create(false, &integralsImage);
        std::atomic<int> hookCalls{0};
        operation->SetRunStartedHook([&] {
            ++hookCalls;
            const int found = [&] {
                std::lock_guard lock(appending);
                return appended;
            }();
            if (row.hookWaitsForCompletion) {
                EXPECT_TRUE(WaitFor([&] { return integrals.GetFrameCount() >= static_cast<unsigned>(found) && completions.load() == 1; }));
            }
            append(row.appendedInHook);
        });
        operation->Connect(series->series);
        append(row.storedAfterConnect);
        const int total = row.storedBeforeConnect + row.storedAfterConnect + row.appendedInHook;
        EXPECT_TRUE(WaitFor([&] { return integrals.GetFrameCount() >= static_cast<unsigned>(total) && !operation->IsBusy(); }))
            << integrals.GetFrameCount() << " of " << total << " frames integrated";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));   // nothing more comes
        EXPECT_EQ(hookCalls.load(), 1);
        EXPECT_EQ(integrals.GetFrameCount(), static_cast<unsigned>(total));
        EXPECT_GE(completions.load(), 1);
        if (integrals.GetFrameCount() == static_cast<unsigned>(total)) {
            EXPECT_NEAR(ReadFloats(integrals.GetFrame(0).image).at(20, 20), specimen(20, 20), 1e-3);
            EXPECT_LT(WorstOffSpecimen(ReadFloats(integrals.GetFrame(static_cast<unsigned>(total - 1)).image), 10), 1.0);
        }
        DeleteOnWorker(operation, series);
    }
}

// A container fires a frame's appended signal after the frame can be read: the retry on the worker
// can bind the store, integrate that frame and complete before the frame's signal reaches the slot
// it connected meanwhile. The late signal finds nothing to integrate and reports nothing; the run
// stays ready, and the next frame is integrated.
TEST_F(Integration, ALateSignalOfAFrameAlreadyIntegratedLeavesTheRunReadyForTheNext)
{
    // Connected to the container before the image is made over it: runs before the image passes
    // the signal on, and holds frame 0's signal until the run over frame 0 completed.
    Filters::MemoryImageData frames;
    bool held = false;
    fastsignals::scoped_connection holding = frames.ConnectOnImageAppendedSignal([&](const unsigned int& frame) {
        if (frame == 0)
            held = WaitFor([&] { return output.GetFrameCount() >= 1 && completions.load() == 1; });
    });
    Image framesImage{experiment, std::vector<Filters::IImageData*>{&frames}};
    auto* series = network.CreateOperation<FrameSource>(&framesImage);
    auto* operation = Create(false);
    operation->Connect(series->series);   // no data: the retry binds the store
    frames.Append(Frame(specimen, 0), nullptr, std::chrono::milliseconds(10));
    EXPECT_TRUE(held);
    frames.Append(Frame(specimen, 1), nullptr, std::chrono::milliseconds(20));
    EXPECT_TRUE(WaitFor([&] { return output.GetFrameCount() >= 2 && !operation->IsBusy(); }))
        << output.GetFrameCount() << " of 2 frames integrated, busy " << operation->IsBusy();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // nothing more comes
    EXPECT_EQ(output.GetFrameCount(), 2u);
    EXPECT_EQ(completions.load(), 2);
    if (output.GetFrameCount() == 2) {
        EXPECT_NEAR(ReadFloats(output.GetFrame(0).image).at(20, 20), specimen(20, 20), 1e-3);
        EXPECT_NEAR(ReadFloats(output.GetFrame(1).image).at(32, 32), specimen(32, 32), 0.5);
    }
    const std::vector<std::string> reported = Errors();
    EXPECT_TRUE(reported.empty()) << reported.front();
    DeleteOnWorker(operation, series);
}

TEST_F(Integration, StopKeepsTheOperationBusySoFlushCompletesNothing)
{
    // An output whose store refuses the results (another size): the first request never completes.
    Filters::MemoryImageData refusing;
    refusing.Append(FloatImage(8, 4, [](LONG, LONG) { return 0.0; }), nullptr, std::chrono::milliseconds(1));
    Image refusingImage(experiment, std::vector<Filters::IImageData*>{&refusing});
    Store(3);
    auto* operation = Create(true, &refusingImage);
    operation->Connect(source->series);
    EXPECT_TRUE(operation->IsBusy());
    operation->Stop();
    EXPECT_TRUE(operation->IsBusy());
    operation->Flush(false);
    EXPECT_EQ(completions.load(), 0);
    network.DeleteOperation(operation);
}

TEST_F(Integration, DisconnectingMidRunEndsItQuietly)
{
    Store(40);
    auto* operation = Create(false);
    operation->Connect(source->series);
    ASSERT_TRUE(WaitFor([&] { return output.GetFrameCount() >= 2; }));
    OnWorker([&] { operation->Disconnect(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned after = output.GetFrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(output.GetFrameCount(), after);   // nothing more requested
    EXPECT_LT(after, 40u);
    EXPECT_EQ(completions.load(), 0);
    const std::vector<std::string> reported = Errors();
    EXPECT_TRUE(reported.empty()) << reported.front();
    // Progress from the input still publishes the output's count.
    EXPECT_NO_THROW(OnWorker([&] { operation->UpdateProgress({}); }));
}

TEST_F(Integration, DestroyingTheOperationWhileARetryIsPendingIsSafe)
{
    for (int round = 0; round < 5; ++round) {
        auto* operation = Create(false);
        operation->Connect(source->series);   // no data: a retry is posted every worker round
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        network.DeleteOperation(operation);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(output.GetFrameCount(), 0u);
}

// ---- DPC and surface reconstruction -------------------------------------------------------------

// A periodic phase object and its gradient (per pixel).
double Phase(double x, double y)
{
    const double k = 2 * std::numbers::pi / kSize;
    return std::sin(3 * k * x) + 0.5 * std::cos(2 * k * y) + 0.7 * std::sin(k * (x + 2 * y));
}
double PhaseDx(double x, double y)
{
    const double k = 2 * std::numbers::pi / kSize;
    return 3 * k * std::cos(3 * k * x) + 0.7 * k * std::cos(k * (x + 2 * y));
}
double PhaseDy(double x, double y)
{
    const double k = 2 * std::numbers::pi / kSize;
    return -k * std::sin(2 * k * y) + 1.4 * k * std::cos(k * (x + 2 * y));
}

double Correlation(const Floats& a, const std::function<double(LONG, LONG)>& truth)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = static_cast<double>(a.values.size());
    for (LONG y = 0; y < a.height; ++y)
        for (LONG x = 0; x < a.width; ++x) {
            const double u = a.at(x, y), v = truth(x, y);
            sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v;
        }
    return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

class Dpc : public Operations {
protected:
    void Push()
    {
        x->Push(FloatImage(kSize, kSize, [](LONG i, LONG j) { return PhaseDx(i, j); }));
        y->Push(FloatImage(kSize, kSize, [](LONG i, LONG j) { return PhaseDy(i, j); }));
    }
    Filters::MemoryImageData none;
    Image image{experiment, std::vector<Filters::IImageData*>{&none}};
    FrameSource* x = network.CreateOperation<FrameSource>(&image);
    FrameSource* y = network.CreateOperation<FrameSource>(&image);
};

TEST_F(Dpc, TheIntegratedSurfaceIsThePhaseWithDecoupledAndDirectWiring)
{
    for (bool decoupled : {true, false}) {
        SCOPED_TRACE(decoupled ? "decoupled" : "direct");
        // Sources that have sent nothing yet: linked directly to sources that have, the
        // reconstruction would take their last pair at once.
        x = network.CreateOperation<FrameSource>(&image);
        y = network.CreateOperation<FrameSource>(&image);
        Filters::MemoryImageData unfilteredFrames;
        Image unfiltered(experiment, std::vector<Filters::IImageData*>{&unfilteredFrames});
        auto* reconstruction = network.CreateOperation<SurfaceReconstructionOperation>(
            &unfiltered, nullptr, SurfaceReconstructionSettings{true, false, 0.0}, 0.0, decoupled);
        EXPECT_EQ(reconstruction->IsDecoupled(), decoupled);
        EXPECT_THROW(reconstruction->Connect({}), std::out_of_range);
        EXPECT_TRUE(reconstruction->GetConnectedSources().empty());
        reconstruction->Connect({&x->plain, &y->plain});
        Tap tap(reconstruction->UnFilteredOutput());
        Push();
        ASSERT_TRUE(tap.WaitReceived(1));
        EXPECT_GT(Correlation(tap.Last(), [](LONG i, LONG j) { return Phase(i, j); }), 0.99);
        ASSERT_TRUE(WaitFor([&] { return unfilteredFrames.GetFrameCount() == 1; }));   // stored

        // Disable cuts the links Enable made but keeps the inputs; Enable restores them.
        reconstruction->Enable();
        reconstruction->Disable();
        EXPECT_EQ(reconstruction->GetConnectedSources().size(), 2u);
        Push();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(tap.Received(), 1);
        reconstruction->Enable();
        EXPECT_TRUE(reconstruction->IsIntegrating());
        Push();
        ASSERT_TRUE(tap.WaitReceived(2));
        network.DeleteOperation(reconstruction);
    }
}

TEST_F(Dpc, TheDpcImageIsTheComplexGradientAndEnableNeedsBothComponents)
{
    Filters::MemoryImageData dpcFrames;
    Image dpcImage(experiment, std::vector<Filters::IImageData*>{&dpcFrames});
    auto* dpc = network.CreateOperation<DpcOperation>(&dpcImage, 0.0, true);
    EXPECT_TRUE(dpc->IsDecoupled());
    EXPECT_EQ(dpc->GetDPCImage(), &dpcImage);
    dpc->ConnectXComponent(x->plain);
    try {
        dpc->Enable();
        ADD_FAILURE() << "enabled without Y";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not return the source of an unconnected input.");
    }
    dpc->ConnectYComponent(y->plain);
    EXPECT_THROW(dpc->ConnectYComponent(y->plain), std::logic_error);
    dpc->Enable();
    std::vector<ProgressMap> progress;
    auto connection = dynamic_cast<Output&>(dpc->GetImageOutput()).ConnectProgressChanged([&](const ProgressMap& p) { progress.push_back(p); });
    x->UpdateProgress({{Types::ProcessingStep{5}, 2.0}});
    EXPECT_EQ(progress.size(), 1u);
    dpc->SetDetectorRotationAngle(0.0);   // the same angle still reaches the filter
    EXPECT_EQ(dpc->GetDetectorRotationAngle(), 0.0);

    auto* fromContext = network.CreateOperation<DpcOperation>(DpcOperationContext{&dpcImage, 0.5});
    EXPECT_FALSE(fromContext->IsDecoupled());
    EXPECT_EQ(fromContext->GetDetectorRotationAngle(), 0.5);
    EXPECT_NO_THROW(fromContext->Flush(false));
}

TEST_F(Dpc, FilterSettingsSwitchTheOutputAndRefuseASigmaTheBlurCannotTake)
{
    auto* reconstruction = network.CreateOperation<SurfaceReconstructionOperation>(
        nullptr, nullptr, SurfaceReconstructionSettings{false, false, 0.0}, 0.0, false);
    EXPECT_FALSE(reconstruction->IsIntegrating());
    EXPECT_EQ(&reconstruction->Output(), &reconstruction->UnFilteredOutput());
    reconstruction->Connect({&x->plain, &y->plain});
    Tap filtered(reconstruction->FilteredOutput());
    std::vector<ProgressMap> unfilteredProgress, filteredProgress;
    auto c1 = dynamic_cast<Output&>(reconstruction->UnFilteredOutput()).ConnectProgressChanged([&](const ProgressMap& p) { unfilteredProgress.push_back(p); });
    auto c2 = dynamic_cast<Output&>(reconstruction->FilteredOutput()).ConnectProgressChanged([&](const ProgressMap& p) { filteredProgress.push_back(p); });
    x->UpdateProgress({{Types::ProcessingStep{5}, 1.0}});
    EXPECT_EQ(unfilteredProgress.size(), 1u);
    EXPECT_TRUE(filteredProgress.empty());

    struct Row {
        const char* name;
        bool enabled;
        double sigma;
        bool refused;
    };
    const Row rows[] = {
        {"enable with sigma 3", true, 3.0, false},
        {"another sigma", true, 1.5, false},
        {"NaN", true, std::nan(""), true},
        {"infinite", true, INFINITY, true},
        {"negative", true, -1.0, true},
        {"a kernel longer than the blur takes", true, 1e6, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.refused) {
            EXPECT_THROW(reconstruction->SetFilterSettings(row.enabled, row.sigma), std::invalid_argument);
            EXPECT_EQ(reconstruction->GetGaussianHighPassSigma(), 1.5);   // nothing stored
        } else {
            reconstruction->SetFilterSettings(row.enabled, row.sigma);
            EXPECT_EQ(reconstruction->GetGaussianHighPassSigma(), row.sigma);
        }
        EXPECT_TRUE(reconstruction->IsFilterEnabled());
        EXPECT_EQ(&reconstruction->Output(), &reconstruction->FilteredOutput());
    }
    // The high-pass output removes the slowly varying part: its mean is near zero. It is the image
    // less its blur, so a wider blur leaves more of the image: the output's energy grows with the
    // sigma the last setting gave.
    const auto meanAndEnergy = [](const Floats& image) {
        double mean = 0, energy = 0;
        for (double v : image.values) {
            mean += v;
            energy += v * v;
        }
        return std::pair{mean / static_cast<double>(image.values.size()), energy};
    };
    Push();
    ASSERT_TRUE(filtered.WaitReceived(1));
    const auto [mean, narrowEnergy] = meanAndEnergy(filtered.Last());
    EXPECT_NEAR(mean, 0.0, 0.02);
    reconstruction->SetFilterSettings(true, 3.0);
    // The high-pass is the difference of two branches (the image and its blur), which reach the
    // difference one after the other: a frame sent across the change can pair the new blur with
    // the old image. Frames are sent until one made wholly with the new sigma arrives (the
    // input is the same every time), with a deadline.
    double wideMean = 0, wideEnergy = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (LONG sent = 1; std::chrono::steady_clock::now() < deadline;) {
        Push();
        ASSERT_TRUE(filtered.WaitReceived(++sent));
        std::tie(wideMean, wideEnergy) = meanAndEnergy(filtered.Last());
        if (wideEnergy > 1.2 * narrowEnergy)
            break;
    }
    EXPECT_NEAR(wideMean, 0.0, 0.02);
    EXPECT_GT(wideEnergy, 1.2 * narrowEnergy) << "sigma 1.5: " << narrowEnergy << ", sigma 3: " << wideEnergy;
    EXPECT_THROW(network.CreateOperation<SurfaceReconstructionOperation>(
                     nullptr, nullptr, SurfaceReconstructionSettings{true, true, std::nan("")}, 0.0, false),
                 std::invalid_argument);
}

} // namespace DriftDpcOperationTests

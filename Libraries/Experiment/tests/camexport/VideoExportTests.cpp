// The video export feature: the frames of a series collected (scaled for MPEG only), the
// progress it reports, and how abort and destruction stop the play.

#include "CamExportSupport.h"

#include "Features/ExportVideoFeature.h"
#include "Features/FeatureNetwork.h"

#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <mutex>
#include <objbase.h>
#include <stdexcept>

namespace VideoExportTests {

using namespace CamExportSupport;
using ProgressMap = ExportVideoFeature::ProgressMap;

// The series frames are 16 x 16 while Make asks for 8 x 4 by default, so a scaled frame and an
// unscaled one differ in both sides.
constexpr LONG kSize = 16;
constexpr unsigned kFrames = 4;

// Feature work goes through the experiment's background worker, while the test thread waits and
// compares. What both threads touch is therefore atomic or guarded by the mutex.
class VideoExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_FALSE, for COM already initialised on this thread, is a success code as well, hence
        // the comparison with 0 instead of S_OK.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        SetUpSource();
    }
    // Appends a new series and points source at the feature that plays it; earlier series stay in
    // the list. Pixel (x, y) of frame i holds x + y + 10 i, so the corner tells the frame: 20 at
    // (0, 0) is frame 2. The times run 10, 20, 30, 40 ms.
    void SetUpSource()
    {
        Filters::MemoryImageData& frames = series.emplace_back();
        for (unsigned i = 0; i < kFrames; ++i)
            frames.Append(FloatImage(kSize, kSize, [&](LONG x, LONG y) { return x + y + 10.0 * i; }), nullptr,
                          std::chrono::milliseconds(10 * (i + 1)));
        OnWorker([&] {
            auto feature = std::make_unique<SeriesFeature>(*experiment, frames, L"Series");
            // The raw pointer is taken before the move, since the network owns the feature
            // afterwards.
            source = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        });
    }
    void TearDown() override
    {
        // The experiment goes on its own worker, and before COM is uninitialised.
        OnWorker([&] { experiment.reset(); });
        CoUninitialize();
    }
    // Callers capture locals by reference and read the results on the next line, so they rely on
    // Call returning after the work has run.
    void OnWorker(const std::function<void()>& work) { experiment->GetBackgroundWorker().Call(work); }

    // Reads source and collected as they stand, so a test that wants fresh ones must replace them
    // before calling this. The returned pointer is borrowed from the feature network and is good
    // until Remove.
    ExportVideoFeature* Make(const std::wstring& path, Qyr::Imaging::size_2d<int> size = {8, 4})
    {
        ExportVideoSettings settings;
        settings.size = size;
        settings.path = path;
        settings.frameCount = kFrames;
        settings.fileKind = ExportFileKind(path);
        ExportVideoFeature* raw = nullptr;
        OnWorker([&] {
            auto feature = std::make_unique<ExportVideoFeature>(*experiment, experiment->GetBackgroundWorker(), source,
                                                                *source->display, settings);
            raw = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            // The experiment's storage of the collected frames, as the host's store would give it.
            raw->GetOutputImage().SetImageDataStorageContainer({collected});
            finished = raw->ConnectExportFinished([this] { ++finishedCount; });
            progress = raw->ConnectProgressChanged([this](const ProgressMap& map) {
                // The maps are appended during the export and read by the test thread, so both
                // sides take this lock.
                std::lock_guard lock(mutex);
                maps.push_back(map);
            });
        });
        return raw;
    }
    void Remove(ExportVideoFeature* feature)
    {
        OnWorker([&] { experiment->GetFeatureNetwork().RemoveFeature(feature); });
    }

    // Frames behind images of the experiment: they outlive it.
    std::list<Filters::MemoryImageData> series;
    // A list keeps its elements' addresses when it grows, so collected and the output images stay
    // valid as stores are added. Declared before the experiment, it is also destroyed after it.
    std::list<Filters::MemoryImageData> stores;
    Filters::MemoryImageData* collected = &stores.emplace_back();
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
    SeriesFeature* source = nullptr;
    std::atomic<int> finishedCount{0};
    std::mutex mutex;
    std::vector<ProgressMap> maps;
    fastsignals::scoped_connection finished;
    fastsignals::scoped_connection progress;
};

TEST_F(VideoExport, OnlyAnMpegTargetScalesTheCollectedFrames)
{
    struct Case {
        const wchar_t* path;
        int kind;
        Qyr::Imaging::size_2d<int> frameSize;
    };
    // The kind follows the extension with its case: .mpg gives 7, but .MPG gives 0 like .avi, and
    // its frames stay 16 x 16.
    const Case cases[] = {
        {L"/out/run.mrc", 6, {kSize, kSize}},
        {L"/out/run.mpg", 7, {8, 4}},
        {L"/out/run.MPG", 0, {kSize, kSize}},
        {L"/out/run.avi", 0, {kSize, kSize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)));
        // A fresh series and store for every target.
        SetUpSource();
        collected = &stores.emplace_back();
        // Without the reset, the count left by the previous target would satisfy the wait below at
        // once.
        finishedCount = 0;
        ExportVideoFeature* feature = Make(c.path);
        EXPECT_EQ(feature->GetExportSettings().fileKind, c.kind);
        OnWorker([&] { feature->Export(); });
        // Waits for the signal and for the frame count together, so the frames read below are all
        // in the store.
        ASSERT_TRUE(WaitFor([&] { return finishedCount.load() > 0 && collected->GetFrameCount() == kFrames; }))
            << finishedCount.load() << " finished, " << collected->GetFrameCount() << " frames";
        for (unsigned i = 0; i < kFrames; ++i) {
            const Floats frame = ReadFloats(collected->GetFrame(i).image);
            EXPECT_EQ(frame.width, c.frameSize.width);
            EXPECT_EQ(frame.height, c.frameSize.height);
        }
        // The frames arrive in the order of the series.
        if (c.kind != 7) {
            // The corner is 10 i in unscaled frames: 0, 10, 20, 30. Scaling may mix neighbouring
            // pixels into it, so the MPEG target is left out.
            for (unsigned i = 0; i < kFrames; ++i)
                EXPECT_FLOAT_EQ(ReadFloats(collected->GetFrame(i).image).at(0, 0), 10.0 * i);
        }
        Remove(feature);
    }
}

TEST_F(VideoExport, ProgressHoldsOnlyTheExportingStepAndEndsAtOne)
{
    ExportVideoFeature* feature = Make(L"/out/run.mrc");
    OnWorker([&] { feature->Export(); });
    ASSERT_TRUE(WaitFor([&] { return finishedCount.load() > 0; }));
    // An empty job takes its turn behind the work already queued on the worker, so progress
    // reported there is in maps before it is read.
    OnWorker([] {});
    std::lock_guard lock(mutex);
    ASSERT_FALSE(maps.empty());
    for (const ProgressMap& map : maps) {
        // Fatal, because the next line dereferences begin(), which an empty map does not allow.
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map.begin()->first, Types::ProcessingStep{4});
    }
    EXPECT_EQ(maps.back().begin()->second, 1.0);
    // A quarter of four frames comes before the end, when the play reports it.
    for (const ProgressMap& map : maps)
        EXPECT_TRUE(map.begin()->second == 0.25 || map.begin()->second >= 0.5) << map.begin()->second;
}

TEST_F(VideoExport, AbortSeriesExportOnlyAnnouncesAndAbortStopsOnce)
{
    ExportVideoFeature* feature = Make(L"/out/run.mrc");
    int aborted = 0;
    fastsignals::scoped_connection c;
    // The whole sequence is one job on the worker, so no other job queued there can come between
    // the calls and end the export before the checks.
    OnWorker([&] {
        c = feature->ConnectExportAborted([&] { ++aborted; });
        feature->Export();
        feature->Export();   // already exporting
        feature->AbortSeriesExport();
        // One announcement, with the export still running: AbortSeriesExport raises the signal,
        // and it takes Abort to clear the exporting state.
        EXPECT_EQ(aborted, 1);
        EXPECT_TRUE(feature->IsExporting());
        feature->Abort();
        EXPECT_FALSE(feature->IsExporting());
        feature->Abort();   // idle: nothing
        EXPECT_FALSE(feature->IsExporting());
    });
    // Destruction takes every operation and the output image away.
    const auto operationsBefore = experiment->GetOperationNetwork().GetOperations().size();
    Remove(feature);
    // The count was taken after the abort, so these three operations outlast an aborted export and
    // go with the feature.
    EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operationsBefore - 3);
}

TEST_F(VideoExport, ADisplayThatNoFeatureFeedsIsRefused)
{
    OnWorker([&] {
        Image* image = experiment->CreateImageSeries({&series.front()});
        ImageSeriesDisplay* display = experiment->CreateImageSeriesDisplay(L"alone", 1, true, *image, 0, {}, "x",
                                                                           DisplayView{{0.0, 0.0, 1.0}}, {});
        // The constructor is called directly, with null where Make passes the source feature. The
        // display exists but was made by the experiment itself, not by a feature, and the
        // exception must come from construction, before any Export.
        EXPECT_THROW(ExportVideoFeature(*experiment, experiment->GetBackgroundWorker(), nullptr, *display, {}),
                     std::invalid_argument);
    });
}

} // namespace VideoExportTests

// The drift-corrected frame integration feature: its display, its state and the experiment's DCFI
// flag, its end by closing, and a real integration of a drifting series.

#include "CamExportSupport.h"

#include "DisplayCapabilities/DisplayCapabilities.h"
#include "Features/DcfiFeature.h"
#include "Features/FeatureNetwork.h"
#include "Operations/FrameIntegrationOperation.h"

#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <objbase.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace DcfiFeatureTests {

using namespace CamExportSupport;

constexpr LONG kSize = 48;

double DriftX(int i) { return 1.5 * i; }
double DriftY(int i) { return -1.0 * i; }

// A DCFI feature whose completion the test triggers, as the integration's report would.
class CompletingDcfi : public DcfiFeature
{
public:
    using DcfiFeature::DcfiFeature;
    using DcfiFeature::OnDcfiCompleted;
};

// A DCFI feature without an integration: only its flag.
class FlagOnlyDcfi : public DcfiFeature
{
public:
    FlagOnlyDcfi(Experiment& experiment, Threading::BackgroundWorker& worker) : DcfiFeature(experiment, worker) {}
};

class Dcfi : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        OnWorker([&] { experiment.reset(); });
        CoUninitialize();
    }
    // The features run on the experiment's worker, where the integration's completion arrives.
    void OnWorker(const std::function<void()>& work) { worker().Call(work); }
    Threading::BackgroundWorker& worker() { return experiment->GetBackgroundWorker(); }

    void Store(int count)
    {
        for (int i = stored; i < stored + count; ++i)
            frames.Append(FloatImage(kSize, kSize, [&](LONG x, LONG y) { return specimen(x - DriftX(i), y - DriftY(i)); }),
                          nullptr, std::chrono::milliseconds(10 * (i + 1)));
        stored += count;
    }
    SeriesFeature& MakeSource(const std::wstring& label, std::set<Types::DisplayCapability> capabilities = {})
    {
        auto feature = std::make_unique<SeriesFeature>(*experiment, frames, label, std::move(capabilities));
        SeriesFeature* raw = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        return *raw;
    }
    template <class T = DcfiFeature>
    T& MakeDcfi(SeriesFeature& source, bool hold = false)
    {
        auto feature = std::make_unique<T>(*experiment, worker(), &source, *source.display, CorrelationFunction{1}, 0.5, hold);
        T* raw = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        return *raw;
    }
    bool InNetwork(const Feature* feature)
    {
        for (Feature* f : experiment->GetFeatureNetwork().GetFeatures())
            if (f == feature)
                return true;
        return false;
    }

    Specimen specimen{kSize};
    Filters::MemoryImageData frames;
    int stored = 0;
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
};

TEST_F(Dcfi, TheOutputDisplayIsNamedAfterTheSourceAndDropsItsCapabilityFive)
{
    OnWorker([&] {
        SeriesFeature& source = MakeSource(L"HAADF", {Types::DisplayCapability{5}, Types::DisplayCapability{3}});
        DcfiFeature& dcfi = MakeDcfi(source);
        ImageSeriesDisplay* out = dcfi.GetDcfiOutputDisplay();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetLabel(), L"DCFI(HAADF)");
        EXPECT_EQ(out->GetPriority(), 0);
        EXPECT_TRUE(out->IsClosable());
        const auto capabilities = out->GetCapabilities().GetCapabilities();
        EXPECT_EQ(capabilities.count(Types::DisplayCapability{5}), 0u);
        EXPECT_EQ(capabilities.count(Types::DisplayCapability{3}), 1u);
        // A source without rotation gives an unturned result, and the feature answers for its display.
        EXPECT_EQ(dcfi.GetRotationAngle(), 0.0);
        EXPECT_EQ(dcfi.GetRotationCropMode(), Types::CropMode{0});
        EXPECT_EQ(dcfi.GetDisplayGroupSettings().rotation->rotation, 0.0);
        EXPECT_EQ(dcfi.GetImageOutput(*out), dcfi.GetImageOutput());
        EXPECT_EQ(dcfi.GetImageSeriesOutput(*out), &dcfi.GetFrameIntegrationOperation()->SeriesOutput());
        EXPECT_EQ(dcfi.GetImageDisplay(dcfi.GetImageOutput()), out);
        EXPECT_EQ(dcfi.GetImageOutput(*source.display), nullptr);
        EXPECT_EQ(&dcfi.GetImageSource(), static_cast<IImageSeriesOutput*>(&source.root->series));

        // The exportable label: the display's id upper-cased, a space and its label.
        const auto descriptors = dcfi.GetExportableImageDescriptors();
        ASSERT_EQ(descriptors.size(), 1u);
        std::wstring id;
        for (char c : out->Id())
            id += static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(descriptors[0].label, id + L" DCFI(HAADF)");
        EXPECT_EQ(descriptors[0].kind, 1);
        EXPECT_EQ(descriptors[0].display, static_cast<Display*>(out));
        ASSERT_EQ(descriptors[0].sources.size(), 1u);
        EXPECT_EQ(descriptors[0].sources[0].imageOutput, dcfi.GetImageOutput());
    });
}

// Selecting a frame of the output display, or asking it to track the last frame, is announced
// on the integration's series output: (frame, false) and (last frame, true).
TEST_F(Dcfi, FrameSelectionsAreAnnouncedOnTheIntegrationsSeriesOutput)
{
    OnWorker([&] {
        SeriesFeature& source = MakeSource(L"HAADF");
        DcfiFeature& dcfi = MakeDcfi(source);
        std::vector<std::pair<std::int32_t, bool>> announced;
        fastsignals::scoped_connection connection = dcfi.GetFrameIntegrationOperation()->SeriesOutput().ConnectSeriesChanged(
            [&](const std::int32_t& frame, const bool& tracking) { announced.emplace_back(frame, tracking); });
        dcfi.GetDcfiOutputDisplay()->FrameSelected(2);
        dcfi.GetDcfiOutputDisplay()->LastFrameTrackingRequested();
        // The output image holds no frame yet: the last frame is -1.
        EXPECT_EQ(announced, (std::vector<std::pair<std::int32_t, bool>>{{2, false}, {-1, true}}));
    });
}

TEST_F(Dcfi, AnOutputDisplayWithIdBGivesTheExportLabelBAndItsName)
{
    OnWorker([&] {
        SeriesFeature& source = MakeSource(L"HAADF");
        MakeDcfi(source);
        // The experiment names the displays made without an id a, b, ...: the second is b.
        DcfiFeature& dcfi = MakeDcfi(source);
        ASSERT_EQ(dcfi.GetDcfiOutputDisplay()->Id(), "b");
        EXPECT_EQ(dcfi.GetExportableImageDescriptors().at(0).label, L"B DCFI(HAADF)");
    });
}

TEST_F(Dcfi, TheExperimentFlagClearsWithTheLastCompletionAndBusyFiresOnce)
{
    OnWorker([&] {
        Store(2);
        SeriesFeature& source = MakeSource(L"HAADF");
        // Held completions: the test completes them itself.
        auto& first = MakeDcfi<CompletingDcfi>(source, true);
        auto& second = MakeDcfi<CompletingDcfi>(source, true);
        std::vector<bool> busy;
        auto connection = experiment->ConnectBusy([&](const bool& b) { busy.push_back(b); });
        int completed = 0;
        auto c1 = first.ConnectDcfiCompleted([&] { ++completed; });

        first.Run();
        first.Run();   // once only
        second.Run();
        EXPECT_TRUE(experiment->IsDcfiInProgress());
        EXPECT_EQ(busy, (std::vector<bool>{true}));

        first.OnDcfiCompleted();
        EXPECT_EQ(completed, 1);
        EXPECT_FALSE(first.IsInProgress());
        EXPECT_TRUE(experiment->IsDcfiInProgress());
        EXPECT_EQ(busy, (std::vector<bool>{true}));

        second.OnDcfiCompleted();
        EXPECT_FALSE(experiment->IsDcfiInProgress());
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    });
}

TEST_F(Dcfi, StopAlwaysFiresCancelledAndClearsOnlyARunningFeature)
{
    OnWorker([&] {
        SeriesFeature& source = MakeSource(L"HAADF");
        DcfiFeature& dcfi = MakeDcfi(source);
        int cancelled = 0;
        auto c = dcfi.ConnectDcfiCancelled([&] { ++cancelled; });
        std::vector<bool> busy;
        auto b = experiment->ConnectBusy([&](const bool& v) { busy.push_back(v); });

        dcfi.Stop();   // idle: cancelled all the same, the flag untouched
        EXPECT_EQ(cancelled, 1);
        EXPECT_TRUE(busy.empty());

        dcfi.Run();
        dcfi.Stop();
        EXPECT_EQ(cancelled, 2);
        EXPECT_FALSE(dcfi.IsInProgress());
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    });
}

TEST_F(Dcfi, ClosingTheDisplayRemovesTheFeatureAndCancelsOnlyARunningOne)
{
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "integrating" : "idle");
        OnWorker([&] {
            SeriesFeature& source = MakeSource(L"HAADF");
            DcfiFeature& dcfi = MakeDcfi(source);
            int cancelled = 0;
            auto c = dcfi.ConnectDcfiCancelled([&] { ++cancelled; });
            if (running)
                dcfi.Run();
            dcfi.GetDcfiOutputDisplay()->NotifyClosing();
            EXPECT_EQ(cancelled, running ? 1 : 0);
            EXPECT_FALSE(InNetwork(&dcfi));
            EXPECT_FALSE(experiment->IsDcfiInProgress());
            experiment->GetFeatureNetwork().RemoveFeature(&source);
        });
    }
}

TEST_F(Dcfi, WithoutADisplayGroupTheSettingsAreRefused)
{
    OnWorker([&] {
        FlagOnlyDcfi dcfi(*experiment, worker());
        try {
            dcfi.GetDisplayGroupSettings();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No display group exists in DCFI feature");
        }
        EXPECT_TRUE(dcfi.GetExportableImageDescriptors().empty());
    });
}

TEST_F(Dcfi, ADisplayThatNoFeatureFeedsIsRefused)
{
    OnWorker([&] {
        Image* image = experiment->CreateImageSeries({&frames});
        ImageSeriesDisplay* display = experiment->CreateImageSeriesDisplay(L"alone", 1, true, *image, 0, {}, "x",
                                                                           DisplayView{{0.0, 0.0, 1.0}}, {});
        const auto operations = experiment->GetOperationNetwork().GetOperations().size();
        EXPECT_THROW(DcfiFeature(*experiment, worker(), nullptr, *display, CorrelationFunction{1}, 0.5, false),
                     std::invalid_argument);
        EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operations);
    });
}

// The integration completes on its own thread; the feature's handler runs on the worker (this
// test runs under ThreadSanitizer), and the last frame is the drift-corrected mean of the series.
TEST_F(Dcfi, ADriftingSeriesIsIntegratedIntoTheSpecimenAndTheCompletionReachesTheWorker)
{
    constexpr int kFrames = 5;
    std::atomic<int> completed{0};
    std::atomic<bool> onWorker{true};
    DcfiFeature* dcfi = nullptr;
    fastsignals::scoped_connection connection;
    Filters::MemoryImageData results;
    OnWorker([&] {
        SeriesFeature& source = MakeSource(L"HAADF");
        dcfi = &MakeDcfi(source);
        // The experiment's storage of the result, as the host's store would give it.
        dcfi->GetOutputImage()->SetImageDataStorageContainer({&results});
        connection = dcfi->ConnectDcfiCompleted([&] {
            onWorker = onWorker && worker().IsOnBackgroundThread();
            ++completed;
        });
        dcfi->Run();
        EXPECT_TRUE(experiment->IsDcfiInProgress());
        Store(kFrames);
    });
    ASSERT_TRUE(WaitFor([&] { return completed.load() > 0 && results.GetFrameCount() == kFrames; }));
    OnWorker([&] {
        EXPECT_TRUE(onWorker.load());
        EXPECT_FALSE(dcfi->IsInProgress());
        EXPECT_FALSE(experiment->IsDcfiInProgress());
        ASSERT_EQ(dcfi->GetOutputImage()->GetFrameCount(), static_cast<unsigned>(kFrames));
        const Floats last = ReadFloats(results.GetFrame(kFrames - 1).image);
        ASSERT_EQ(last.width, kSize);
        // Bilinear interpolation of the shifted frames leaves a small error; the plain mean of
        // the frames, not moved back, is far off.
        double worst = 0;
        double uncorrected = 0;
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
    });
}

// With the series already stored, giving the result its storage starts the integration at once,
// from the storage change's handlers. The first integrated frame arrives while the change is still
// being announced (a handler here waits for it, as a thread that is not scheduled for a while
// would): the integration goes on to the last frame and completes once.
TEST_F(Dcfi, AFirstFrameIntegratedWhileTheResultsStorageIsAnnouncedIsFollowedToTheEnd)
{
    constexpr int kFrames = 4;
    std::atomic<int> completed{0};
    bool firstFrameDuringTheChange = false;
    DcfiFeature* dcfi = nullptr;
    fastsignals::scoped_connection completedConnection;
    fastsignals::scoped_connection storageConnection;
    Filters::MemoryImageData results;
    Store(kFrames);
    OnWorker([&] {
        SeriesFeature& source = MakeSource(L"HAADF");
        dcfi = &MakeDcfi(source);
        completedConnection = dcfi->ConnectDcfiCompleted([&] { ++completed; });
        storageConnection = dcfi->GetOutputImage()->ConnectImageDataStorageContainerChangedSignal(
            [&] { firstFrameDuringTheChange = WaitFor([&] { return results.GetFrameCount() > 0; }); });
        dcfi->GetOutputImage()->SetImageDataStorageContainer({&results});
        dcfi->Run();
    });
    EXPECT_TRUE(firstFrameDuringTheChange);
    EXPECT_TRUE(WaitFor([&] { return completed.load() > 0 && results.GetFrameCount() == kFrames; }))
        << results.GetFrameCount() << " of " << kFrames << " frames integrated, " << completed.load() << " completions";
    OnWorker([&] {
        storageConnection.disconnect();
        EXPECT_EQ(completed.load(), 1);
        EXPECT_EQ(results.GetFrameCount(), static_cast<unsigned>(kFrames));
        EXPECT_FALSE(experiment->IsDcfiInProgress());
    });
}

} // namespace DcfiFeatureTests

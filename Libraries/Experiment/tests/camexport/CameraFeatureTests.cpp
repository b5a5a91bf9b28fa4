// The camera and EFTEM features: the displays a camera acquisition gets, pre-recording, the
// offloaded high-resolution flow, loading stored features, and the EFTEM pair of displays.

#include "CamExportSupport.h"

#include "DisplayCapabilities/DisplayCapabilities.h"
#include "Features/CameraFeature.h"
#include "Features/EFTEMFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Presenter/CapabilityInterfaces.h"
#include "presenters/CameraPreset.h"

#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <numbers>
#include <objbase.h>
#include <optional>
#include <stdexcept>

namespace CameraFeatureTests {

using namespace CamExportSupport;
namespace Sim = Qyr::Platform::HostSimulation;
using Cap = Types::DisplayCapability;
using Caps = std::set<Cap>;

// Counts the capability objects of the display that are a P or derive from it, by trying a cast on
// each presenter. These objects are separate from the numbered capabilities that
// GetCapabilities().GetCapabilities() returns, so the tests check both.
template <class P>
int CountCapabilities(Display& display)
{
    int count = 0;
    for (const auto& presenter : display.GetCapabilities().GetPresenters())
        if (std::dynamic_pointer_cast<P>(presenter))
            ++count;
    return count;
}

// Base fixture: a simulated camera acquisition and an experiment whose feature network owns the
// features under test. The tests prepare the acquisition on their own thread and do the feature
// work inside OnWorker.
class CameraFeatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_OK (0) and S_FALSE (1) both count as success, so the check is for a non-negative
        // result. TearDown holds the matching CoUninitialize.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        // The settings are filled in before the acquisition is built, because they are handed to
        // its constructor.
        settings.kind = PipelineStandIn::SimulationSettings::Kind::Camera;
        settings.width = 16;
        settings.height = 16;
        // Frames a few milliseconds apart, so that their time stamps differ.
        settings.blockTime = std::chrono::microseconds(5000);
        // The empty preset is only a starting point: tests that build a feature from this
        // acquisition call SetPreset first.
        acquisition = std::make_unique<Sim::SimulatedCameraAcquisition>(*Types::DetectorType::FromName("HAADF"),
                                                                        settings, Types::CameraPreset{}, 0);
        acquisition->SetDisplayName("Camera \xC3\xA9");
    }
    void TearDown() override
    {
        // The order matters: the experiment goes first, on its worker, while the acquisition its
        // features were built from still exists. COM is released last, after both are gone.
        OnWorker([&] { experiment.reset(); });
        acquisition.reset();
        CoUninitialize();
    }
    // The callers capture locals by reference and read results right after this returns, so they
    // depend on Call finishing the work first. A failing ASSERT inside the work leaves only the
    // lambda, not the test, and the code after the call still runs.
    void OnWorker(const std::function<void()>& work) { worker().Call(work); }
    // Goes through the experiment, so it must not be used once TearDown has reset it.
    Threading::BackgroundWorker& worker() { return experiment->GetBackgroundWorker(); }

    // Replaces the whole preset: fields other than these three return to their defaults. Call it
    // before building the feature, as the tests do, since the expected display depends on the
    // preset in force at that moment.
    void SetPreset(int cameraMode, int seriesMode, int seriesSize)
    {
        Types::CameraPreset preset;
        preset.cameraMode = Types::CameraMode{cameraMode};
        preset.seriesMode = Types::CameraSeriesMode{seriesMode};
        preset.seriesSize = seriesSize;
        acquisition->SetPreset(preset);
    }
    void SetPixlet(bool pixlet)
    {
        acquisition->CameraDetector().SetDetectorType(*Types::DetectorType::FromName(pixlet ? "Pixlet" : "Vemra"));
    }
    // Builds a feature with the experiment and worker as its leading arguments and hands it to the
    // feature network. The raw pointer is taken before the move, which empties the unique_ptr. The
    // returned reference is valid until the feature is removed or the experiment is reset.
    template <class T, class... Args>
    T& Add(Args&&... args)
    {
        auto feature = std::make_unique<T>(*experiment, worker(), std::forward<Args>(args)...);
        T* raw = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        return *raw;
    }
    // Covers the common case: no rotation and crop mode 0. The rotation test calls Add directly
    // because it needs other values for both.
    CameraFeature& MakeCamera(bool isAcquisition, bool preRecording = false, int operatingMode = 0)
    {
        return Add<CameraFeature>(*acquisition, isAcquisition, 0.0, Types::CropMode{0}, preRecording, true,
                                  Types::OperatingMode{operatingMode});
    }
    // Used to show that a removed feature, or one whose constructor threw, leaves no operations
    // behind in the network.
    std::size_t OperationCount() { return experiment->GetOperationNetwork().GetOperations().size(); }

    // Members are destroyed in reverse order, so the experiment would go before the acquisition
    // here too, the same order that TearDown enforces.
    PipelineStandIn::SimulationSettings settings;
    std::unique_ptr<Sim::SimulatedCameraAcquisition> acquisition;
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
};

// ---- Displays of a new acquisition -------------------------------------------------------------

// What each preset, operating mode, detector and pre-recording give the camera's display: camera
// mode 0 is viewing, 1 to 3 acquisitions; a series display for camera modes 2 and 3 with more than
// one frame, series mode 1 or camera mode 3; a rolling buffer for series mode 2 in camera mode 2.
// Capabilities 1 and 9 always; a series display 12 and, outside series mode 3, 5; a single-image
// display 12 unless operating mode 1, 17 and 22 when viewing, 19 and 20 on a Pixlet detector.
TEST_F(CameraFeatures, EveryPresetGetsTheDisplayItsModeAndDetectorCallFor)
{
    // The first six fields are the input of a case, the rest what is expected. The last three are
    // numbers of capability objects, not flags. For pre-recording rows only the rolling flag and
    // the series size are compared, since there is no display to check.
    struct Row {
        int cameraMode, seriesMode, seriesSize, operatingMode;
        bool pixlet, preRecording;
        bool rolling, series;
        Caps capabilities;
        int contrastMode, positioning, detectorOverlay;
    };
    // Reading the second row: camera mode 0 is viewing, which adds 17 and 22; the Pixlet detector
    // adds 19 and 20; operating mode 0 keeps 12. The fifth row is also Pixlet but an acquisition
    // in operating mode 1, so 12, 17 and 22 drop out and the detector overlay goes from 1 to 0.
    // The seventh row is a series, and there the Pixlet detector adds nothing.
    const Row rows[] = {
        {0, 1, 1, 0, false, false, false, false, {Cap{1}, Cap{9}, Cap{12}, Cap{17}, Cap{22}}, 0, 1, 0},
        {0, 1, 1, 0, true, false, false, false, {Cap{1}, Cap{9}, Cap{12}, Cap{17}, Cap{19}, Cap{20}, Cap{22}}, 1, 1, 1},
        {0, 2, 50, 1, false, false, false, false, {Cap{1}, Cap{9}, Cap{17}, Cap{22}}, 0, 1, 0},
        {1, 1, 50, 0, false, false, false, false, {Cap{1}, Cap{9}, Cap{12}}, 0, 1, 0},
        {1, 2, 2, 1, true, false, false, false, {Cap{1}, Cap{9}, Cap{19}, Cap{20}}, 1, 1, 0},
        {2, 1, 1, 0, false, false, false, true, {Cap{1}, Cap{5}, Cap{9}, Cap{12}}, 0, 0, 0},
        {2, 2, 50, 0, true, false, true, true, {Cap{1}, Cap{5}, Cap{9}, Cap{12}}, 0, 0, 0},
        {2, 2, 1, 0, false, false, true, false, {Cap{1}, Cap{9}, Cap{12}}, 0, 1, 0},
        {2, 3, 2, 0, false, false, false, true, {Cap{1}, Cap{9}, Cap{12}}, 0, 0, 0},
        {3, 3, 1, 1, true, false, false, true, {Cap{1}, Cap{9}, Cap{12}}, 0, 0, 0},
        {3, 2, 1, 0, false, false, false, true, {Cap{1}, Cap{5}, Cap{9}, Cap{12}}, 0, 0, 0},
        {2, 2, 50, 0, false, true, true, false, {}, 0, 0, 0},
        {0, 1, 1, 0, true, true, false, false, {}, 0, 0, 0},
    };
    for (const Row& row : rows) {
        const bool isAcquisition = row.cameraMode != 0;
        // The trace names the whole case, because all rows share the same assertions and a failure
        // would not otherwise show which one it came from.
        SCOPED_TRACE(testing::Message() << "camera mode " << row.cameraMode << ", series mode " << row.seriesMode << ", size "
                                        << row.seriesSize << ", operating mode " << row.operatingMode << ", pixlet "
                                        << row.pixlet << ", pre-recording " << row.preRecording);
        SetPreset(row.cameraMode, row.seriesMode, row.seriesSize);
        SetPixlet(row.pixlet);
        OnWorker([&] {
            CameraFeature& camera = MakeCamera(isAcquisition, row.preRecording, row.operatingMode);
            // The rolling flag and series size are checked before the pre-recording branch,
            // because they must hold even while the feature has no display.
            EXPECT_EQ(camera.IsRollingBuffer(), row.rolling);
            EXPECT_EQ(camera.GetSeriesSize(), row.seriesSize);
            ImageDisplay* display = camera.GetImageDisplay();
            // Until pre-recording finishes there is no display, the display list is empty and
            // asking for export descriptors throws. The feature is removed before the early
            // return, or its operations would spoil the count after the loop.
            if (row.preRecording) {
                EXPECT_EQ(display, nullptr);
                EXPECT_TRUE(camera.GetImageDisplays().empty());
                EXPECT_THROW(camera.GetExportableImageDescriptors(), std::runtime_error);
                experiment->GetFeatureNetwork().RemoveFeature(&camera);
                return;
            }
            // Leaves the lambda when there is no display, as the lines below dereference it.
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->GetLabel(), L"Camera \u00E9");
            EXPECT_EQ(display->GetPriority(), 1);
            EXPECT_EQ(dynamic_cast<ImageSeriesDisplay*>(display) != nullptr, row.series);
            // Only a viewing display can be closed by the user; that of an acquisition stays open.
            EXPECT_EQ(display->IsClosable(), !isAcquisition);
            // 9 (raw data) comes from the display chain once it is connected.
            EXPECT_EQ(display->GetCapabilities().GetCapabilities(), row.capabilities);
            // Capability objects: markings always, the contrast mode for a single-image Pixlet
            // display, positioning on a single-image display, the detector overlay for Pixlet viewing.
            EXPECT_EQ(CountCapabilities<Presenter::ImageMarkingsCapability>(*display), 1);
            // The three counts below are exact, so a capability object attached twice fails as
            // well as a missing one.
            EXPECT_EQ(CountCapabilities<Presenter::ContrastModeCapability>(*display), row.contrastMode);
            EXPECT_EQ(CountCapabilities<Presenter::PositioningCapability>(*display), row.positioning);
            EXPECT_EQ(CountCapabilities<Presenter::DetectorShapeOverlayCapability>(*display), row.detectorOverlay);
            // Each row removes its own feature, so the next one starts from an empty network. The
            // camera reference and the display pointer must not be used after this.
            experiment->GetFeatureNetwork().RemoveFeature(&camera);
        });
    }
    // Thirteen features have come and gone by now; a single operation left behind by any of them
    // shows up here.
    OnWorker([&] { EXPECT_EQ(OperationCount(), 0u); });
}

// The feature starts without display or rotation operation. FinishPreRecording passes the request
// on to the acquisition, creates the display and raises the signal, all before it returns, so the
// results can be checked directly afterwards.
TEST_F(CameraFeatures, PreRecordingShowsASeriesOnlyWhenItFinishesAndSignalsOnce)
{
    // Camera mode 2 with series mode 3 describes a focus series, which is why capability 5 is
    // missing from the set expected below.
    SetPreset(2, 3, 5);
    SetPixlet(true);
    OnWorker([&] {
        CameraFeature& camera = MakeCamera(false, true);
        EXPECT_TRUE(camera.IsPreRecordingEnabled());
        EXPECT_EQ(camera.GetImageDisplay(), nullptr);
        EXPECT_EQ(camera.GetRotationOperation(), nullptr);
        EXPECT_FALSE(camera.GetDisplayGroupSettings().rotation.has_value());
        int finalized = 0;
        auto connection = camera.ConnectFinalizePreRecordingSignal([&] { ++finalized; });
        camera.FinishPreRecording();
        // Exactly one request must reach the acquisition and exactly one signal the listener; a
        // repeated notification would make either count 2.
        EXPECT_EQ(acquisition->FinishPreRecordingRequests(), 1);
        EXPECT_EQ(finalized, 1);
        // A series display even for a viewing feature, without markings or detector overlay.
        auto* series = dynamic_cast<ImageSeriesDisplay*>(camera.GetImageDisplay());
        ASSERT_NE(series, nullptr);
        // The feature was made with isAcquisition false, and without pre-recording its display
        // would be closable. The one made after pre-recording is not.
        EXPECT_FALSE(series->IsClosable());
        // A focus series (series mode 3) is not offered for integration (no capability 5).
        EXPECT_EQ(series->GetCapabilities().GetCapabilities(), (Caps{Cap{1}, Cap{9}, Cap{12}}));
        EXPECT_EQ(CountCapabilities<Presenter::ImageMarkingsCapability>(*series), 0);
        EXPECT_EQ(CountCapabilities<Presenter::DetectorShapeOverlayCapability>(*series), 0);
        EXPECT_EQ(camera.GetImageDisplays(), std::vector<ImageDisplay*>{series});
    });
}

// Counterpart of the offloaded tests: there completion adds capability 3 and a toggle requests
// storage, whereas here the capabilities stay the same and the toggle has no effect.
TEST_F(CameraFeatures, CompletionChangesNothingForViewingAndSingleShots)
{
    for (int cameraMode : {0, 1}) {
        SCOPED_TRACE(cameraMode);
        SetPreset(cameraMode, 1, 1);
        OnWorker([&] {
            CameraFeature& camera = MakeCamera(cameraMode != 0);
            // A copy of the set, not a reference, so that the comparison after completion is
            // against the earlier state.
            const Caps before = camera.GetImageDisplay()->GetCapabilities().GetCapabilities();
            int requests = 0;
            auto connection = camera.ConnectHighResolutionDisplayStorageRequest([&] { ++requests; });
            camera.AcquisitionCompleted();
            EXPECT_EQ(camera.GetImageDisplay()->GetCapabilities().GetCapabilities(), before);
            camera.GetImageDisplay()->ToggleHighResolutionDisplay();
            EXPECT_EQ(requests, 0);
        });
    }
}

// Follows values given after construction down to the rotation operation and the group settings,
// then checks that displays, outputs and export descriptors agree with one another.
TEST_F(CameraFeatures, RotationAndReconfigurationReachTheMainGroup)
{
    SetPreset(2, 1, 5);
    OnWorker([&] {
        // Degrees from the host, radians inside.
        CameraFeature& camera = Add<CameraFeature>(*acquisition, true, 90.0, Types::CropMode{1}, false, false,
                                                   Types::OperatingMode{0});
        EXPECT_DOUBLE_EQ(camera.GetRotationAngle(), std::numbers::pi / 2);
        EXPECT_EQ(camera.GetRotationCropMode(), Types::CropMode{1});
        // 45 degrees must arrive in the rotation operation as pi / 4, just as the constructor's 90
        // became pi / 2. The setter therefore converts in the same way as the constructor.
        camera.SetRotationAngle(45.0);
        camera.SetCropMode(Types::CropMode{2});
        EXPECT_DOUBLE_EQ(camera.GetRotationOperation()->GetRotation(), std::numbers::pi / 4);
        EXPECT_EQ(camera.GetDisplayGroupSettings().rotation->cropMode, Types::CropMode{2});
        // The preset asked for 5 frames; the size given here replaces it, so the feature reports
        // 7.
        camera.Reconfigure(*acquisition, 7);
        EXPECT_EQ(camera.GetSeriesSize(), 7);
        // The main display and outputs answer; the descriptor names the main display.
        ImageDisplay* display = camera.GetImageDisplay();
        IImageOutput* output = camera.GetImageOutput(*display);
        ASSERT_NE(output, nullptr);
        // Display to output and back again must end at the same display.
        EXPECT_EQ(camera.GetImageDisplay(output), display);
        EXPECT_TRUE(camera.DoesOutput(*output));
        // The image output and the series output of the main display both count as the feature's
        // own.
        EXPECT_TRUE(camera.DoesOutput(*camera.GetImageSeriesOutput(*display)));
        const auto descriptors = camera.GetExportableImageDescriptors();
        ASSERT_EQ(descriptors.size(), 1u);
        EXPECT_EQ(descriptors[0].kind, 1);
        EXPECT_EQ(descriptors[0].label, display->GetLabel());
        EXPECT_EQ(descriptors[0].sources.at(0).imageOutput, output);
    });
}

// ---- The offloaded flow ------------------------------------------------------------------------

class OffloadedCamera : public CameraFeatures
{
protected:
    // Prepares a camera whose main series already has three frames, with counters on its two
    // high-resolution signals. The preset uses camera mode 3 because that gives a series display,
    // which the cast below needs.
    void SetUp() override
    {
        CameraFeatures::SetUp();
        SetPreset(3, 1, 3);
        // The host's storage of the main series: three frames 10 ms apart.
        OnWorker([&] {
            // The container is attached while still empty and the frames are appended afterwards,
            // as they would arrive during an acquisition.
            camera = &MakeCamera(true);
            camera->GetImageSeries().SetImageDataStorageContainer({&mainFrames});
        });
        // Frame i has the value i in every pixel and the time stamps are 10, 20 and 30 ms.
        // StoredFrames reads these stamps back through the series to stamp its own frames.
        for (int i = 0; i < 3; ++i)
            mainFrames.Append(FloatImage(16, 16, [i](LONG, LONG) { return i; }), nullptr,
                              std::chrono::milliseconds(10 * (i + 1)));
        OnWorker([&] {
            main = dynamic_cast<ImageSeriesDisplay*>(camera->GetImageDisplay());
            requestConnection = camera->ConnectHighResolutionDisplayStorageRequest([&] { ++requests; });
            closeConnection = camera->ConnectHighResolutionDisplayClose([&] { ++closes; });
        });
        // Checked on the test's own thread, so a failure here ends SetUp and the test body, which
        // dereferences main, does not run.
        ASSERT_NE(main, nullptr);
    }
    // The stored full-resolution frames, stamped as the main series' frames are.
    Image* StoredFrames(bool lookupByTimestamp)
    {
        // Whether frames can be found by time stamp decides which frame the high-resolution
        // display opens on, so it is set before the series is created.
        full.SetSupportsFrameLookupByTimestamp(lookupByTimestamp);
        Image& series = camera->GetImageSeries();
        // The frames are 32 by 32 against 16 by 16 in the main series, but equal in number and
        // time stamps. Each call appends to the same container, so a second call in one test would
        // leave six frames instead of three.
        for (unsigned int i = 0; i < series.GetFrameCount(); ++i)
            full.Append(FloatImage(32, 32, [i](LONG, LONG) { return i; }), nullptr, series.GetFrameTimestamp(i));
        return experiment->CreateImageSeries({&full});
    }

    // The containers belong to the fixture so that they outlive the series built on them: TearDown
    // resets the experiment before any member is destroyed.
    Filters::MemoryImageData mainFrames;
    Filters::MemoryImageData full;
    // Both pointers are owned elsewhere and point to nothing valid once the experiment is reset.
    CameraFeature* camera = nullptr;
    ImageSeriesDisplay* main = nullptr;
    int requests = 0;
    int closes = 0;
    // Kept as members because a scoped connection removes its handler when it is destroyed. They
    // come after the counters and so are destroyed before them.
    fastsignals::scoped_connection requestConnection;
    fastsignals::scoped_connection closeConnection;
};

TEST_F(OffloadedCamera, ATimestampLookupShowsTheMainDisplaysFrameAndASecondToggleCloses)
{
    OnWorker([&] {
        // Completion only makes the display available by adding capability 3. The toggle that
        // follows opens nothing itself; it raises a request, and the test then answers in place of
        // the storage by calling OpenHighResolutionDisplay.
        camera->AcquisitionCompleted();
        EXPECT_TRUE(main->GetCapabilities().HasCapability(Cap{3}));
        EXPECT_TRUE(main->IsAcquisitionCompleted());
        main->ToggleHighResolutionDisplay();
        EXPECT_EQ(requests, 1);

        // Frame 1 of the main series is stamped 20 ms, and the stored frame with that stamp is
        // also index 1. The middle frame is used because it differs from both the first frame and
        // the last one, which is shown when lookup is not possible.
        main->SetSeriesIndex(1);
        camera->OpenHighResolutionDisplay(StoredFrames(true));
        auto* mrc = dynamic_cast<ImageSeriesDisplay*>(camera->GetMrcDisplay());
        ASSERT_NE(mrc, nullptr);
        EXPECT_EQ(mrc->GetLabel(), L"High Resolution");
        EXPECT_TRUE(mrc->IsClosable());
        EXPECT_EQ(mrc->GetPriority(), 0);
        EXPECT_EQ(mrc->GetCapabilities().GetCapabilities(), (Caps{Cap{1}, Cap{3}, Cap{4}, Cap{9}, Cap{12}, Cap{17}}));
        EXPECT_TRUE(main->GetCapabilities().HasCapability(Cap{4}));
        EXPECT_EQ(mrc->GetSeriesIndex(), 1);
        // The high-resolution display is exported second but never listed.
        EXPECT_EQ(camera->GetImageDisplays(), std::vector<ImageDisplay*>{main});
        const auto descriptors = camera->GetExportableImageDescriptors();
        ASSERT_EQ(descriptors.size(), 2u);
        EXPECT_EQ(descriptors[1].display, mrc);
        EXPECT_EQ(camera->GetImageOutput(*mrc), &camera->GetMrcSeriesSelectOperation()->GetImageOutput());

        // Profiles go on the display whose output is given: the high-resolution one, else the main one.
        // They are the stored profile contexts, reaching the profiles' geometry.
        IntensityProfileFeatureContext intensity;
        intensity.start = {1.0, 1.0};
        intensity.end = {6.0, 6.0};
        intensity.width = 2.0;
        RadialProfileFeatureContext radial;
        radial.start = {2.0, 3.0};
        radial.end = {5.0, 4.0};
        radial.width = 3.0;
        // The output passed in selects the source display. The profile still has the camera as its
        // parent feature, although it lies on the second display.
        IntensityProfileFeature* onMrc =
            camera->CreateIntensityProfile(&camera->GetMrcSeriesSelectOperation()->GetImageOutput(), intensity);
        EXPECT_EQ(&onMrc->GetSourceDisplay(), static_cast<ImageDisplay*>(mrc));
        EXPECT_EQ(onMrc->GetParentFeature(), camera);
        EXPECT_DOUBLE_EQ(onMrc->GetP2().x, 6.0);
        EXPECT_DOUBLE_EQ(onMrc->GetWidth(), 2.0);
        // A null output stands for the main display.
        RadialProfileFeature* onMain = camera->CreateRadialProfile(nullptr, radial);
        EXPECT_EQ(&onMain->GetSourceDisplay(), static_cast<ImageDisplay*>(main));
        EXPECT_DOUBLE_EQ(onMain->GetP1().y, 3.0);
        EXPECT_DOUBLE_EQ(onMain->GetWidth(), 3.0);
        // The profiles go before the toggle below closes the display that one of them is drawn on.
        experiment->GetFeatureNetwork().RemoveFeature(onMrc);
        experiment->GetFeatureNetwork().RemoveFeature(onMain);

        // Moving the main display and asking to synchronise follows it.
        main->SetSeriesIndex(2);
        // The main display is now on the frame stamped 30 ms, so the high-resolution one must move
        // from index 1 to index 2.
        main->SynchronizeTimestamp();
        EXPECT_EQ(mrc->GetSeriesIndex(), 2);

        // With the display open, the toggle closes it: closes becomes 1 while requests stays at 1.
        // The mrc pointer is no longer used from here on.
        main->ToggleHighResolutionDisplay();
        EXPECT_EQ(camera->GetMrcDisplay(), nullptr);
        EXPECT_FALSE(main->GetCapabilities().HasCapability(Cap{4}));
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(requests, 1);
    });
}

// Without lookup the two displays cannot be kept in step, so neither receives capability 4.
TEST_F(OffloadedCamera, WithoutTimestampLookupTheLastFrameIsShown)
{
    OnWorker([&] {
        camera->AcquisitionCompleted();
        // Puts the main display on the first frame, so that index 2 below can only come from
        // falling back to the last frame and not from a match.
        main->SetSeriesIndex(0);
        camera->OpenHighResolutionDisplay(StoredFrames(false));
        auto* mrc = dynamic_cast<ImageSeriesDisplay*>(camera->GetMrcDisplay());
        ASSERT_NE(mrc, nullptr);
        EXPECT_EQ(mrc->GetSeriesIndex(), 2);
        EXPECT_FALSE(mrc->GetCapabilities().HasCapability(Cap{4}));
        EXPECT_FALSE(main->GetCapabilities().HasCapability(Cap{4}));
        // Closing the display's window closes it the same way.
        mrc->NotifyClosing();
        EXPECT_EQ(camera->GetMrcDisplay(), nullptr);
        EXPECT_EQ(closes, 1);
    });
}

// Completion may be reported more than once. If every report added a handler, the first toggle
// would raise three requests instead of one.
TEST_F(OffloadedCamera, RepeatedCompletionsKeepOneToggleHandler)
{
    OnWorker([&] {
        camera->AcquisitionCompleted();
        camera->AcquisitionCompleted();
        camera->AcquisitionCompleted();
        main->ToggleHighResolutionDisplay();
        EXPECT_EQ(requests, 1);
        camera->OpenHighResolutionDisplay(StoredFrames(true));
        // One click closes the display once: it does not reopen it.
        main->ToggleHighResolutionDisplay();
        EXPECT_EQ(camera->GetMrcDisplay(), nullptr);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(requests, 1);
    });
}

// The failure is reported with no display open, so there is nothing to close: the close signal
// stays silent and the export still offers the main display alone.
TEST_F(OffloadedCamera, AFailedStorageRequestLeavesTheFeatureAsItWas)
{
    OnWorker([&] {
        camera->AcquisitionCompleted();
        camera->OnStorageRequestOpenHighResolutionDisplayFailed(L"The stored frames could not be read.");
        EXPECT_EQ(camera->GetMrcDisplay(), nullptr);
        EXPECT_EQ(closes, 0);
        EXPECT_EQ(camera->GetExportableImageDescriptors().size(), 1u);
    });
}

// ---- Loading -----------------------------------------------------------------------------------

class LoadedCamera : public CameraFeatures
{
protected:
    // Builds a series in which every frame carries the same metadata. The focus property is
    // written only when a value is given, so that a missing property and one set to false stay
    // separate cases. The container must outlive the returned image.
    Image* StoredImage(Filters::MemoryImageData& data, unsigned frames, std::optional<Qyr::MetadataLib::CustomPropertyValue> focus)
    {
        Qyr::MetadataLib::Metadata record;
        if (focus)
            record.CustomProperties[L"Lumivo.Optics.FocusSeries"] = *focus;
        for (unsigned i = 0; i < frames; ++i)
            data.Append(FloatImage(8, 8, [i](LONG, LONG) { return i; }), MetadataObject(record),
                        std::chrono::milliseconds(10 * (i + 1)));
        return experiment->CreateImageSeries({&data});
    }
    // Fills in the stored display settings that the loading tests share. A missing rotation is
    // passed on as missing, not replaced by zero, because one test depends on that difference.
    static DisplayGroupContext Display(Image* image, std::wstring label, std::optional<RotationSettings> rotation)
    {
        DisplayGroupContext context;
        context.imageDisplayContext.label = std::move(label);
        context.imageDisplayContext.id = "c";
        context.imageDisplayContext.image = image;
        context.imageDisplayContext.seriesIndex = 1;
        context.rotation = rotation;
        return context;
    }
    // The main and high-resolution series need separate containers, since StoredImage appends to
    // whichever one it is given.
    Filters::MemoryImageData mainData;
    Filters::MemoryImageData mrcData;
};

TEST_F(LoadedCamera, ASeriesIsMarkedForIntegrationUnlessItIsAFocusSeries)
{
    struct Row {
        const char* name;
        std::optional<Qyr::MetadataLib::CustomPropertyValue> focus;
        bool capabilityFive;
    };
    // The property need not be a boolean: integer 1 counts as true and takes capability 5 away,
    // while double 0 counts as false and leaves it in place.
    const Row rows[] = {
        {"no property", std::nullopt, true},
        {"true", Qyr::MetadataLib::CustomPropertyValue{true}, false},
        {"false", Qyr::MetadataLib::CustomPropertyValue{false}, true},
        {"integer 1", Qyr::MetadataLib::CustomPropertyValue{std::int32_t{1}}, false},
        {"double 0", Qyr::MetadataLib::CustomPropertyValue{0.0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new container for each row keeps every series at three frames.
        Filters::MemoryImageData data;
        OnWorker([&] {
            CameraFeatureContext context;
            context.inputOperation.image = StoredImage(data, 3, row.focus);
            // Stored rotations are already in radians: 0.5 is read back below as 0.5, with no
            // conversion from degrees.
            context.display = Display(context.inputOperation.image, L"Saved", RotationSettings{0.5, Types::CropMode{1}, 0.0});
            context.isOffloaded = true;
            context.remoteStoragePath = L"/data/offload";
            CameraFeature& camera = Add<CameraFeature>(context);
            auto* series = dynamic_cast<ImageSeriesDisplay*>(camera.GetImageDisplay());
            ASSERT_NE(series, nullptr);
            const Caps capabilities = series->GetCapabilities().GetCapabilities();
            EXPECT_EQ(capabilities.count(Cap{5}), row.capabilityFive ? 1u : 0u);
            // Each count is 0 or 1, so a sum of 3 means that all three are present. Capability 3
            // is there straight after loading, without a call to AcquisitionCompleted.
            EXPECT_EQ(capabilities.count(Cap{1}) + capabilities.count(Cap{9}) + capabilities.count(Cap{3}), 3u);
            EXPECT_DOUBLE_EQ(camera.GetRotationAngle(), 0.5);
            EXPECT_EQ(camera.GetRemoteStoragePath(), L"/data/offload");
            experiment->GetFeatureNetwork().RemoveFeature(&camera);
        });
    }
    // Metadata without the property means that the series is not a focus series.
    EXPECT_FALSE(CameraFeature::IsFocusSeriesFromMetadata(Qyr::MetadataLib::Metadata{}));
    Qyr::MetadataLib::Metadata text;
    text.CustomProperties[L"Lumivo.Optics.FocusSeries"] = std::wstring(L"yes");
    // EXPECT_THROW looks only at the type, so the inner handler compares the message and then
    // throws again. Text has no reading as true or false and is refused, not taken as false.
    EXPECT_THROW(
        {
            try {
                CameraFeature::IsFocusSeriesFromMetadata(text);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unsupported custom property value for VariantGet.");
                throw;
            }
        },
        std::runtime_error);
}

// The high-resolution input and display contexts belong together; this context has the input but
// no display.
TEST_F(LoadedCamera, OneHighResolutionContextAloneIsRefusedAndLeavesNothing)
{
    OnWorker([&] {
        const std::size_t before = OperationCount();
        CameraFeatureContext context;
        context.inputOperation.image = StoredImage(mainData, 1, std::nullopt);
        context.display = Display(context.inputOperation.image, L"Saved", RotationSettings{});
        context.mrcInputOperation = CameraInputOperationContext{context.inputOperation.image};
        try {
            // Built directly and not through Add, so that the exception comes straight from the
            // constructor and the network never receives the feature.
            CameraFeature camera(*experiment, worker(), context);
            ADD_FAILURE() << "the context was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unexpected state when loading offloaded display and operation settings.");
        }
        // The constructor has to take back any operations it had already added before it threw.
        EXPECT_EQ(OperationCount(), before);
    });
}

// With both contexts present the second display is open as soon as the feature is loaded, without
// a storage request.
TEST_F(LoadedCamera, BothHighResolutionContextsReopenTheDisplay)
{
    OnWorker([&] {
        CameraFeatureContext context;
        context.inputOperation.image = StoredImage(mainData, 3, std::nullopt);
        context.display = Display(context.inputOperation.image, L"Saved", RotationSettings{});
        Image* mrcImage = StoredImage(mrcData, 3, std::nullopt);
        context.mrcInputOperation = CameraInputOperationContext{mrcImage};
        context.mrcDisplay = Display(mrcImage, L"High Resolution", RotationSettings{});
        CameraFeature& camera = Add<CameraFeature>(context);
        ASSERT_NE(camera.GetMrcDisplay(), nullptr);
        EXPECT_TRUE(camera.GetMrcDisplay()->GetCapabilities().HasCapability(Cap{4}));
        EXPECT_TRUE(camera.GetImageDisplay()->GetCapabilities().HasCapability(Cap{4}));
        // The toggle is used on the high-resolution display itself this time; it closes the
        // display just as a toggle on the main one does, and capability 4 leaves the main display
        // with it.
        camera.GetMrcDisplay()->ToggleHighResolutionDisplay();
        EXPECT_EQ(camera.GetMrcDisplay(), nullptr);
        EXPECT_FALSE(camera.GetImageDisplay()->GetCapabilities().HasCapability(Cap{4}));
    });
}

TEST_F(LoadedCamera, AContextWithoutRotationLoadsUnturned)
{
    OnWorker([&] {
        CameraFeatureContext context;
        context.inputOperation.image = StoredImage(mainData, 1, std::nullopt);
        context.display = Display(context.inputOperation.image, L"Saved", std::nullopt);
        CameraFeature& camera = Add<CameraFeature>(context);
        ASSERT_NE(camera.GetImageDisplay(), nullptr);
        // The stored image has a single frame, so it loads into a single-image display.
        EXPECT_EQ(dynamic_cast<ImageSeriesDisplay*>(camera.GetImageDisplay()), nullptr);
        EXPECT_EQ(camera.GetRotationAngle(), 0.0);
        EXPECT_EQ(camera.GetRotationCropMode(), Types::CropMode{0});
        EXPECT_EQ(camera.GetRotationOperation()->GetParentRotation(), 0.0);

        // The EFTEM feature reads its context separately, so the same missing rotation is tried
        // there too, on the same stored image.
        EFTEMFeatureContext eftem;
        eftem.inputOperation.image = context.inputOperation.image;
        eftem.display = Display(context.inputOperation.image, L"Saved", std::nullopt);
        EFTEMFeature& loaded = Add<EFTEMFeature>(eftem);
        EXPECT_EQ(loaded.GetRotationAngle(), 0.0);
        EXPECT_EQ(loaded.GetRotationCropMode(), Types::CropMode{0});
    });
}

// ---- EFTEM -------------------------------------------------------------------------------------

TEST_F(CameraFeatures, EftemShowsTheSeriesTwiceAndTurnsBothDisplays)
{
    SetPreset(2, 1, 2);
    Types::CameraPreset preset;
    preset.cameraMode = Types::CameraMode{2};
    preset.seriesSize = 5;
    // Declared outside the worker call so that it outlives the feature, which is reconfigured with
    // it and removed before the call ends.
    Sim::SimulatedCameraAcquisition limited(*Types::DetectorType::FromName("HAADF"), settings, preset, 5);
    OnWorker([&] {
        // The host gives degrees; the feature works in radians.
        const double start = 10.0 * std::numbers::pi / 180.0;
        EFTEMFeature& eftem = Add<EFTEMFeature>(*acquisition, 10.0, Types::CropMode{0});
        auto* input = dynamic_cast<ImageSeriesDisplay*>(eftem.GetInputImageDisplay());
        ImageDisplay* output = eftem.GetOutputImageDisplay();
        ASSERT_NE(input, nullptr);
        ASSERT_NE(output, nullptr);
        // The input display steps through the series, while the output shows one computed image.
        EXPECT_EQ(dynamic_cast<ImageSeriesDisplay*>(output), nullptr);
        EXPECT_EQ(input->GetLabel(), L"Camera \u00E9");
        EXPECT_EQ(output->GetLabel(), L"Thickness Map");
        // 9 (raw data) comes from the display chain once it is connected.
        EXPECT_EQ(input->GetCapabilities().GetCapabilities(), (Caps{Cap{1}, Cap{9}, Cap{12}}));
        EXPECT_EQ(output->GetCapabilities().GetCapabilities(), (Caps{Cap{9}, Cap{12}}));
        EXPECT_FALSE(input->IsClosable());
        EXPECT_FALSE(output->IsClosable());
        EXPECT_EQ(input->GetPriority(), 1);
        EXPECT_EQ(output->GetPriority(), 1);
        EXPECT_DOUBLE_EQ(eftem.GetRotationAngle(), start);

        const double thirty = 30.0 * std::numbers::pi / 180.0;
        // One setter has to reach both rotation operations, each ending at 30 degrees in radians,
        // about 0.5236.
        eftem.SetRotationAngle(30.0);
        EXPECT_DOUBLE_EQ(eftem.GetRotationOperation()->GetRotation(), thirty);
        EXPECT_DOUBLE_EQ(eftem.GetInputRotationOperation()->GetRotation(), thirty);
        // Unlike the angle, the crop mode goes to the output side only; the input rotation keeps
        // mode 0.
        eftem.SetCropMode(Types::CropMode{2});
        EXPECT_EQ(eftem.GetRotationCropMode(), Types::CropMode{2});
        EXPECT_EQ(eftem.GetInputRotationOperation()->GetMode(), Types::CropMode{0});

        // The feature's image output maps to the input display and back. The output of the input
        // side's series selection is not reported as the feature's own.
        IImageOutput* out = eftem.GetImageOutput();
        EXPECT_EQ(eftem.GetImageDisplay(out), input);
        EXPECT_TRUE(eftem.DoesOutput(*out));
        EXPECT_FALSE(eftem.DoesOutput(eftem.GetInputSeriesSelectOperation()->GetImageOutput()));
        EXPECT_EQ(eftem.GetImageOutput(*input), out);
        // The output display still answers with the series it is computed from, which is the input
        // operation's series output.
        EXPECT_EQ(eftem.GetImageSeriesOutput(*output), &eftem.GetInputOperation().SeriesOutput());
        const auto descriptors = eftem.GetExportableImageDescriptors();
        // Only the thickness map is offered for export; the input display is left out.
        ASSERT_EQ(descriptors.size(), 1u);
        EXPECT_EQ(descriptors[0].display, output);
        EXPECT_EQ(descriptors[0].label, L"Thickness Map");

        // Reconfiguring with an acquisition of 5 frames: series size 0 takes no frame limit, 5 does.
        eftem.Reconfigure(limited, 0);
        EXPECT_EQ(eftem.GetInputOperation().GetFramesLimitNode(), nullptr);
        eftem.Reconfigure(limited, 5);
        EXPECT_NE(eftem.GetInputOperation().GetFramesLimitNode(), nullptr);
        eftem.AcquisitionCompleted();
        // Removal after two reconfigurations and a completion must still take every operation with
        // it.
        experiment->GetFeatureNetwork().RemoveFeature(&eftem);
        EXPECT_EQ(OperationCount(), 0u);
    });
}

// The stored context describes a single display, and its label goes to the output. The input
// display gets the fixed label "Input Series" and the id "A" instead of the stored "c".
TEST_F(LoadedCamera, ALoadedEftemFeatureRenamesItsInputDisplay)
{
    OnWorker([&] {
        EFTEMFeatureContext context;
        context.inputOperation.image = StoredImage(mainData, 3, std::nullopt);
        context.display = Display(context.inputOperation.image, L"Thickness Map", RotationSettings{0.3, Types::CropMode{1}, 0.0});
        EFTEMFeature& eftem = Add<EFTEMFeature>(context);
        auto* input = dynamic_cast<ImageSeriesDisplay*>(eftem.GetInputImageDisplay());
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->GetLabel(), L"Input Series");
        EXPECT_EQ(input->Id(), "A");
        EXPECT_EQ(eftem.GetOutputImageDisplay()->GetLabel(), L"Thickness Map");
        EXPECT_TRUE(input->GetCapabilities().HasCapability(Cap{12}));
        // A loaded output display has capability 1, which the output of a new acquisition does
        // not.
        EXPECT_TRUE(eftem.GetOutputImageDisplay()->GetCapabilities().HasCapability(Cap{1}));
        EXPECT_DOUBLE_EQ(eftem.GetRotationAngle(), 0.3);
        EXPECT_EQ(eftem.GetRotationCropMode(), Types::CropMode{1});
    });
}

} // namespace CameraFeatureTests

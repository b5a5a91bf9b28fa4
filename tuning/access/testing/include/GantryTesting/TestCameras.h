#pragma once
// The test double's cameras: camera detectors (plain and the screen camera) with their insertion
// moving on the platform clock, contexts that a test's Revise script can change, exposure
// settings, acquisition tasks with state, the fluorescent screen and the CMOS protector whose
// states follow a script over (simulated) time. Every call is recorded in the instrument's call
// log ("ICameraDetector::Insert", ...), where a test can also inject failures.
//
// Frames come through a real pipeline: a context's output is the output end of the pipeline
// stand-in's input filter; a task sends each frame (a 16-bit image whose pixels all hold the
// frame's serial number, with the camera's metadata object) into it. A single task sends its
// frames on Start; a continuous task (0 frames) sends one for each read of an image sink the
// test factory made on that output, until it is stopped or aborted.

#include "GantryTesting/TestInstrument.h"

#include <Kelvo/Cameras.h>
#include <Kelvo/Interfaces.h>
#include <MetadataLib/MetadataLib.h>
#include <QyrClock/Clock.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Prismo::Testing {

// The values a context holds; a camera's present values are copied into each new context.
struct TestContextValues {
    Qyr::Imaging::size_2d<int> binning{1, 1};
    Qyr::Imaging::rectangle<int> readoutArea{0, 0, 4096, 4096};
    Qyr::Tem::Kelvo::CameraCorrectionMode correctionMode = Qyr::Tem::Kelvo::CameraCorrectionMode::None;
    bool electronCounting = false;
    bool alignIntegratedImageSupported = false;
    bool alignIntegratedImage = false;
    std::int32_t combinedSubFrames = 1;
    bool correlatedDoubleSampling = false;
    double gain = 1.0;   // the screen camera's
    Qyr::Tem::Kelvo::CameraAcquisitionMode acquisitionMode = Qyr::Tem::Kelvo::CameraAcquisitionMode::Single;
};

// One context's pipeline: the input filter, made on the first GetOutput, and the frames sent.
// The counts of one pixel of a frame: (frame serial, x, y) -> counts. A test computes them from
// the double's state (beam blanked, energy filter settings, ...) when the frame is sent.
using TestPixelFunction = std::function<std::uint16_t(int serial, int x, int y)>;

class TestFrameFeed {
public:
    // Without a pixel function every pixel holds the frame's serial number.
    TestFrameFeed(TestCallLog& log, ATL::CComPtr<MetadataLib::IMetadata> metadata, int width, int height,
                  TestPixelFunction pixels = {});
    ~TestFrameFeed();
    // The input filter's output end (a new reference).
    ATL::CComPtr<Flumen::IPipelineSource> Output();
    // Sends one frame; returns its serial number (1, 2, ...).
    int Send();
    int LastSerial() const { return serial_; }
    // The counts of pixel (0, 0) of the last frame sent (its serial number without a pixel
    // function): how a sink tells that frame has arrived.
    std::uint16_t LastFirstPixel() const { return firstPixel_; }
    // A continuous task streams: each read sends a frame.
    void SetStreaming(bool streaming) { streaming_ = streaming; }
    // Called by the factory's sinks before each read.
    void OnRead();

private:
    TestCallLog& log_;
    std::mutex mutex_;
    ATL::CComPtr<Conduvia::IInputFilter> input_;
    ATL::CComPtr<MetadataLib::IMetadata> metadata_;
    int width_;
    int height_;
    TestPixelFunction pixels_;
    std::atomic<int> serial_{0};
    std::atomic<std::uint16_t> firstPixel_{0};
    std::atomic<bool> streaming_{false};
};

class TestExposureSettings : public Qyr::Tem::Kelvo::ICameraDetectorExposureSettings {
public:
    TestExposureSettings(TestCallLog& log, double exposureTime) : log_(log), time_(exposureTime) {}
    GUID GetType() override;
    void SetExposureTime(double exposureTime) override;
    double GetExposureTime() override;
    bool IsFrameTimeSupported() override;
    void SetFrameTime(double frameTime) override;
    double GetFrameTime() override;
    bool IsExposureAndFrameTimeSupported() override;
    void SetExposureAndFrameTime(std::pair<double, double> exposureTimeAndFrameTime) override;
    std::pair<double, double> GetExposureAndFrameTime() override;
    double GetEstimatedFrameTime() override;
    double GetEstimatedExposureTime() override;

private:
    TestCallLog& log_;
    std::atomic<double> time_;
};

class TestCameraBase;

// A context over ICameraDetectorContext or IVistrelDetectorContext (Base).
template <class Base>
class TestContext : public Base {
public:
    TestContext(TestCameraBase& camera, TestContextValues values);

    TestContextValues Values() const
    {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::shared_ptr<TestFrameFeed> Feed();

    Qyr::Tem::Kelvo::IDetector& GetDetector() override;
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    void SetLatencyPerformanceMode(Qyr::Tem::Kelvo::LatencyPerformanceMode mode) override;
    Qyr::Tem::Kelvo::LatencyPerformanceMode GetLatencyPerformanceMode() override;
    Qyr::Tem::Kelvo::CameraAcquisitionMode GetAcquisitionMode() override;
    void SetAcquisitionMode(Qyr::Tem::Kelvo::CameraAcquisitionMode mode) override;
    Qyr::Imaging::rectangle<int> GetReadoutArea() override;
    void SetReadoutArea(const Qyr::Imaging::rectangle<int>& rect) override;
    Qyr::Imaging::size_2d<int> GetPixelBinning() override;
    void SetPixelBinning(const Qyr::Imaging::size_2d<int>& size2d) override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorExposureSettings> GetExposureSettings() override;
    void SetExposureSettings(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorExposureSettings> settings) override;
    Qyr::Tem::Kelvo::CameraCorrectionMode GetCorrectionMode() override;
    void SetCorrectionMode(Qyr::Tem::Kelvo::CameraCorrectionMode mode) override;
    bool IsElectronCountingSupported() override;
    bool GetElectronCounting() override;
    void SetElectronCounting(bool enable) override;
    bool IsAlignIntegratedImageSupported() override;
    bool GetAlignIntegratedImage() override;
    void SetAlignIntegratedImage(bool enable) override;
    bool IsSubFrameCombiningSupported() override;
    std::int32_t GetNumberOfCombinedSubFrames() override;
    void SetNumberOfCombinedSubFrames(std::int32_t numberOfSubFrames) override;
    bool IsCorrelatedDoubleSamplingSupported() override;
    bool GetCorrelatedDoubleSampling() override;
    void SetCorrelatedDoubleSampling(bool enable) override;
    bool IsAlignSubFramesSupported() override;
    bool GetAlignSubFrames() override;
    void SetAlignSubFrames(bool enable) override;
    bool IsCloseShutterDuringReadoutSupported() override;
    bool GetCloseShutterDuringReadout() override;
    void SetCloseShutterDuringReadout(bool enable) override;
    bool Revise() override;
    bool IsViewSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorViewSettings> GetViewSettings() override;
    void SetViewSettings(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorViewSettings> settings) override;
    bool IsFinalImageRecordingSupported() override;
    bool GetFinalImageRecording() override;
    void SetFinalImageRecording(bool enable) override;
    std::wstring GetRecordingLabel() override;
    void SetRecordingLabel(const std::wstring& label) override;
    std::int32_t GetNumberOfFrames() override;
    bool IsSuperResolutionSupported() override;
    std::int32_t GetStoredSuperResolutionFactor() override;
    void SetStoredSuperResolutionFactor(std::int32_t factor) override;
    bool IsFractionStorageParametersSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorDoseFractionsStorageParameters> GetFractionStorageParameters() override;
    void SetFractionStorageParameters(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorDoseFractionsStorageParameters> parameters) override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorFractionationType> GetFractionation() override;
    void SetFractionation(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorFractionationType> fractionation) override;

protected:
    void Record(const char* operation);

    TestCameraBase& camera_;
    mutable std::mutex mutex_;
    TestContextValues values_;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorExposureSettings> exposure_;
    std::shared_ptr<TestFrameFeed> feed_;
};

using TestCameraContext = TestContext<Qyr::Tem::Kelvo::ICameraDetectorContext>;

class TestScreenCameraContext : public TestContext<Qyr::Tem::Kelvo::IVistrelDetectorContext> {
public:
    using TestContext::TestContext;
    double GetGain() override;
    void SetGain(double gain) override;
};

// An acquisition task: Idle, Active, Stopping. A single task (frames > 0) sends its frames on
// Start and is Idle again; a continuous one (0 frames) stays Active and streams until Stop
// (Stopping until Wait) or Abort.
class TestCameraTask : public Qyr::Tem::Kelvo::ICameraDetectorTask {
public:
    explicit TestCameraTask(TestCallLog& log) : log_(log) {}
    // The instrument ends the task (Idle), as a camera server may.
    void End();

    Qyr::Tem::Kelvo::TaskState GetState() override;
    bool IsStartable() override;
    void Start() override;
    void Stop() override;
    void Abort() override;
    void Wait() override;
    Qyr::Tem::Kelvo::Subscription SubscribeTaskStateChanged(std::function<void(Qyr::Tem::Kelvo::TaskState)> callback) override;
    Qyr::Tem::Kelvo::Subscription SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback) override;
    std::int32_t GetNumberOfFrames() override;
    void SetNumberOfFrames(std::int32_t nrOfFrames) override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> GetContext() override;
    void SetContext(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> context) override;

private:
    std::shared_ptr<TestFrameFeed> FeedOfContext();

    TestCallLog& log_;
    std::mutex mutex_;
    Qyr::Tem::Kelvo::TaskState state_ = Qyr::Tem::Kelvo::TaskState::Idle;
    std::int32_t frames_ = 1;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> context_;
};

// What a test scripts of a camera; the defaults are those of a plain camera that is retracted.
class TestCameraBase {
public:
    TestCameraBase(TestInstrument& instrument, std::wstring name);
    virtual ~TestCameraBase() = default;

    TestCallLog& Log();
    TestInstrument& Instrument() { return instrument_; }
    std::wstring CameraName() const;

    // Insertion: inserted or not; an insertion takes `insertTime` on the clock (default 2 s).
    void SetInserted(bool inserted);
    void SetInsertTime(Qyr::Clock::Duration insertTime);
    bool IsEnabledNow() const { return enabled_; }
    void SetDoseSensitive(bool sensitive) { doseSensitive_ = sensitive; }
    void SetPositionFactor(double factor) { positionFactor_ = factor; }
    void SetPixelSize(Qyr::Imaging::size_2d<double> size) { pixelSize_ = size; }
    void SetSupportedCorrectionModes(std::vector<Qyr::Tem::Kelvo::CameraCorrectionMode> modes);
    void SetShutterValue(Qyr::Tem::Kelvo::CameraShutter shutter) { shutter_ = shutter; }
    Qyr::Tem::Kelvo::CameraShutter ShutterValue() const { return shutter_; }
    void SetSupports(bool single, bool continuous);
    void SetExposureTime(double seconds) { exposureTime_ = seconds; }
    // The values each new context starts with.
    void SetPresent(const TestContextValues& values);
    TestContextValues Present() const;
    // Run by each context's Revise on its values (none: Revise changes nothing).
    void SetReviser(std::function<void(TestContextValues&)> reviser);
    void Revise(TestContextValues& values);
    // The metadata object every frame of this camera carries (null: none), and the frame size.
    void SetFrameMetadata(ATL::CComPtr<MetadataLib::IMetadata> metadata);
    ATL::CComPtr<MetadataLib::IMetadata> FrameMetadata() const;
    void SetFrameSize(int width, int height);
    std::pair<int, int> FrameSize() const;
    // The counts of each pixel of the frames of contexts made from now on (see TestPixelFunction).
    void SetPixelFunction(TestPixelFunction pixels);
    TestPixelFunction PixelFunction() const;
    // The contexts and tasks made so far, in order.
    std::vector<std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext>> Contexts() const;
    std::vector<std::shared_ptr<TestCameraTask>> Tasks() const;

protected:
    void Record(const char* operation);
    Qyr::Tem::Kelvo::DetectorInsertionState InsertionState();
    void StartInsert();
    void FinishInsert();
    void Created(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> context);
    std::shared_ptr<TestCameraTask> NewTask();

    TestInstrument& instrument_;
    std::wstring name_;
    mutable std::mutex mutex_;
    Qyr::Tem::Kelvo::DetectorInsertionState insertion_ = Qyr::Tem::Kelvo::DetectorInsertionState::Retracted;
    Qyr::Clock::SteadyTime insertedAt_{};
    Qyr::Clock::Duration insertTime_ = std::chrono::seconds(2);
    std::atomic<bool> enabled_{false};
    std::atomic<bool> doseSensitive_{false};
    std::atomic<double> positionFactor_{1.0};
    Qyr::Imaging::size_2d<double> pixelSize_{1.4e-5, 1.4e-5};
    std::vector<Qyr::Tem::Kelvo::CameraCorrectionMode> correctionModes_{Qyr::Tem::Kelvo::CameraCorrectionMode::None,
                                                                         Qyr::Tem::Kelvo::CameraCorrectionMode::Dark,
                                                                         Qyr::Tem::Kelvo::CameraCorrectionMode::DarkAndGain};
    std::atomic<Qyr::Tem::Kelvo::CameraShutter> shutter_{Qyr::Tem::Kelvo::CameraShutter::None};
    std::atomic<bool> single_{true};
    std::atomic<bool> continuous_{false};
    std::atomic<double> exposureTime_{0.1};
    TestContextValues present_;
    std::function<void(TestContextValues&)> reviser_;
    ATL::CComPtr<MetadataLib::IMetadata> metadata_;
    int frameWidth_ = 16;
    int frameHeight_ = 16;
    TestPixelFunction pixelFunction_;
    std::vector<std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext>> contexts_;
    std::vector<std::shared_ptr<TestCameraTask>> tasks_;
};

// The camera detector over ICameraDetector or IVistrelDetector (Base).
template <class Base>
class TestCameraDetector : public Base, public TestCameraBase {
public:
    using TestCameraBase::TestCameraBase;

    std::wstring Name() override;
    bool IsRetractable() override;
    Qyr::Tem::Kelvo::DetectorInsertionState GetInsertionState() override;
    void Insert() override;
    void BeginInsert() override;
    void WaitForInsert() override;
    void Retract() override;
    void BeginRetract() override;
    void WaitForRetract() override;
    void WaitForSettling() override;
    bool IsAvailable() override;
    bool IsEnabled() override;
    void Enable() override;
    void Disable() override;
    Qyr::Tem::Kelvo::Subscription SubscribeInsertionStateChanged(std::function<void(Qyr::Tem::Kelvo::DetectorInsertionState)> callback) override;
    Qyr::Imaging::rectangle<int> GetMaximumReadOutArea() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> CreateContext() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorExposureSettings> CreateExposureSettings() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorTask> CreateTask() override;
    Qyr::Imaging::size_2d<double> GetPixelSize() override;
    Qyr::Tem::Kelvo::CameraLocation GetLocation() override;
    double GetPositionFactor() override;
    bool IsDoseSensitive() override;
    std::vector<Qyr::Tem::Kelvo::CameraCorrectionMode> GetSupportedCorrectionModes() override;
    std::vector<Qyr::Tem::Kelvo::CameraShutter> GetAvailableShutters() override;
    Qyr::Tem::Kelvo::CameraShutter GetShutter() override;
    void SetShutter(Qyr::Tem::Kelvo::CameraShutter shutter) override;
    std::vector<Qyr::Imaging::size_2d<int>> GetSupportedPixelBinningValues() override;
    bool SupportsContinuousImageAcquisition() override;
    bool SupportsSingleImageAcquisition() override;
    bool IsViewSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorViewSettings> CreateViewSettings() override;
    bool IsRecordingSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorRecordingContext> CreateRecordingContext() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorTask> task) override;
    std::int32_t GetAvailableRecordingLength(std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> context) override;
    bool IsSuperResolutionSupported() override;
    std::vector<std::int32_t> GetSupportedSuperResolution() override;
    bool IsFractionStorageParametersSupported() override;
    std::vector<Qyr::Tem::Kelvo::ImageFileFormat> GetSupportedFileFormats() override;
    std::vector<Qyr::Tem::Kelvo::DoseFractionsDataFormat> GetSupportedDoseFractionDataFormats() override;
    bool IsCameraTemperatureControlSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraTemperatureControl> GetCameraTemperatureControl() override;
    std::vector<Qyr::Tem::Kelvo::CameraFractionationType> GetSupportedFractionationTypes() override;
    bool IsDoseProtectorCalibrationNeededOnGunShiftChange() override;
};

using TestCamera = TestCameraDetector<Qyr::Tem::Kelvo::ICameraDetector>;

class TestScreenCamera : public TestCameraDetector<Qyr::Tem::Kelvo::IVistrelDetector> {
public:
    using TestCameraDetector::TestCameraDetector;
    std::shared_ptr<Qyr::Tem::Kelvo::IVistrelContext> CreateVistrelContext() override;
    std::shared_ptr<Qyr::Tem::Kelvo::IVistrelTask> CreateVistrelTask() override;
    bool IsRaskImageDewarped() override;
};

// The fluorescent screen: Insert and Retract move it at once and are recorded.
class TestGlowpane : public Qyr::Tem::Kelvo::IGlowpaneDetector {
public:
    explicit TestGlowpane(TestCallLog& log) : log_(log) {}
    bool IsInsertedNow() const { return inserted_; }

    std::wstring Name() override;
    bool IsRetractable() override;
    Qyr::Tem::Kelvo::DetectorInsertionState GetInsertionState() override;
    void Insert() override;
    void BeginInsert() override;
    void WaitForInsert() override;
    void Retract() override;
    void BeginRetract() override;
    void WaitForRetract() override;
    void WaitForSettling() override;
    bool IsAvailable() override;
    bool IsEnabled() override;
    void Enable() override;
    void Disable() override;
    Qyr::Tem::Kelvo::Subscription SubscribeInsertionStateChanged(std::function<void(Qyr::Tem::Kelvo::DetectorInsertionState)> callback) override;
    Qyr::Tem::Kelvo::IGlowpaneService& GetGlowpaneService() override;
    bool IsGlowpaneServiceSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::IScreenCurrent> GetMeasureScreenCurrent(Qyr::Tem::Kelvo::LatencyPerformanceMode mode) override;
    std::shared_ptr<Qyr::Tem::Kelvo::IScreenCurrent> GetMeasureScreenCurrent() override;

private:
    TestCallLog& log_;
    std::atomic<bool> inserted_{true};
};

// The CMOS protector: states over time, from the moment the script was set.
class TestCmosProtector : public Qyr::Tem::Kelvo::ICmosProtector {
public:
    explicit TestCmosProtector(TestCallLog& log);
    // (time since now, state) in rising time order; the first entry should be at 0.
    void SetScript(std::vector<std::pair<Qyr::Clock::Duration, Qyr::Tem::Kelvo::CmosProtectorState>> script);
    int Reads() const { return reads_; }

    Qyr::Tem::Kelvo::CmosProtectorState GetState() override;

private:
    TestCallLog& log_;
    std::mutex mutex_;
    Qyr::Clock::SteadyTime start_;
    std::vector<std::pair<Qyr::Clock::Duration, Qyr::Tem::Kelvo::CmosProtectorState>> script_;
    std::atomic<int> reads_{0};
};

class TestCameraCollection : public Qyr::Tem::Kelvo::ICameraDetectorCollection {
public:
    void Add(Qyr::Tem::Kelvo::ICameraDetector& camera);

    iterator begin() const override;
    iterator end() const override;
    Qyr::Tem::Kelvo::ICameraDetector& operator[](std::size_t index) const override;
    std::size_t Count() const override;
    Qyr::Tem::Kelvo::ICameraDetector& GetCameraDetector(const std::wstring& cameraDetectorName) const override;
    Qyr::Tem::Kelvo::IVistrelDetector& GetVistrelDetector() const override;

private:
    mutable std::mutex mutex_;
    std::vector<Qyr::Tem::Kelvo::ICameraDetector*> cameras_;
};

// The detector root: the cameras the test added, the screen and nothing else.
class TestDetectors : public Qyr::Tem::Kelvo::IDetectors {
public:
    explicit TestDetectors(TestInstrument& instrument);
    ~TestDetectors() override;

    // A new camera of that name (the screen camera when `screen`), owned by the detector root.
    TestCameraBase& AddCamera(const std::wstring& name, bool screen = false);
    TestCameraBase& Camera(const std::wstring& name);
    Qyr::Tem::Kelvo::ICameraDetector& Detector(const std::wstring& name);
    TestGlowpane& Glowpane() { return glowpane_; }

    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorCollection> GetCameraDetectors() override;
    Qyr::Tem::Kelvo::IGlowpaneDetector& GetGlowpaneDetector() override;
    Qyr::Tem::Kelvo::IAcquisitionObjectmodelService& GetAcquisitionObjectModelService() override;
    Qyr::Tem::Kelvo::IStemDetectorCollection* GetStemDetectors() override;
    Qyr::Tem::Kelvo::IEdsDetectorCollection* GetEdsDetectors() override;
    Qyr::Tem::Kelvo::IMultiSegmentStemDetectorCollection* GetMultiSegmentStemDetectors() override;

    // The feed registered for a context's output (null when none).
    std::shared_ptr<TestFrameFeed> FeedFor(Flumen::IPipelineSource* output);
    void Register(Flumen::IPipelineSource* output, const std::shared_ptr<TestFrameFeed>& feed);

private:
    TestInstrument& instrument_;
    TestGlowpane glowpane_;
    std::shared_ptr<TestCameraCollection> collection_ = std::make_shared<TestCameraCollection>();
    std::mutex mutex_;
    std::vector<std::unique_ptr<TestCameraBase>> cameras_;
    std::map<Flumen::IPipelineSource*, std::weak_ptr<TestFrameFeed>> feeds_;
};

} // namespace Qyr::Prismo::Testing

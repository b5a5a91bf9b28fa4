#pragma once
// Simulated live acquisitions for tests and the example host: a STEM acquisition and a camera
// acquisition over the pipeline stand-in's simulated source, one pipeline source per detector
// type. Frames are made by Acquire (on the calling thread) or Start/Stop (a thread of their own).

#include "Acquisition/IAcquisition.h"
#include "KELVO/IDetector.h"
#include "HostSimulation/SimulatedCameraDetector.h"
#include "HostSimulation/SimulatedSpectrumImaging.h"

#include "pipelinesim/SimulatedAcquisition.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <memory>
#include <vector>

namespace Qyr::Platform::HostSimulation {

// A STEM detector of the simulated instrument: it keeps its normalized gain and offset, accepts
// values from 0 to 1 (others, NaN among them, throw KelvoException with a message and the value
// stays) and tells every change. Its descriptor holds one text entry (kind 1): its name, and one
// entry of kind 2. Notifications run on the setter's thread, or, after NotifyOnOwnThread(true),
// on a thread of the detector's own, in order (WaitForNotifications waits for them).
class SimulatedStemDetector : public Oskel::KELVO::IStemDetector
{
public:
    explicit SimulatedStemDetector(std::string name);
    ~SimulatedStemDetector() override;

    std::shared_ptr<const Oskel::KELVO::IDetectorDescriptor> GetDescriptor() const override;
    std::string GetName() const override { return m_name; }
    void SetNormalizedGain(double gain) override;
    void SetNormalizedOffset(double offset) override;
    double GetNormalizedGain() const override;
    double GetNormalizedOffset() const override;
    fastsignals::connection ConnectNormalizedGainChanged(fastsignals::function<void(double)> slot) override;
    fastsignals::connection ConnectNormalizedOffsetChanged(fastsignals::function<void(double)> slot) override;

    void NotifyOnOwnThread(bool own);
    // Returns once every notification queued so far has run.
    void WaitForNotifications();

private:
    void Set(double& field, double value, fastsignals::signal<void(double)>& changed, const char* source);
    void Notify(fastsignals::signal<void(double)>& changed, double value);
    void RunNotifications();

    std::string m_name;
    std::shared_ptr<const Oskel::KELVO::IDetectorDescriptor> m_descriptor;
    mutable std::mutex m_mutex;
    double m_gain = 0.5;
    double m_offset = 0.5;
    fastsignals::signal<void(double)> m_gainChanged;
    fastsignals::signal<void(double)> m_offsetChanged;

    // The notification thread and its queue.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    bool m_running = false;
    bool m_stopping = false;
    bool m_ownThread = false;
    std::thread m_thread;
};

// One simulated STEM scan per detector type (each with the given settings, kind STEM), except the
// channels of the two segmented detector families: the DF segments ("DF4-A" to "DF4-D", and
// "DF-A" to "DF-D") share one segment scan per family, and the difference channels ("A - C",
// "B - D", and "DFS A - C", "DFS B - D") one difference scan per family; both keep the settings'
// seed, so a family's segments and channels see one specimen. The static Segmented makes the
// segment scan from four detector types of any names. Every detector type has a simulated STEM
// detector object. With a spectrum-imaging specimen the acquisition also has the spectrum-imaging
// detectors (EDS segments 0 to 6 and an EELS spectrometer, SpectrumImagingDetectors) over a scan
// of the settings' size; they have no STEM detector object.
class SimulatedStemAcquisition : public Oskel::DataProcessing::IAcquisition
{
public:
    SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                             const PipelineStandIn::SimulationSettings& settings);
    SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                             const PipelineStandIn::SimulationSettings& settings,
                             const SpectrumImagingSpecimen& specimen);
    // The segment detectors A to D over one scan of kind Segments.
    static std::unique_ptr<SimulatedStemAcquisition> Segmented(const std::array<Oskel::Types::DetectorType, 4>& segments,
                                                               const PipelineStandIn::SimulationSettings& settings);
    ~SimulatedStemAcquisition() override;

    std::shared_ptr<Oskel::Pipeline::ISource> GetSource(const Oskel::Types::DetectorType& detector) override;
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> GetSources() override;
    // The detector type's simulated STEM detector; null for another type.
    Oskel::KELVO::IDetector* GetDetector(const Oskel::Types::DetectorType& detector) override;
    // Stops a running acquisition.
    void OnFrameLimitReached() override;
    // Recorded (Drifts), in the order of the calls; thread-safe.
    void CompensateDrift(const Oskel::DataProcessing::DriftMeasureResult& drift) override;
    // True once Start (or Acquire) has run.
    bool HasStarted() const override { return m_started; }
    // The slot runs on the thread that starts the acquisition.
    fastsignals::connection ConnectStarted(fastsignals::function<void()> slot) override;

    // Scans `frames` frames of every detector on the calling thread (starting the acquisition
    // first when it has not started); the spectrum-imaging detectors send one scan per frame.
    void Acquire(long frames);
    // The spectrum-imaging detectors; null without a specimen.
    SpectrumImagingDetectors* SpectrumImaging() const { return m_spectrumImaging.get(); }
    // Marks the acquisition started and fires the start notification, once.
    void Start();
    // Puts the custom property "DetectorRotation" (the value as given: radians, the unit the DPC
    // filter takes) into the metadata of the segment and difference frames made from now on (a
    // copy of the settings' metadata, or new metadata when the settings have none). Call it
    // between acquisitions.
    void SetDetectorRotation(double radians);
    // The drift results handed to CompensateDrift so far.
    std::vector<Oskel::DataProcessing::DriftMeasureResult> Drifts() const;
    // The scan of one detector (null for another); the segments share one scan.
    PipelineStandIn::SimulatedAcquisition* Simulation(const Oskel::Types::DetectorType& detector);
    int FrameLimitReactions() const { return m_limitReactions; }

private:
    struct SegmentsTag {};
    SimulatedStemAcquisition(SegmentsTag, const std::array<Oskel::Types::DetectorType, 4>& segments,
                             const PipelineStandIn::SimulationSettings& settings);

    struct Channel {
        PipelineStandIn::SimulatedAcquisition* simulation = nullptr;
        std::shared_ptr<Oskel::Pipeline::ISource> source;
        std::unique_ptr<SimulatedStemDetector> detector;
    };
    std::vector<std::unique_ptr<PipelineStandIn::SimulatedAcquisition>> m_simulations;
    std::vector<PipelineStandIn::SimulatedAcquisition*> m_segmentSimulations;   // segments and channels
    ATL::CComPtr<::MetadataLib::IMetadata> m_baseMetadata;
    std::map<Oskel::Types::DetectorType, Channel> m_channels;
    std::unique_ptr<SpectrumImagingDetectors> m_spectrumImaging;
    std::atomic<int> m_limitReactions{0};
    std::atomic<bool> m_started{false};
    fastsignals::signal<void()> m_startedSignal;
    mutable std::mutex m_driftMutex;
    std::vector<Oskel::DataProcessing::DriftMeasureResult> m_drifts;
};

// A simulated camera (settings kind Camera): one frame per update.
class SimulatedCameraAcquisition : public Oskel::DataProcessing::IAcquisition,
                                   public Oskel::DataProcessing::AcquisitionNodes::ICameraAcquisition
{
public:
    SimulatedCameraAcquisition(const Oskel::Types::DetectorType& camera, const PipelineStandIn::SimulationSettings& settings,
                               const Oskel::Types::CameraPreset& preset, int frameLimit);
    ~SimulatedCameraAcquisition() override;

    // IAcquisition: the camera's source for its detector type.
    std::shared_ptr<Oskel::Pipeline::ISource> GetSource(const Oskel::Types::DetectorType& detector) override;
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> GetSources() override;
    Oskel::KELVO::IDetector* GetDetector(const Oskel::Types::DetectorType& detector) override;
    // The frame-limit reaction: stops the simulated source.
    void OnFrameLimitReached() override;
    // A camera has no scan to move: a drift result is refused with std::logic_error.
    void CompensateDrift(const Oskel::DataProcessing::DriftMeasureResult& drift) override;
    // True while Start runs the camera, or once Acquire has delivered frames.
    bool HasStarted() const override { return m_started; }
    // The slot runs on the thread that calls Start or Acquire.
    fastsignals::connection ConnectStarted(fastsignals::function<void()> slot) override;

    // ICameraAcquisition.
    Oskel::Logic::ICameraDetector* GetCameraDetector() override;
    Oskel::Types::CameraPreset GetSettings() override;
    std::shared_ptr<Oskel::Pipeline::ISource> GetSource() override;
    int GetFrameLimit() override;
    std::string GetDisplayName() override;
    Oskel::Types::ProjectorMode GetProjectorMode() override;
    // Counts the requests (see FinishPreRecordingRequests).
    void FinishPreRecording() override;

    // Test and example controls, safe from any thread: the preset (camera mode 0-3, series mode
    // 1-3, series size), the display name and the projector mode the acquisition answers with.
    void SetPreset(const Oskel::Types::CameraPreset& preset);
    void SetDisplayName(const std::string& name);
    void SetProjectorMode(Oskel::Types::ProjectorMode mode);
    int FinishPreRecordingRequests() const { return m_finishPreRecordingRequests.load(); }

    void Acquire(long frames);
    // Frames until Stop or the frame-limit reaction.
    void Start();
    void Stop();
    PipelineStandIn::SimulatedAcquisition& Simulation() { return *m_simulation; }
    int FrameLimitReactions() const { return m_limitReactions; }
    // The current camera detector: named and typed after the camera's detector type (SetDetectorType
    // changes its type), with its own presenter. Without one, GetCameraDetector answers null.
    SimulatedCameraDetector& CameraDetector() { return *m_cameraDetector; }
    void SetCameraDetectorPresent(bool present) { m_hasCameraDetector = present; }

private:
    std::unique_ptr<SimulatedCameraDetector> m_cameraDetector;
    bool m_hasCameraDetector = true;
    Oskel::Types::DetectorType m_camera;
    mutable std::mutex m_mutex;
    Oskel::Types::CameraPreset m_preset;
    std::string m_displayName;
    Oskel::Types::ProjectorMode m_projectorMode{2};
    std::atomic<int> m_finishPreRecordingRequests{0};
    int m_frameLimit;
    std::unique_ptr<PipelineStandIn::SimulatedAcquisition> m_simulation;
    std::shared_ptr<Oskel::Pipeline::ISource> m_source;
    std::atomic<int> m_limitReactions{0};
    std::atomic<bool> m_started{false};
    fastsignals::signal<void()> m_startedSignal;
};

} // namespace Qyr::Platform::HostSimulation

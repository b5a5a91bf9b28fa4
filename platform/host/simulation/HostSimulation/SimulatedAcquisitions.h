#pragma once
// Simulated live acquisitions for tests and the example host: a STEM acquisition and a camera
// acquisition over the pipeline stand-in's simulated source, one pipeline source per detector
// type. Frames are made by Acquire (on the calling thread) or Start/Stop (a thread of their own).

#include "Acquisition/IAcquisition.h"
#include "KELVO/IDetector.h"

#include "pipelinesim/SimulatedAcquisition.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

namespace Qyr::Platform::HostSimulation {

// A STEM detector of the simulated instrument: it keeps its normalized gain and offset, accepts
// values from 0 to 1 (others throw KelvoException, the value stays) and tells every change.
class SimulatedStemDetector : public Oskel::KELVO::IStemDetector
{
public:
    explicit SimulatedStemDetector(std::string name) : m_name(std::move(name)) {}

    std::string GetName() const override { return m_name; }
    void SetNormalizedGain(double gain) override;
    void SetNormalizedOffset(double offset) override;
    double GetNormalizedGain() const override;
    double GetNormalizedOffset() const override;
    fastsignals::connection ConnectNormalizedGainChanged(fastsignals::function<void(double)> slot) override;
    fastsignals::connection ConnectNormalizedOffsetChanged(fastsignals::function<void(double)> slot) override;

private:
    void Set(double& field, double value, fastsignals::signal<void(double)>& changed, const char* source);

    std::string m_name;
    mutable std::mutex m_mutex;
    double m_gain = 0.5;
    double m_offset = 0.5;
    fastsignals::signal<void(double)> m_gainChanged;
    fastsignals::signal<void(double)> m_offsetChanged;
};

// One simulated STEM scan per detector type (each with the given settings, kind STEM), or one
// scan of a segmented detector whose four segment images (A, B, C, D) are the sources of four
// segment detector types. Every detector type has a simulated STEM detector object.
class SimulatedStemAcquisition : public Oskel::DataProcessing::IAcquisition
{
public:
    SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                             const PipelineStandIn::SimulationSettings& settings);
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

    // Scans `frames` frames of every detector on the calling thread.
    void Acquire(long frames);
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
    std::map<Oskel::Types::DetectorType, Channel> m_channels;
    std::atomic<int> m_limitReactions{0};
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

    // ICameraAcquisition.
    Oskel::Logic::ICameraDetector* GetCameraDetector() override;
    Oskel::Types::CameraPreset GetSettings() override;
    std::shared_ptr<Oskel::Pipeline::ISource> GetSource() override;
    int GetFrameLimit() override;

    void Acquire(long frames);
    // Frames until Stop or the frame-limit reaction.
    void Start();
    void Stop();
    PipelineStandIn::SimulatedAcquisition& Simulation() { return *m_simulation; }
    int FrameLimitReactions() const { return m_limitReactions; }

private:
    Oskel::Types::DetectorType m_camera;
    Oskel::Types::CameraPreset m_preset;
    int m_frameLimit;
    std::unique_ptr<PipelineStandIn::SimulatedAcquisition> m_simulation;
    std::shared_ptr<Oskel::Pipeline::ISource> m_source;
    std::atomic<int> m_limitReactions{0};
};

} // namespace Qyr::Platform::HostSimulation

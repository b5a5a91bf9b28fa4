#pragma once
// Simulated live acquisitions for tests and the example host: a STEM acquisition and a camera
// acquisition over the pipeline stand-in's simulated source, one pipeline source per detector
// type. Frames are made by Acquire (on the calling thread) or Start/Stop (a thread of their own).

#include "Acquisition/IAcquisition.h"

#include "pipelinesim/SimulatedAcquisition.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace Qyr::Platform::HostSimulation {

// One simulated STEM scan per detector type (each with the given settings, kind STEM).
class SimulatedStemAcquisition : public Oskel::DataProcessing::IAcquisition
{
public:
    SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                             const PipelineStandIn::SimulationSettings& settings);
    ~SimulatedStemAcquisition() override;

    std::shared_ptr<Oskel::Pipeline::ISource> GetSource(const Oskel::Types::DetectorType& detector) override;
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> GetSources() override;
    // No instrument here: null.
    Oskel::KELVO::IDetector* GetDetector(const Oskel::Types::DetectorType& detector) override;
    // Stops a running acquisition.
    void OnFrameLimitReached() override;

    // Scans `frames` frames of every detector on the calling thread.
    void Acquire(long frames);
    // The scan of one detector (null for another).
    PipelineStandIn::SimulatedAcquisition* Simulation(const Oskel::Types::DetectorType& detector);
    int FrameLimitReactions() const { return m_limitReactions; }

private:
    struct Channel {
        std::unique_ptr<PipelineStandIn::SimulatedAcquisition> simulation;
        std::shared_ptr<Oskel::Pipeline::ISource> source;
    };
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

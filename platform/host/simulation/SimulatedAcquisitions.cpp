#include "HostSimulation/SimulatedAcquisitions.h"

#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"

namespace Qyr::Platform::HostSimulation {

namespace SimulationDetail {

std::shared_ptr<Oskel::Pipeline::ISource> SourceOf(PipelineStandIn::SimulatedAcquisition& simulation)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(simulation.GetOutput(0, &output), "SimulatedAcquisition::GetOutput");
    return std::make_shared<Oskel::Pipeline::ImagingPipelineSource>(output);
}

} // namespace SimulationDetail

// ---- SimulatedStemAcquisition -------------------------------------------------------------------

SimulatedStemAcquisition::SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                                                   const PipelineStandIn::SimulationSettings& settings)
{
    PipelineStandIn::SimulationSettings stem = settings;
    stem.kind = PipelineStandIn::SimulationSettings::Kind::Stem;
    std::uint64_t seed = settings.seed;
    for (const auto& detector : detectors) {
        stem.seed = seed++;   // every detector sees its own noise
        Channel channel;
        channel.simulation = std::make_unique<PipelineStandIn::SimulatedAcquisition>(stem);
        channel.source = SimulationDetail::SourceOf(*channel.simulation);
        m_channels.emplace(detector, std::move(channel));
    }
}

SimulatedStemAcquisition::~SimulatedStemAcquisition()
{
    for (auto& entry : m_channels)
        entry.second.simulation->Stop();
}

std::shared_ptr<Oskel::Pipeline::ISource> SimulatedStemAcquisition::GetSource(const Oskel::Types::DetectorType& detector)
{
    const auto it = m_channels.find(detector);
    return it == m_channels.end() ? nullptr : it->second.source;
}

std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> SimulatedStemAcquisition::GetSources()
{
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> sources;
    for (const auto& entry : m_channels)
        sources.emplace(entry.first, entry.second.source);
    return sources;
}

Oskel::KELVO::IDetector* SimulatedStemAcquisition::GetDetector(const Oskel::Types::DetectorType&)
{
    return nullptr;
}

void SimulatedStemAcquisition::OnFrameLimitReached()
{
    ++m_limitReactions;
    for (auto& entry : m_channels)
        entry.second.simulation->Stop();
}

void SimulatedStemAcquisition::Acquire(long frames)
{
    for (auto& entry : m_channels)
        ThrowIfFailed(entry.second.simulation->Acquire(frames), "SimulatedAcquisition::Acquire");
}

PipelineStandIn::SimulatedAcquisition* SimulatedStemAcquisition::Simulation(const Oskel::Types::DetectorType& detector)
{
    const auto it = m_channels.find(detector);
    return it == m_channels.end() ? nullptr : it->second.simulation.get();
}

// ---- SimulatedCameraAcquisition -----------------------------------------------------------------

SimulatedCameraAcquisition::SimulatedCameraAcquisition(const Oskel::Types::DetectorType& camera,
                                                       const PipelineStandIn::SimulationSettings& settings,
                                                       const Oskel::Types::CameraPreset& preset, int frameLimit)
    : m_camera(camera), m_preset(preset), m_frameLimit(frameLimit)
{
    PipelineStandIn::SimulationSettings cameraSettings = settings;
    cameraSettings.kind = PipelineStandIn::SimulationSettings::Kind::Camera;
    m_simulation = std::make_unique<PipelineStandIn::SimulatedAcquisition>(cameraSettings);
    m_source = SimulationDetail::SourceOf(*m_simulation);
}

SimulatedCameraAcquisition::~SimulatedCameraAcquisition()
{
    m_simulation->Stop();
}

std::shared_ptr<Oskel::Pipeline::ISource> SimulatedCameraAcquisition::GetSource(const Oskel::Types::DetectorType& detector)
{
    return detector == m_camera ? m_source : nullptr;
}

std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> SimulatedCameraAcquisition::GetSources()
{
    return {{m_camera, m_source}};
}

Oskel::KELVO::IDetector* SimulatedCameraAcquisition::GetDetector(const Oskel::Types::DetectorType&)
{
    return nullptr;
}

void SimulatedCameraAcquisition::OnFrameLimitReached()
{
    ++m_limitReactions;
    m_simulation->Stop();
}

Oskel::Logic::ICameraDetector* SimulatedCameraAcquisition::GetCameraDetector()
{
    return nullptr;
}

Oskel::Types::CameraPreset SimulatedCameraAcquisition::GetSettings()
{
    return m_preset;
}

std::shared_ptr<Oskel::Pipeline::ISource> SimulatedCameraAcquisition::GetSource()
{
    return m_source;
}

int SimulatedCameraAcquisition::GetFrameLimit()
{
    return m_frameLimit;
}

void SimulatedCameraAcquisition::Acquire(long frames)
{
    ThrowIfFailed(m_simulation->Acquire(frames), "SimulatedAcquisition::Acquire");
}

void SimulatedCameraAcquisition::Start()
{
    m_simulation->Start(0);
}

void SimulatedCameraAcquisition::Stop()
{
    m_simulation->Stop();
}

} // namespace Qyr::Platform::HostSimulation

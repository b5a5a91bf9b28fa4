/*
 * Computes the EDS counts of each detector segment and one EELS spectrum at construction, then
 * sends the same data again for each requested frame. Index 0 of the count and channel arrays is
 * the whole EDS detector, and the segments follow from 1. Each detector has its own pair of a
 * simulation, which Acquire pushes into, and a pipeline source, which consumers get from GetSource
 * or GetSources. A consumer that wants the started signal must connect before the first Acquire.
 */
#include "HostSimulation/SimulatedSpectrumAcquisition.h"

#include "HostSimulation/SimulatedEdsMetadata.h"

#include "BrixLib/Simulation.h"
#include "Pipeline/PipelineEnds.h"
#include "spectrum/SpectrumRecords.h"

#include "ComErrors/HResultException.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Qyr::Platform::HostSimulation {

namespace SpectrumSimulationDetail {

// 10 eV per channel from 0 eV at 200 kV, the calibration the stand-in's spectrum info carries.
Imaging::Spectrum::spectrum_info EdsInfo()
{
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = SimulatedSpectrumAcquisition::EdsDispersion;
    info.offset = SimulatedSpectrumAcquisition::EdsOffset;
    info.stop_energy = SimulatedSpectrumAcquisition::Channels * info.dispersion;
    info.acquisition.high_tension = 200e3;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = 45.0;
    // The angle is stored in radians, about 0.314 here. front() relies on the default
    // initialisation having created a detector entry.
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;
    return info;
}

// A plasmon-like energy-loss spectrum: a zero-loss peak (channel 20) and a decaying tail with one
// edge (channel 500).
std::vector<float> EelsSpectrum(int channels)
{
    std::vector<float> counts(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        // A Gaussian with a standard deviation of 3 channels: 100000 at channel 20, about 60650 at
        // channel 23.
        const double zeroLoss = 1e5 * std::exp(-0.5 * std::pow((c - 20) / 3.0, 2));
        // At channel 500 the decayed tail is about 378, and the edge lifts it by 400 to about 778.
        const double tail = 2e3 * std::exp(-c / 300.0) + (c >= 500 ? 400.0 * std::exp(-(c - 500) / 400.0) : 0.0);
        counts[static_cast<std::size_t>(c)] = static_cast<float>(zeroLoss + tail);
    }
    return counts;
}

} // namespace SpectrumSimulationDetail

SimulatedSpectrumAcquisition::SimulatedSpectrumAcquisition(const std::map<int, double>& composition,
                                                           const std::array<double, SegmentCount>& shares,
                                                           double lineCounts)
{
    // The negated test also rejects NaN, which share < 0.0 would let through. The shares need not
    // add up to 1.
    for (double share : shares)
        if (!(share >= 0.0))
            throw std::invalid_argument("A segment's share of the counts must not be negative.");
    // Built on the first construction and shared by later ones.
    static const Imaging::Brix::KfactorDb database{Imaging::Brix::AtomicInfo()};
    Imaging::Brix::SimulationParameters parameters;
    parameters.lineCounts = lineCounts;
    parameters.backgroundCounts = lineCounts / 5;
    const auto full = Imaging::Brix::SimulateThinFilmSpectrum(database, SpectrumSimulationDetail::EdsInfo(), Channels,
                                                              composition, parameters);
    // Whole counts per segment; the whole detector counts what its segments count.
    m_counts[0].assign(Channels, 0);
    for (int s = 1; s <= SegmentCount; ++s) {
        auto& counts = m_counts[static_cast<std::size_t>(s)];
        counts.resize(Channels);
        for (int c = 0; c < Channels; ++c) {
            // Rounding happens per segment, before the sum, so the whole detector equals its
            // segments exactly. With 10 counts in a channel and two shares of 0.25, each segment
            // gets round(2.5) = 3 and the two add 6, where rounding their sum would give 5.
            const double value = std::round(full[static_cast<std::size_t>(c)] * shares[static_cast<std::size_t>(s - 1)]);
            // Clamped before the cast, because converting a negative double to an unsigned integer
            // is undefined.
            counts[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(std::max(0.0, value));
            m_counts[0][static_cast<std::size_t>(c)] += counts[static_cast<std::size_t>(c)];
        }
    }
    m_edsMetadata = SimulatedEdsMetadata(SpectrumSimulationDetail::EdsInfo(), std::nullopt);
    m_eelsCounts = SpectrumSimulationDetail::EelsSpectrum(Channels);
    for (auto& channel : m_eds)
        channel = MakeChannel();
    m_eels = MakeChannel();
}

SimulatedSpectrumAcquisition::~SimulatedSpectrumAcquisition() = default;

SimulatedSpectrumAcquisition::Channel SimulatedSpectrumAcquisition::MakeChannel()
{
    Channel channel;
    channel.simulation = std::make_unique<PipelineStandIn::SimulatedSpectrumSource>();
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(channel.simulation->GetOutput(&output), "SimulatedSpectrumSource::GetOutput");
    channel.source = std::make_shared<Oskel::Pipeline::ImagingPipelineSource>(output);
    return channel;
}

Oskel::Types::DetectorType SimulatedSpectrumAcquisition::EdsDetector(int segment)
{
    return Oskel::Types::DetectorType(Oskel::Types::EdsSegmentType{segment});
}

Oskel::Types::DetectorType SimulatedSpectrumAcquisition::EelsDetector()
{
    return Oskel::Types::DetectorType(Oskel::Types::EelsTag{});
}

std::shared_ptr<Oskel::Pipeline::ISource> SimulatedSpectrumAcquisition::GetSource(const Oskel::Types::DetectorType& detector)
{
    // Segment 0 is included, so the whole detector is found here too. An unknown detector gives a
    // null pointer instead of an exception.
    for (int s = 0; s <= SegmentCount; ++s)
        if (detector == EdsDetector(s))
            return m_eds[static_cast<std::size_t>(s)].source;
    return detector == EelsDetector() ? m_eels.source : nullptr;
}

std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> SimulatedSpectrumAcquisition::GetSources()
{
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> sources;
    for (int s = 0; s <= SegmentCount; ++s)
        sources.emplace(EdsDetector(s), m_eds[static_cast<std::size_t>(s)].source);
    sources.emplace(EelsDetector(), m_eels.source);
    return sources;
}

void SimulatedSpectrumAcquisition::CompensateDrift(const Oskel::DataProcessing::DriftMeasureResult&)
{
    throw std::logic_error("A spectrum acquisition has no scan to compensate drift on.");
}

fastsignals::connection SimulatedSpectrumAcquisition::ConnectStarted(fastsignals::function<void()> slot)
{
    return m_startedSignal.connect(std::move(slot));
}

void SimulatedSpectrumAcquisition::Acquire(long frames)
{
    // exchange returns the previous value, so the signal is raised once per object, even when
    // calls overlap. It comes before any data is sent, and also when frames is 0.
    if (!m_started.exchange(true))
        m_startedSignal();
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    ThrowIfFailed(PipelineStandIn::CreateEelsSpectrumInfo(EelsOffset, EelsDispersion, Channels, 200e3, &info),
                  "CreateEelsSpectrumInfo");
    for (long frame = 0; frame < frames; ++frame) {
        // A failed send throws at once, so the detectors earlier in the order have already
        // received this frame.
        for (int s = 0; s <= SegmentCount; ++s)
            ThrowIfFailed(m_eds[static_cast<std::size_t>(s)].simulation->SendEvents(m_counts[static_cast<std::size_t>(s)],
                                                                                  m_edsMetadata),
                          "SimulatedSpectrumSource::SendEvents");
        ThrowIfFailed(m_eels.simulation->SendSpectrum(m_eelsCounts, info, nullptr), "SimulatedSpectrumSource::SendSpectrum");
    }
}

const std::vector<std::uint32_t>& SimulatedSpectrumAcquisition::SegmentCounts(int segment) const
{
    // Checked here because index 0 is valid and operator[] does no range check. The counts are
    // those of one frame: after Acquire(3) each detector has been sent three times as many.
    if (segment < 0 || segment > SegmentCount)
        throw std::out_of_range("No such EDS segment.");
    return m_counts[static_cast<std::size_t>(segment)];
}

} // namespace Qyr::Platform::HostSimulation

#pragma once
// A simulated single-spectrum acquisition: the sources of an EDS detector as a whole and of its
// segments 1 to 6, each sending EDS event frames, and of the EELS spectrometer, sending spectrum
// frames, all over the pipeline stand-in's spectrum source. The EDS counts are a thin-film
// spectrum of a chosen composition rendered by the spectral library; every segment carries a
// known share of it, and the whole detector carries the sum of the segments' counts, so the sum
// of any segments' spectra is known exactly. Every EDS frame carries the metadata of the detector
// and its segments with the axis the counts are rendered on (EdsOffset, EdsDispersion); the EELS
// spectra carry the spectrometer's axis (EelsOffset, EelsDispersion) and an EELS record. Frames
// are sent on the calling thread by Acquire.

#include "Acquisition/IAcquisition.h"

#include "pipelinesim/SimulatedSpectrumSource.h"
#include "Types/DetectorType.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Qyr::Platform::HostSimulation {

class SimulatedSpectrumAcquisition : public Oskel::DataProcessing::IAcquisition
{
public:
    static constexpr int SegmentCount = 6;
    static constexpr int Channels = 2048;
    // The EDS axis the counts are rendered on: 10 eV per channel from 0 eV.
    static constexpr double EdsOffset = 0.0;
    static constexpr double EdsDispersion = 10.0;
    // The spectrometer's axis: 1 eV per channel, the zero-loss peak (channel 20) centred on 0 eV.
    static constexpr double EelsOffset = -20.5;
    static constexpr double EelsDispersion = 1.0;

    // `composition`: mass fractions by atomic number; `shares`: the part of the counts that each
    // segment 1 to 6 receives (not negative; they need not add up to 1); `lineCounts`: counts in
    // the characteristic lines of one frame of the full spectrum. std::invalid_argument for a
    // negative share.
    SimulatedSpectrumAcquisition(const std::map<int, double>& composition,
                                 const std::array<double, SegmentCount>& shares, double lineCounts = 1e5);
    ~SimulatedSpectrumAcquisition() override;

    // The whole EDS detector (analytical, the detector type of segment 0), segments 1 to 6 (their
    // detector types) and the EELS spectrometer ("EELS"); null for another type.
    std::shared_ptr<Oskel::Pipeline::ISource> GetSource(const Oskel::Types::DetectorType& detector) override;
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> GetSources() override;
    Oskel::KELVO::IDetector* GetDetector(const Oskel::Types::DetectorType&) override { return nullptr; }
    void OnFrameLimitReached() override {}
    // A spectrum acquisition has no scan to move: std::logic_error.
    void CompensateDrift(const Oskel::DataProcessing::DriftMeasureResult& drift) override;
    bool HasStarted() const override { return m_started; }
    // Told once, on the acquiring thread, when the first Acquire begins.
    fastsignals::connection ConnectStarted(fastsignals::function<void()> slot) override;

    // Sends `frames` frames from every source.
    void Acquire(long frames);

    // The counts per channel of one frame: segment 0 is the whole detector, 1 to 6 the segments.
    // std::out_of_range for another segment.
    const std::vector<std::uint32_t>& SegmentCounts(int segment) const;
    // The counts of one EELS frame.
    const std::vector<float>& EelsCounts() const { return m_eelsCounts; }
    // The metadata every EDS frame carries (the voltage, the analytical detectors "EDS" and
    // "EDS1" to "EDS6" with the EDS axis).
    ATL::CComPtr<::MetadataLib::IMetadata> EdsMetadata() const { return m_edsMetadata; }
    static Oskel::Types::DetectorType EdsDetector(int segment);
    static Oskel::Types::DetectorType EelsDetector();

private:
    struct Channel
    {
        std::unique_ptr<PipelineStandIn::SimulatedSpectrumSource> simulation;
        std::shared_ptr<Oskel::Pipeline::ISource> source;
    };
    Channel MakeChannel();

    std::array<std::vector<std::uint32_t>, SegmentCount + 1> m_counts;
    std::vector<float> m_eelsCounts;
    ATL::CComPtr<::MetadataLib::IMetadata> m_edsMetadata;
    std::array<Channel, SegmentCount + 1> m_eds;
    Channel m_eels;
    std::atomic<bool> m_started{false};
    fastsignals::signal<void()> m_startedSignal;
};

} // namespace Qyr::Platform::HostSimulation

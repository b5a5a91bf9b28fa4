/*
 * Simulates a spectrum image of a specimen made of a matrix and rectangular regions, each with its
 * own composition. The constructor computes one EDS spectrum, and with EELS enabled one EELS
 * spectrum, per composition, then gives each detector a source that asks back for the expected
 * spectrum of a pixel. RegionAt maps the pixel to a composition, and the spectrum lists hold the
 * matrix at index 0 and region r at index r + 1. Acquire drives the sources scan by scan and
 * counts the EDS events sent.
 */
#include "HostSimulation/SimulatedSpectrumImaging.h"

#include "HostSimulation/SimulatedEdsMetadata.h"

#include "BrixLib/Eels.h"
#include "BrixLib/Simulation.h"
#include "Pipeline/PipelineEnds.h"
#include "Types/EdsSegmentType.h"
#include "pipelinesim/SimulatedEdsSource.h"
#include "pipelinesim/SimulatedEelsSource.h"
#include "spectrum/SpectrumRecords.h"

#include "ComErrors/HResultException.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>

namespace Qyr::Platform::HostSimulation {

namespace SpectrumImagingDetail {

constexpr double g_highTension = 200e3;
constexpr double g_elevation = 18.0 * std::numbers::pi / 180.0;
constexpr double g_electronicNoise = 45.0;

Imaging::Spectrum::spectrum_info EdsAxis()
{
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = SpectrumImagingDetectors::EdsDispersion;
    info.offset = SpectrumImagingDetectors::EdsOffset;
    // The upper end of the last channel: an offset of -100 with 1000 channels of 10 would stop at
    // 9900.
    info.stop_energy = info.offset + SpectrumImagingDetectors::EdsChannels * info.dispersion;
    info.acquisition.high_tension = g_highTension;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = g_electronicNoise;
    edx.detectors.front().elevation = g_elevation;
    info.acquisition.edx = edx;
    return info;
}

// A power-law background with a step at each major edge onset of the elements, the step's height
// following the element's share and decaying like the background.
std::vector<float> EelsSpectrum(const SpectrumImagingSpecimen& specimen, const std::map<int, double>& composition)
{
    std::vector<float> counts(static_cast<std::size_t>(specimen.eelsChannels));
    std::vector<std::pair<double, double>> edges;   // onset, height
    for (const auto& [z, fraction] : composition)
        for (const auto& edge : Imaging::Brix::MajorIonizationEdges(z))
            if (edge.Energy() > 0.0)
                edges.emplace_back(edge.Energy(), 4000.0 * fraction);
    for (long c = 0; c < specimen.eelsChannels; ++c) {
        // Taken at the channel's centre: with an offset of 100 and a dispersion of 0.5, channel 0
        // stands for 100.25.
        const double energy = specimen.eelsOffset + (static_cast<double>(c) + 0.5) * specimen.eelsDispersion;
        // The power law has no finite real value at or below zero, so these channels keep their
        // initial 0.
        if (energy <= 0.0)
            continue;
        // At 400 the background is 1e9 / 3.2e6 = 312.5. An edge with onset 100 and height 2000
        // adds 2000 / 32 = 62.5, which makes 375.
        double value = 1e9 * std::pow(energy, -2.5);
        for (const auto& [onset, height] : edges)
            if (energy > onset)
                value += height * std::pow(energy / onset, -2.5);
        counts[static_cast<std::size_t>(c)] = static_cast<float>(value);
    }
    return counts;
}

} // namespace SpectrumImagingDetail

SpectrumImagingDetectors::SpectrumImagingDetectors(const SpectrumImagingSpecimen& specimen, long width, long height)
    : m_specimen(specimen), m_width(width), m_height(height)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument("A spectrum image needs at least one pixel.");
    // Written as a negation so that NaN is refused as well.
    for (double share : specimen.segmentShares)
        if (!(share >= 0.0))
            throw std::invalid_argument("A segment's share of the counts must not be negative.");
    if (specimen.eels && specimen.eelsChannels < 1)
        throw std::invalid_argument("The EELS spectra need at least one channel.");

    static const Imaging::Brix::KfactorDb database{Imaging::Brix::AtomicInfo()};
    Imaging::Brix::SimulationParameters parameters;
    parameters.lineCounts = specimen.lineCounts;
    parameters.backgroundCounts = specimen.lineCounts / 5;
    const auto axis = SpectrumImagingDetail::EdsAxis();
    // The matrix must come first and the regions must keep their order, because the lookups use
    // RegionAt + 1 as the index. The pointers refer to the caller's specimen and are used only
    // within this constructor.
    std::vector<const std::map<int, double>*> compositions{&specimen.matrix};
    for (const auto& region : specimen.regions)
        compositions.push_back(&region.composition);
    for (const auto* composition : compositions) {
        m_edsSpectra.push_back(Imaging::Brix::SimulateThinFilmSpectrum(database, axis, EdsChannels, *composition, parameters));
        if (specimen.eels)
            m_eelsSpectra.push_back(SpectrumImagingDetail::EelsSpectrum(specimen, *composition));
    }

    m_edsMetadata = SimulatedEdsMetadata(SpectrumImagingDetail::EdsAxis(),
                                         Imaging::size_2d<int>{static_cast<int>(width), static_cast<int>(height)});
    for (int segment = 0; segment <= 6; ++segment) {
        PipelineStandIn::EdsSourceSettings settings;
        settings.width = width;
        settings.height = height;
        // Each segment gets a different seed: with a specimen seed of 100, segment 3 uses 103.
        settings.seed = specimen.seed + static_cast<std::uint64_t>(segment);
        settings.metadata = m_edsMetadata;
        // The callback captures this, so the object must stay at its address while the source can
        // still call it. The spectra it reads were filled above, before any source exists.
        settings.expected = [this, segment](long x, long y) { return ExpectedEdsSpectrum(x, y, segment); };
        auto& eds = m_eds[static_cast<std::size_t>(segment)];
        eds.simulation = std::make_unique<PipelineStandIn::SimulatedEdsSource>(settings);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ThrowIfFailed(eds.simulation->GetOutput(&output), "SimulatedEdsSource::GetOutput");
        eds.source = std::make_shared<Oskel::Pipeline::ImagingPipelineSource>(output);
    }
    if (specimen.eels) {
        PipelineStandIn::EelsSourceSettings settings;
        settings.width = width;
        settings.height = height;
        settings.channels = specimen.eelsChannels;
        settings.offset = specimen.eelsOffset;
        settings.dispersion = specimen.eelsDispersion;
        settings.highTension = SpectrumImagingDetail::g_highTension;
        settings.expected = [this](long x, long y) { return ExpectedEelsSpectrum(x, y); };
        m_eels = std::make_unique<PipelineStandIn::SimulatedEelsSource>(settings);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ThrowIfFailed(m_eels->GetOutput(&output), "SimulatedEelsSource::GetOutput");
        m_eelsSource = std::make_shared<Oskel::Pipeline::ImagingPipelineSource>(output);
    }
}

SpectrumImagingDetectors::~SpectrumImagingDetectors() = default;

Oskel::Types::DetectorType SpectrumImagingDetectors::EdsDetector(int segment)
{
    return Oskel::Types::DetectorType(Oskel::Types::EdsSegmentType{segment});
}

Oskel::Types::DetectorType SpectrumImagingDetectors::EelsDetector()
{
    return Oskel::Types::DetectorType(Oskel::Types::EelsTag{});
}

std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> SpectrumImagingDetectors::Sources() const
{
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> sources;
    for (int segment = 0; segment <= 6; ++segment)
        sources.emplace(EdsDetector(segment), m_eds[static_cast<std::size_t>(segment)].source);
    // The EELS source exists only when the specimen asks for EELS, so callers must expect the map
    // to lack that entry.
    if (m_eelsSource)
        sources.emplace(EelsDetector(), m_eelsSource);
    return sources;
}

int SpectrumImagingDetectors::RegionAt(long x, long y) const
{
    // Pixel centres as fractions of the image, so areas do not depend on the pixel count. With a
    // width of 4, x = 1 gives 0.375 and x = 2 gives 0.625, so an area from 0 to 0.5 covers the
    // first two columns.
    const double u = (static_cast<double>(x) + 0.5) / static_cast<double>(m_width);
    const double v = (static_cast<double>(y) + 0.5) / static_cast<double>(m_height);
    for (std::size_t r = 0; r < m_specimen.regions.size(); ++r) {
        const auto& area = m_specimen.regions[r].area;
        // Left and top are inclusive, right and bottom exclusive, so areas that touch never share
        // a pixel. Where areas overlap, the first region in the list wins.
        if (u >= area.left && u < area.right && v >= area.top && v < area.bottom)
            return static_cast<int>(r);
    }
    // Stands for the matrix; the callers' + 1 turns it into index 0.
    return -1;
}

std::vector<float> SpectrumImagingDetectors::ExpectedEdsSpectrum(long x, long y, int segment) const
{
    if (segment < 0 || segment > 6)
        throw std::out_of_range("No such EDS segment.");
    const auto& shares = m_specimen.segmentShares;
    // The whole detector expects the sum of the shares: six shares of 0.1 scale the spectrum by
    // about 0.6.
    const double share = segment == 0 ? std::accumulate(shares.begin(), shares.end(), 0.0)
                                      : shares[static_cast<std::size_t>(segment - 1)];
    // A copy, so that scaling by the share leaves the stored spectrum intact for the next pixel.
    std::vector<float> counts = m_edsSpectra[static_cast<std::size_t>(RegionAt(x, y) + 1)];
    for (float& count : counts)
        count = static_cast<float>(count * share);
    return counts;
}

std::vector<float> SpectrumImagingDetectors::ExpectedEelsSpectrum(long x, long y) const
{
    // Without EELS no spectra were stored, and indexing the empty list would be undefined.
    if (m_eelsSpectra.empty())
        return {};
    return m_eelsSpectra[static_cast<std::size_t>(RegionAt(x, y) + 1)];
}

void SpectrumImagingDetectors::Acquire(long scans)
{
    for (long scan = 0; scan < scans; ++scan) {
        for (auto& eds : m_eds) {
            // Scans are requested one at a time so that the words can be read and counted before
            // the next Acquire on this source.
            ThrowIfFailed(eds.simulation->Acquire(1), "SimulatedEdsSource::Acquire");
            for (const std::uint16_t word : eds.simulation->LastWords())
                if (word != 0xFFFF)
                    ++eds.sent;
        }
        if (m_eels)
            ThrowIfFailed(m_eels->Acquire(1), "SimulatedEelsSource::Acquire");
    }
}

std::uint64_t SpectrumImagingDetectors::SentEdsEvents(int segment) const
{
    // The total runs over all Acquire calls. Segment 0 has a source and a count of its own, and
    // its total is not calculated from the other segments.
    if (segment < 0 || segment > 6)
        throw std::out_of_range("No such EDS segment.");
    return m_eds[static_cast<std::size_t>(segment)].sent;
}

const std::vector<std::uint16_t>& SpectrumImagingDetectors::LastEdsWords(int segment) const
{
    if (segment < 0 || segment > 6)
        throw std::out_of_range("No such EDS segment.");
    // Refers to the source's own data, so copy the words if they are needed after another Acquire.
    return m_eds[static_cast<std::size_t>(segment)].simulation->LastWords();
}

} // namespace Qyr::Platform::HostSimulation

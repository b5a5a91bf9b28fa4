#pragma once
// The spectrum-imaging detectors of a simulated STEM acquisition: an EDS detector as a whole
// (segment 0) and its segments 1 to 6, each streaming the X-ray events of a synthetic specimen of
// known element regions through the pipeline stand-in's simulated EDS source, and an EELS
// spectrometer sending the specimen's energy-loss spectra, pixel by pixel, through the simulated
// EELS source. The EDS spectra are thin films rendered by the spectral library at its real line
// energies; the EELS spectra are a power-law background with a step at each major edge onset the
// library gives for the pixel's elements.

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"

#include <atlbase.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace MetadataLib {
struct IMetadata;
}

namespace PipelineStandIn {
class SimulatedEdsSource;
class SimulatedEelsSource;
}

namespace Qyr::Oskel::Pipeline {
class ISource;
}

namespace Qyr::Platform::HostSimulation {

// The specimen a spectrum image is taken of: element regions in a matrix.
struct SpectrumImagingSpecimen
{
    struct Region
    {
        // Relative to the scan: (0, 0, 1, 1) is the whole scan; a pixel belongs to the region
        // when its centre lies inside (left and top included, right and bottom not).
        Imaging::rectangle<double> area;
        // Mass fractions by atomic number.
        std::map<int, double> composition;
    };
    // The composition where no region is.
    std::map<int, double> matrix{{6, 1.0}};
    // The first region that holds a pixel decides its composition.
    std::vector<Region> regions;
    // The part of the whole detector's counts each segment 1 to 6 receives (not negative).
    std::array<double, 6> segmentShares{0.25, 0.25, 0.25, 0.25, 0.0, 0.0};
    // Counts in the characteristic lines of one pixel of one scan, whole detector; the
    // continuum carries a fifth of that.
    double lineCounts = 200.0;
    std::uint64_t seed = 1;
    // With an EELS spectrometer, of `eelsChannels` channels from `eelsOffset` eV at
    // `eelsDispersion` eV per channel.
    bool eels = true;
    long eelsChannels = 1024;
    double eelsOffset = 400.0;
    double eelsDispersion = 2.0;
};

class SpectrumImagingDetectors
{
public:
    // The EDS axis: the channel the default EDS energy range (-1920 eV to 80000 eV over 4096
    // channels) gives, 20 eV from -1920 eV; spectra are rendered up to 20 keV.
    static constexpr double EdsOffset = -1920.0;
    static constexpr double EdsDispersion = 20.0;
    static constexpr int EdsChannels = 1096;

    // A scan of width x height pixels. std::invalid_argument for a size below 1, a negative
    // segment share or EELS channels below 1.
    SpectrumImagingDetectors(const SpectrumImagingSpecimen& specimen, long width, long height);
    ~SpectrumImagingDetectors();
    SpectrumImagingDetectors(const SpectrumImagingDetectors&) = delete;
    SpectrumImagingDetectors& operator=(const SpectrumImagingDetectors&) = delete;

    // EDS segments 0 to 6 (the detector types of EdsSegmentType) and, with EELS, the "EELS"
    // spectrometer.
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> Sources() const;
    // One event frame per EDS segment and one spectrum per pixel of the spectrometer per scan,
    // on the calling thread.
    void Acquire(long scans);

    const SpectrumImagingSpecimen& Specimen() const { return m_specimen; }
    long Width() const { return m_width; }
    long Height() const { return m_height; }
    // The index of the region that holds the pixel; -1 for the matrix.
    int RegionAt(long x, long y) const;
    // The expected counts of one scan at a pixel: for an EDS segment (0 to 6; std::out_of_range
    // otherwise) on the EDS axis, and of the spectrometer on its axis.
    std::vector<float> ExpectedEdsSpectrum(long x, long y, int segment) const;
    std::vector<float> ExpectedEelsSpectrum(long x, long y) const;
    // The X-ray events an EDS segment has sent so far, and the words of its last frame.
    std::uint64_t SentEdsEvents(int segment) const;
    const std::vector<std::uint16_t>& LastEdsWords(int segment) const;
    // The metadata every EDS frame carries (scan size, voltage, the analytical detectors "EDS"
    // and "EDS1" to "EDS6" with the EDS axis).
    ATL::CComPtr<::MetadataLib::IMetadata> EdsMetadata() const { return m_edsMetadata; }

    static Oskel::Types::DetectorType EdsDetector(int segment);
    static Oskel::Types::DetectorType EelsDetector();

private:
    struct Eds
    {
        std::unique_ptr<PipelineStandIn::SimulatedEdsSource> simulation;
        std::shared_ptr<Oskel::Pipeline::ISource> source;
        std::uint64_t sent = 0;
    };

    SpectrumImagingSpecimen m_specimen;
    long m_width;
    long m_height;
    // The whole detector's expected spectrum of the matrix (index 0) and of each region.
    std::vector<std::vector<float>> m_edsSpectra;
    std::vector<std::vector<float>> m_eelsSpectra;
    ATL::CComPtr<::MetadataLib::IMetadata> m_edsMetadata;
    std::array<Eds, 7> m_eds;
    std::unique_ptr<PipelineStandIn::SimulatedEelsSource> m_eels;
    std::shared_ptr<Oskel::Pipeline::ISource> m_eelsSource;
};

} // namespace Qyr::Platform::HostSimulation

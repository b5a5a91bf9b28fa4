#pragma once
// Spectrum information derived from an acquisition's metadata record: the begin energy of EDS
// spectra and the calibration and acquisition values of a detector's spectra.

#include "ExperimentExport.h"
#include "Fit.h"
#include "BrixLib/AtomicData.h"
#include "spectrum/SpectrumRecords.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::DataProcessing {

// Calls f with a value of the channel type of a spectrum encoding (0 8-bit, 1 16-bit, 2 32-bit
// unsigned, 3 float, 4 double) and returns what it returns; another code raises
// std::runtime_error "SWITCH_SPECTRUMENCODING: Encoding not implemented".
template <class F>
decltype(auto) WithChannelType(int encoding, F&& f)
{
    switch (encoding) {
    case 0: return f(std::uint8_t{});
    case 1: return f(std::uint16_t{});
    case 2: return f(std::uint32_t{});
    case 3: return f(float{});
    case 4: return f(double{});
    default: throw std::runtime_error("SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

// The largest BeginEnergy of the record's analytical detectors; without one, 4.5 times the
// largest electronics noise (at least the default 28.6 eV).
EXPERIMENT_EXPORT double GetSpectrumBeginEnergy(const MetadataLib::Metadata& metadata);

// The EDS spectrum info of `channelCount` channels that the acquisition pipeline's metadata object
// of the record gives (GetEdsSpectrumInfo): the record goes into a new COM metadata object first.
// Needs a COM apartment; failing COM calls raise HResultException.
EXPERIMENT_EXPORT Imaging::Spectrum::spectrum_info CreateSpectrumInfo(const MetadataLib::Metadata& metadata,
                                                                      int channelCount);
// The spectrum info of an EELS spectrum whose calibration is known: the given dispersion and
// offset, stop energy channelCount x dispersion + offset, the record's voltage, beam current, tilts
// and stage position, and an EELS part (parallel detector, the integration time, the beam
// convergence, and the collection angle of the first enabled "GatanEels" detector, 0 without
// one). A missing value raises std::invalid_argument naming it, checked in the order: voltage,
// beam current, alpha tilt, beta tilt, beam convergence, collection angle.
EXPERIMENT_EXPORT Imaging::Spectrum::spectrum_info GetSpectrumInfo(const MetadataLib::Metadata& metadata,
                                                                   int channelCount, double dispersion,
                                                                   double offset, double integrationTime);

// The first default line family (in the order of the default tables) of which the element has at
// least one line and all of its lines are visible in the range for the acquisition; otherwise the
// first line from 0 to 75 within the range with a radiative partition of at least 0.1, or none.
EXPERIMENT_EXPORT std::vector<Imaging::Brix::EDX_Lines>
GetDefaultLineIdentifiers(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range,
                          const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& acquisition);
// Every line from 0 to 75 within the range (bounds included) with a partition of at least 0.1.
EXPERIMENT_EXPORT std::vector<Imaging::Brix::EDX_Lines>
GetLinesInEnergyRange(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range);
// The same lines under the name the element settings use for their default selection.
inline std::vector<Imaging::Brix::EDX_Lines>
GetDefaultLinesInRange(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range)
{
    return GetLinesInEnergyRange(atomicInfo, z, range);
}
// One identifier per deconvolution family of the element in the range (the library's
// DeconvolutionFamilies, in family order): the family's first line from 0 to 75 that the element
// has, with its energy, height 0 and not a doublet. A family without a line adds nothing.
EXPERIMENT_EXPORT std::vector<Imaging::Brix::LineIdentifier>
GetDeconvolutionLineIdentifiers(const Imaging::Brix::AtomicInfo& atomicInfo, int z,
                                const std::pair<double, double>& range);
EXPERIMENT_EXPORT bool HasLine(const Imaging::Brix::AtomicInfo& atomicInfo, int z, Imaging::Brix::EDX_Lines line);
// A range of channels: the first channel and the channel after the last.
using ChannelRange = std::pair<std::uint64_t, std::uint64_t>;

// Inserts (first, end) into a sorted list of ranges that neither overlap nor touch: the ranges
// that overlap or touch the new one (end >= first and first <= end) merge with it into one;
// otherwise the new range goes to its sorted place.
EXPERIMENT_EXPORT void InsertMergedRange(std::vector<ChannelRange>& ranges, ChannelRange range);

// The channels that the peak windows of the lines cover, per element: each line's window is its
// energy +- widthFactor times the detector's peak width (Sigma), on the acquired calibration
// (the fit taken out of `info` first). Lines whose window reaches down to `minimumEnergy` or
// below, and lines whose energy or width is not finite, are left out. The ranges of one element
// are merged where they overlap or touch; ranges of different elements never merge. A dispersion
// (after the fit is taken out) that is not finite and positive, or an offset that is not finite,
// raises std::invalid_argument.
EXPERIMENT_EXPORT std::map<int, std::vector<ChannelRange>>
GetLineChannelRanges(const std::vector<Imaging::Brix::LineIdentifier>& lines, double widthFactor,
                     const Imaging::Spectrum::spectrum_info& info, const Imaging::Fit& fit, double minimumEnergy);

// Atomic number to the line codes of its identifiers, in input order.
EXPERIMENT_EXPORT std::map<int, std::vector<Imaging::Brix::EDX_Lines>>
GroupLinesByElement(const std::vector<Imaging::Brix::LineIdentifier>& lines);

} // namespace Qyr::Oskel::DataProcessing

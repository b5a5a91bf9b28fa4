#pragma once
// Spectrum information derived from an acquisition's metadata record: the begin energy of EDS
// spectra and the calibration and acquisition values of a detector's spectra.

#include "ExperimentExport.h"
#include "BrixLib/AtomicData.h"
#include "spectrum/SpectrumRecords.h"

#include <map>
#include <utility>
#include <vector>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::DataProcessing {

// The largest BeginEnergy of the record's analytical detectors; without one, 4.5 times the
// largest electronics noise (at least the default 28.6 eV).
EXPERIMENT_EXPORT double GetSpectrumBeginEnergy(const MetadataLib::Metadata& metadata);

// The spectrum info of `channelCount` channels: the calibration of the record's first analytical
// detector that carries both dispersion and offset energy (zero calibration without one), the
// acquisition values of the record (acceleration voltage, beam current, stage tilts and
// position), and, unless that detector is the EELS spectrometer, an EDX part whose electronics
// noise, times and count rates come from the detector.
EXPERIMENT_EXPORT Imaging::Spectrum::spectrum_info CreateSpectrumInfo(const MetadataLib::Metadata& metadata,
                                                                      int channelCount);
// The spectrum info of a spectrum whose calibration is known: the given dispersion and offset,
// stop energy channelCount x dispersion + offset, and the record's acquisition values as above.
// The first value of a linear calibration is accepted and not kept. A record without acceleration
// voltage or beam current: std::invalid_argument ("Metadata optics has no acceleration voltage
// set." / "Metadata optics has no beam current set.").
EXPERIMENT_EXPORT Imaging::Spectrum::spectrum_info GetSpectrumInfo(const MetadataLib::Metadata& metadata,
                                                                   int channelCount, double dispersion,
                                                                   double offset, double firstValue);

// The first default line family (in the order of the default tables) of which the element has at
// least one line and all of its lines are visible in the range for the acquisition; otherwise the
// first line from 0 to 75 within the range with a radiative partition of at least 0.1, or none.
EXPERIMENT_EXPORT std::vector<Imaging::Brix::EDX_Lines>
GetDefaultLineIdentifiers(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range,
                          const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& acquisition);
// Every line from 0 to 75 within the range (bounds included) with a partition of at least 0.1.
EXPERIMENT_EXPORT std::vector<Imaging::Brix::EDX_Lines>
GetLinesInEnergyRange(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range);
EXPERIMENT_EXPORT bool HasLine(const Imaging::Brix::AtomicInfo& atomicInfo, int z, Imaging::Brix::EDX_Lines line);
// Atomic number to the line codes of its identifiers, in input order.
EXPERIMENT_EXPORT std::map<int, std::vector<Imaging::Brix::EDX_Lines>>
GroupLinesByElement(const std::vector<Imaging::Brix::LineIdentifier>& lines);

} // namespace Qyr::Oskel::DataProcessing

#pragma once
// Spectrum information derived from an acquisition's metadata record: the begin energy of EDS
// spectra and the calibration and acquisition values of a detector's spectra.

#include "ExperimentExport.h"
#include "spectrum/SpectrumRecords.h"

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

} // namespace Qyr::Oskel::DataProcessing

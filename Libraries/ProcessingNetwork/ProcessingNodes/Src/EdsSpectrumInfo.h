#pragma once
// The spectrum info of an EDS spectrum read from the acquisition pipeline's COM metadata object:
// the calibration of the detectors that qualify, the acquisition values, the detectors that took
// part with their geometry (the built-in geometry of the known detector models where the metadata
// gives none), and times, counts and noise combined over them.

#include "ExperimentExport.h"

#include "spectrum/SpectrumRecords.h"

#include <string>

namespace MetadataLib {
struct IMetadata;
struct IDetector;
} // namespace MetadataLib

namespace Qyr::Oskel::DataProcessing {

// The EDS spectrum info of `channelCount` channels. Every failing COM call raises HResultException;
// missing values take their defaults.
EXPERIMENT_EXPORT Imaging::Spectrum::spectrum_info GetEdsSpectrumInfo(::MetadataLib::IMetadata* metadata,
                                                                       int channelCount);

// The model name of the detector: the model of its "DetectorConfigID" custom property when the
// configuration table knows that id, otherwise the detector's name.
EXPERIMENT_EXPORT std::wstring GetDetectorModel(::MetadataLib::IMetadata* metadata, ::MetadataLib::IDetector* detector);

// "Detectors[" + detector + "]." + property.
EXPERIMENT_EXPORT std::wstring MakeDetectorPropertyKey(const std::wstring& detector, const std::wstring& property);

} // namespace Qyr::Oskel::DataProcessing

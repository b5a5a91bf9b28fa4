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

// The working record of GetEdsSpectrumInfo: the spectrum info being built, the channel count, the
// number of detectors in the metadata and the number that took part.
struct EXPERIMENT_EXPORT EdsSpectrumInfoBuilder {
    // Calibration 0, a fresh acquisition record whose EDX part is present with its defaults.
    explicit EdsSpectrumInfoBuilder(int channels);

    Imaging::Spectrum::spectrum_info info;
    int channelCount = 0;
    int detectorCount = 0;
    int takingPart = 0;
};

// The acquisition values (voltage, beam current, holder kind), the detector configuration
// (accumulating) and the end energy of the builder's channels.
EXPERIMENT_EXPORT void ReadEdsAcquisition(EdsSpectrumInfoBuilder& builder, ::MetadataLib::IMetadata* metadata);

// The calibration, geometry, times, counts and noise of the detectors that take part. With
// `reset` the counts are taken over a detector's whole real time and replace the record's; without
// it they are taken over the real time since the record's and added to its counts.
EXPERIMENT_EXPORT void ReadEdsDetectorConfiguration(EdsSpectrumInfoBuilder& builder, ::MetadataLib::IMetadata* metadata,
                                                    bool reset);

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

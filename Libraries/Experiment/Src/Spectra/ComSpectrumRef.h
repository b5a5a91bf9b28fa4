#pragma once
// A spectrum of the spectral COM library (Chromaline) seen as a spectrum_ref: the samples stay in
// the library's buffer, which the reference keeps alive together with the spectrum. Also the
// conversion of the library's acquisition info into the plain record, and the checked casts of
// its enumerations.

#include "ExperimentExport.h"

#include "spectrum/SpectrumRef.h"

#include <atlbase.h>

#include <Qyr/EnumCast.h>

namespace Chromaline {
enum SpectrumEncoding : LONG;
enum SampleHolder : LONG;
enum SpectrumEELSDetectorType : LONG;
enum SpectrumEdxDetectorPreset : LONG;
struct ISpectrum;
struct ISpectrumBuffer;
struct ISpectrumAcquisitionInfo;
struct ISpectrumInfo;
} // namespace Chromaline

// The checked casts between the library's enumerations and the records' (both directions; the
// numbers are the same).
QYR_ENUM_CAST_RANGE(Qyr::Imaging::Spectrum::SpectrumEncoding, Chromaline::SpectrumEncoding, 0, 4);
QYR_ENUM_CAST_RANGE(Chromaline::SpectrumEncoding, Qyr::Imaging::Spectrum::SpectrumEncoding, 0, 4);
QYR_ENUM_CAST_RANGE(Qyr::Imaging::Spectrum::SpectrumEELSDetectorType, Chromaline::SpectrumEELSDetectorType, 0, 2);
QYR_ENUM_CAST_RANGE(Chromaline::SpectrumEELSDetectorType, Qyr::Imaging::Spectrum::SpectrumEELSDetectorType, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Imaging::Spectrum::EdxDetectorPreset::type, Chromaline::SpectrumEdxDetectorPreset, -1, 6);
QYR_ENUM_CAST_RANGE(Chromaline::SpectrumEdxDetectorPreset, Qyr::Imaging::Spectrum::EdxDetectorPreset::type, -1, 6);
QYR_ENUM_CAST_RANGE(Qyr::Imaging::Spectrum::SampleHolder::type, Chromaline::SampleHolder, 0, 2);
QYR_ENUM_CAST_RANGE(Chromaline::SampleHolder, Qyr::Imaging::Spectrum::SampleHolder::type, 0, 2);

namespace Qyr::Oskel::DataModel {

struct EXPERIMENT_EXPORT ComSpectrumRef : Imaging::Spectrum::spectrum_ref {
    // Reads the spectrum's calibration and acquisition info, its channel count and encoding
    // (Qyr::enum_cast_exception outside 0 to 4) and the buffer's sample address. Every failing COM
    // call raises HResultException.
    ComSpectrumRef(Chromaline::ISpectrum* spectrum, Chromaline::ISpectrumBuffer* buffer);
    ComSpectrumRef(const ComSpectrumRef&) = delete;
    ComSpectrumRef& operator=(const ComSpectrumRef&) = delete;
    // Releases the buffer first, then the spectrum.
    ~ComSpectrumRef();

    ATL::CComPtr<Chromaline::ISpectrum> comSpectrum;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> comBuffer;
};

// The spectrum reference over a spectrum object and its companion buffer that keeps both alive,
// under the name the spectrum nodes use for it.
using SpectrumMetadataHolder = ComSpectrumRef;

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Imaging::Brix {

// The plain record of a COM acquisition info, with its EDX part (one detector head per azimuth)
// and EELS part when the object offers them. Null gives the default record. Failing calls raise
// HResultException; enumeration values outside their ranges Qyr::enum_cast_exception.
EXPERIMENT_EXPORT Spectrum::SpectrumAcquisitionInfo ConvertAcquisitionInfo(Chromaline::ISpectrumAcquisitionInfo* info);
// The calibration (dispersion, offset, stop energy) and acquisition info of a COM spectrum info.
EXPERIMENT_EXPORT Spectrum::spectrum_info ConvertSpectrumInfo(Chromaline::ISpectrumInfo* info);

} // namespace Qyr::Imaging::Brix

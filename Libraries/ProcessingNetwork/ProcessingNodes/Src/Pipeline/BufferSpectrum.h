#pragma once
// A spectrum made from a pipeline buffer: it owns a copy of the buffer's samples.

#include "ExperimentExport.h"

#include "Pipeline/PipelineEnds.h"

#include "spectrum/SpectrumRef.h"

namespace Qyr::Oskel::Pipeline {

// The buffer's encoding becomes the spectrum's ("BufferEncodingConverter: BufferEncoding is not
// supported" for one outside 0 to 4), its count the length, `info` the calibration.
EXPERIMENT_EXPORT Imaging::Spectrum::StlSpectrum MakeStlSpectrum(const Buffer& buffer,
                                                                 const Imaging::Spectrum::spectrum_info& info);

} // namespace Qyr::Oskel::Pipeline

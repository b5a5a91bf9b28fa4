#pragma once
// The Lispix export of the experiment's spectrum image: the cube of the first spectrum-imaging
// feature, written as an RPL header and its RAW data beside each other (the path is the base name
// of both files).

#include "ExperimentExport.h"

#include <cstdint>
#include <string>

namespace Qyr::Oskel::DataModel {

class Experiment;

// 0 record by vector, 1 record by image, 2 binned for the EDS analysis software.
using LispixExportType = std::int32_t;

// Without a spectrum-imaging feature, and for a type other than 0 to 2, one line goes to the log
// and nothing is written. The cube's read lock is given back before a file is written. The
// binned export reads the full scan field of view from the cube's metadata (a width of 0, or no
// field of view at all, gives magnification 0). COM failures raise Qyr::HResultException; the
// writers' failures pass unchanged.
EXPERIMENT_EXPORT void ExportExperimentSpectrumImageAsLispix(Experiment& experiment, const std::wstring& path,
                                                            const LispixExportType& type);

} // namespace Qyr::Oskel::DataModel

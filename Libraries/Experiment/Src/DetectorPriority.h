#pragma once
// The display priority of a detector's image display: the order of the detectors' displays in
// the layout (higher first). One table of detector types, built once on first use; 0 for a
// detector type that is not in it.
#include "ExperimentExport.h"

#include "Types/DetectorType.h"

namespace Qyr::Oskel::DataModel {

EXPERIMENT_EXPORT int DetectorPriority(const Types::DetectorType& detector);

} // namespace Qyr::Oskel::DataModel

#pragma once
// The library-wide logger, channel "Experiment". Classes with a channel of their own
// ("SpectrumCube", "SpectralFilter", ...) keep a file-local logger beside their code.

#include "ExperimentExport.h"

#include "Diagnostics/Logger.h"

namespace Qyr::Oskel::DataModel {

EXPERIMENT_EXPORT Logger::LoggerType& ExperimentLogger();

} // namespace Qyr::Oskel::DataModel

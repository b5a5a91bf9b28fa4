#pragma once
// The quantified spectrum's name for the spectrum series exporter.

#include "SpectrumSeriesExporter.h"

namespace Qyr::Oskel::DataProcessing {

using SpectrumExporter = SpectrumSeriesExporter;

} // namespace Qyr::Oskel::DataProcessing

#pragma once
// The numerical filters' entries of the Strainex type library.

#include <comtypelib.h>

#include <vector>

namespace PipelineStandIn::detail {

std::vector<ComStandIn::TypeDescription> NumericStrainexTypes();

} // namespace PipelineStandIn::detail

#pragma once
// The ZK metadata text: the INI-like record from which image tools of the microscope-control
// platform learn the pixel size of a TIFF file (stored in its custom tag 34682).

#include "CommonExport.h"

#include <string>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel {

// Sections "Beam", "Scan" and "EScan", lines ending in CR LF; the pixel lines are written for the
// sides whose unit is exactly "m".
COMMON_EXPORT std::string ConvertToZK(const MetadataLib::Metadata& metadata);

} // namespace Qyr::Oskel

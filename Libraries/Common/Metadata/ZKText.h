#pragma once
// The ZK metadata text: the INI-like record from which image tools of the microscope-control
// platform learn the pixel size of a TIFF file (stored in its custom tag 34682). Lines end in
// CR LF; nothing is escaped, so a name, key or value holding "]", "=" or a line break goes into
// its line unchanged.

#include "CommonExport.h"

#include <string>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel {

// "[" + name + "]\r\n".
COMMON_EXPORT std::string FormatZKSectionHeader(const std::string& name);
// key + "=" + value + "\r\n".
COMMON_EXPORT std::string FormatZKKeyValueLine(const std::string& key, const std::string& value);
// Appends "PixelWidth" and "PixelHeight" lines ("%8.6e") for the sides of the record's pixel size
// whose unit is exactly "m"; nothing when the record has no pixel size.
COMMON_EXPORT void AppendZKPixelSize(const MetadataLib::Metadata& metadata, std::string& text);

// Sections "Beam", "Scan" and "EScan", the pixel lines under "Scan" and again under "EScan".
COMMON_EXPORT std::string ConvertToZK(const MetadataLib::Metadata& metadata);

} // namespace Qyr::Oskel

#pragma once
// The custom TIFF fields that carry an image's metadata, registered with libtiff for every
// handle of the process:
//   65450 "XPixelsPerUnit", 65451 "YPixelsPerUnit" (RATIONAL), 65452 "ResolutionUnit" (SHORT):
//       the pixel size as pixels per centimetre (unit 3);
//   34683 "QyrXmlMetaData" (ASCII): the metadata document, XML;
//   34682 "QyrZkMetaData" (ASCII): the ZK text record.
// They are private tags: readers that do not know them skip them. The standard resolution tags
// (282, 283, 296) are not written.

#include "CommonExport.h"

struct tiff;

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::ImageIO {

inline constexpr unsigned int TiffTagXPixelsPerUnit = 65450;
inline constexpr unsigned int TiffTagYPixelsPerUnit = 65451;
inline constexpr unsigned int TiffTagResolutionUnit = 65452;
inline constexpr unsigned int TiffTagXmlMetadata = 34683;
inline constexpr unsigned int TiffTagZkMetadata = 34682;

// The libtiff tag extender: merges the five field definitions into the handle, then calls the
// extender that was installed before. A null handle throws std::runtime_error
// "Tiff instance does not exist.".
COMMON_EXPORT void MergeCustomTiffFields(tiff* handle);
// Installs MergeCustomTiffFields once per process (safe from several threads at once).
COMMON_EXPORT void RegisterTiffTagExtender();
// Sets the custom fields of a metadata record; nothing for a null pointer. Returns false when
// libtiff refused a field.
COMMON_EXPORT bool WriteMetadataTiffTags(tiff* handle, const MetadataLib::Metadata* metadata);
// Reads the XML field into the record; a file without it leaves the record as it is.
COMMON_EXPORT void ReadMetadataTiffTag(tiff* handle, MetadataLib::Metadata& metadata);

} // namespace Qyr::Oskel::ImageIO

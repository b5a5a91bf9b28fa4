#pragma once
// The files of an image export: the frames of an image's storage (what reached the export's
// output image, or the frames of a series exported raw), written with the raw-image library's
// file writers (the format follows from the path's extension). One frame
// goes to the path itself; the frames of a series each go to the path with their index before
// the extension ("HAADF 0.tif", "HAADF 1.tif", ...). Missing folders are created. A TIFF file
// (".tif", ".tiff") also carries its frame's metadata in the application's TIFF metadata fields
// (ImageIO/TiffTags.h), as the raw TIFF export writes them.

#include "ExperimentExport.h"

#include <string>

namespace Qyr::Oskel::Filters {
class IImageData;
}

namespace Qyr::Oskel::DataModel {

// std::runtime_error when no frame reached the export or a folder cannot be created;
// Qyr::HResultException when a writer refuses the path or the pixels.
EXPERIMENT_EXPORT void WriteExportedImageFiles(const Filters::IImageData& frames, const std::wstring& path, bool series);

} // namespace Qyr::Oskel::DataModel

#pragma once
// ExperimentExportSettings: what the export-all dialog asks of an experiment export. The exporter
// copies them whole; it does not read the dialog's own fields (dialogText, dialogFlag1,
// dialogFlag2), which the dialog keeps here for itself.

#include "StartupTables/StartupTables.h"

#include <cstdint>
#include <string>

namespace Qyr::Oskel::Exporting {

struct ExperimentExportSettings
{
    // RPL (11) writes the experiment's spectrum image as a Lispix pair; any other type writes the
    // selected image displays.
    ExportType exportType = PNG;
    std::wstring folder;
    std::wstring dialogText;
    // Appended to every image name before the file suffix.
    std::wstring nameSuffix;
    bool dialogFlag1 = false;
    // Every frame of a series display, not only the one shown.
    bool exportAllFrames = false;
    bool includeKind1Images = true;
    bool includeKind0Images = false;
    bool includeColorMixImages = true;
    bool exportAnnotations = true;
    bool exportDataBar = false;
    bool exportLabels = true;
    bool exportScaleBar = true;
    // The picture as the display shows it (with overlays) rather than the raw data.
    bool exportRendered = true;
    bool dialogFlag2 = true;
    // The Lispix writer: 0 record by vector, 1 record by image, 2 binned (LispixExportType).
    std::int32_t lispixExportType = 0;
    // For RPL: whether the spectrum image is written at all.
    bool exportSpectrumImage = false;
};

} // namespace Qyr::Oskel::Exporting

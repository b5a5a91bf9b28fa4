#pragma once
// The shared vocabulary of the export formats (names, file-dialog descriptions, suffixes) over
// Common's start-up tables, and the small helpers every exporter uses: series-indexed file names,
// export image sizes clamped to a preferred range, and float images normalised for integer output.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "StartupTables/StartupTables.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {
class Raw;
}

namespace Qyr::Oskel::Exporting {

// True for the types that export raw pixel values: TIFF16, TIFF and MRC.
COMMON_EXPORT bool IsRawImageExportType(ExportType type);

class COMMON_EXPORT ExportHelper {
public:
    static constexpr int PreferredMinimumImageSize = 512;
    static constexpr int PreferredMaximumImageSize = 4096;

    // The key text ("PNG"); empty for an unknown value.
    static QString ExportTypeToString(ExportType type);
    // Exact, case-sensitive; ExportTypeCount when nothing matches.
    static ExportType StringToExportType(const QString& text);
    // "<description> (*.<suffix>)"; empty for an unknown value.
    static QString ExportTypeToFileDescription(ExportType type);
    // The first type whose description occurs in the text; ExportTypeCount when none does.
    static ExportType FileDescriptionToExportType(const QString& description);
    // ".<suffix>"; empty for an unknown value.
    static QString ExportTypeToFileSuffix(ExportType type);

    // "<folder>/<stem> <index><extension>", with either separator accepted in the input and "/"
    // in the result: C:\data\img.tif and 3 give C:/data/img 3.tif.
    static std::wstring AppendSeriesIndexToFileName(const std::wstring& filePath, std::uint32_t index);

    // A side below the minimum scales the size up until both sides reach it (aspect kept); then a
    // side above the maximum scales it down inside maximum x maximum. Qt's truncation applies.
    static Imaging::size_2d<int> GetScaledSize(const Imaging::size_2d<int>& size);
    static Imaging::size_2d<int> GetScaledSize(const Imaging::size_2d<int>& size, int minimum, int maximum);
    static QSize GetScaledSize(const QSize& size);
    static QSize GetScaledSize(const QSize& size, int minimum, int maximum);

private:
    friend class Qyr::Oskel::DataModel::Raw;

    // width x height values: copied when all lie in [0, 1], otherwise mapped linearly so that the
    // minimum becomes 0 and the maximum 1 (all 0 for a constant image). NaN values are passed over
    // when the range is found.
    std::vector<float> NormalizeFloatImage(const float* pixels, std::uint64_t width, std::uint64_t height) const;

};

} // namespace Qyr::Oskel::Exporting

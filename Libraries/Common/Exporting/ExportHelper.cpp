/*
 * Translates export types to and from their texts with the start-up tables, builds numbered file
 * names, and brings image sizes and float pixels into a bounded range. The row searches written
 * here are linear and answer an unmatched type with an empty text instead of an exception. Each
 * size overload ends in the QSize version with explicit limits, which holds the one scaling rule.
 * No call leaves state behind for the next.
 */
#include "Exporting/ExportHelper.h"

#include <QSize>

#include <cmath>
#include <limits>

namespace Qyr::Oskel::Exporting {

namespace {

// The result points into the table itself, so nobody frees it, and it is null for a type without a
// row; callers test it before use.
const ExportTypeDescription* DescriptionRowOf(ExportType type)
{
    for (const auto& row : ExportTypeDescriptions)
        if (row.type == type)
            return &row;
    return nullptr;
}

} // namespace

bool IsRawImageExportType(ExportType type)
{
    return type == TIFF16 || type == TIFF || type == MRC;
}

QString ExportHelper::ExportTypeToString(ExportType type)
{
    for (const auto& row : ExportTypeKeys)
        if (row.type == type)
            return row.key;
    return {};
}

ExportType ExportHelper::StringToExportType(const QString& text)
{
    return ExportTypeFromKey(text);
}

QString ExportHelper::ExportTypeToFileDescription(ExportType type)
{
    return FilterText(type);
}

ExportType ExportHelper::FileDescriptionToExportType(const QString& description)
{
    return ExportTypeFromFilter(description);
}

QString ExportHelper::ExportTypeToFileSuffix(ExportType type)
{
    const ExportTypeDescription* row = DescriptionRowOf(type);
    return row ? QStringLiteral(".%1").arg(row->suffix) : QString();
}

std::wstring ExportHelper::AppendSeriesIndexToFileName(const std::wstring& filePath, std::uint32_t index)
{
    // Both separators count; the result uses "/" throughout (the generic form).
    std::wstring path = filePath;
    // Unifying the separators first lets a single search for "/" find the end of the folder part.
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    const auto slash = path.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);

    // A leading dot (".hidden"), "." and ".." start no extension; a trailing dot is one of its own.
    std::wstring stem = name;
    std::wstring extension;
    if (name != L"." && name != L"..") {
        // Only the last dot counts: "a.tar.gz" with index 3 becomes "a.tar 3.gz", and "scan."
        // becomes "scan 3.".
        const auto dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot != 0) {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
    }
    return folder + stem + L' ' + std::to_wstring(index) + extension;
}

QSize ExportHelper::GetScaledSize(const QSize& size, int minimum, int maximum)
{
    // The maximum is applied last and therefore wins. With limits 512 and 4096, 100 x 50 grows to
    // 1024 x 512, but 10000 x 100 first grows to 51200 x 512 and then shrinks to 4096 x 40, below
    // the minimum again.
    QSize result = size;
    if (result.height() < minimum || result.width() < minimum)
        result = result.scaled(minimum, minimum, Qt::KeepAspectRatioByExpanding);
    if (result.height() > maximum || result.width() > maximum)
        result = result.scaled(maximum, maximum, Qt::KeepAspectRatio);
    return result;
}

QSize ExportHelper::GetScaledSize(const QSize& size)
{
    return GetScaledSize(size, PreferredMinimumImageSize, PreferredMaximumImageSize);
}

Imaging::size_2d<int> ExportHelper::GetScaledSize(const Imaging::size_2d<int>& size, int minimum, int maximum)
{
    const QSize scaled = GetScaledSize(QSize(size.width, size.height), minimum, maximum);
    return {scaled.width(), scaled.height()};
}

Imaging::size_2d<int> ExportHelper::GetScaledSize(const Imaging::size_2d<int>& size)
{
    return GetScaledSize(size, PreferredMinimumImageSize, PreferredMaximumImageSize);
}

std::vector<float> ExportHelper::NormalizeFloatImage(const float* pixels, std::uint64_t width, std::uint64_t height) const
{
    const std::uint64_t count = width * height;
    if (count == 0)
        return {};
    // The range of the values that are numbers: a NaN (the first pixel's too) takes no part.
    float minimum = std::numeric_limits<float>::quiet_NaN();
    float maximum = std::numeric_limits<float>::quiet_NaN();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (std::isnan(pixels[i]))
            continue;
        // A NaN bound means that no number has been seen yet, so the first number sets both
        // bounds.
        if (std::isnan(minimum) || pixels[i] < minimum)
            minimum = pixels[i];
        if (std::isnan(maximum) || pixels[i] > maximum)
            maximum = pixels[i];
    }
    // With nothing but NaN there is no range to map, and the pixels are returned as they came.
    if (std::isnan(minimum))
        return std::vector<float>(pixels, pixels + count);
    std::vector<float> result(pixels, pixels + count);
    if (minimum >= 0 && maximum <= 1)
        return result;
    const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
    // The threshold avoids dividing by zero: a constant image of 5 gives (5 - 5) * 1 = 0. For 2, 4
    // and 6 the range is 4 and the scale 0.25, giving 0, 0.5 and 1.
    const float scale = range > 1e-30 ? static_cast<float>(1.0 / range) : 1.0f;
    for (auto& value : result)
        value = (value - minimum) * scale;
    return result;
}

} // namespace Qyr::Oskel::Exporting

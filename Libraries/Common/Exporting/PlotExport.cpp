/*
 * Turns plot data sets into CSV text and hands finished lines to a save helper that replaces the
 * target file as a whole. The CSV writer checks the data set, merges the series into one sorted
 * list of x values, formats header and data rows with the detail functions, and passes them to
 * LinesToFile. All checks and formatting come before the file is touched. Numbers are formatted
 * independently of the user's locale, because a decimal comma would split a cell in two.
 */
#include "Exporting/PlotExport.h"

#include "Exporting/ExportHelper.h"
#include "Files/TextFile.h"
#include "Strings/StringConversion.h"

#include <win32save.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace Qyr::Oskel::Exporting {

namespace PlotExportDetail {

std::string PathText(const std::wstring& path)
{
    return Conversion::String::ToUtf8(path);
}

// A header cell: quotes doubled, a text that a spreadsheet would run as a formula defused with a
// leading apostrophe, the whole wrapped in quotes.
std::wstring HeaderCell(const std::wstring& text)
{
    std::wstring cell = L"\"";
    if (!text.empty()) {
        const wchar_t first = text.front();
        if (first == L'=' || first == L'+' || first == L'-' || first == L'@' || first == L'\t' || first == L'\r')
            cell += L'\'';
    }
    // Quotes are doubled as they are copied, so 5" disk is written as "5"" disk".
    for (const wchar_t c : text) {
        if (c == L'"')
            cell += L'"';
        cell += c;
    }
    cell += L'"';
    return cell;
}

// Every number on a fresh stream in the classic locale: 1234.5 -> 1.234500e+03.
std::wstring Scientific(double value)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << std::scientific << value;
    return out.str();
}

std::wstring PixelPosition(double value)
{
    // Truncation goes toward zero: 12.9 prints as 12 and -0.5 as 0.
    const double truncated = std::trunc(value);
    // The range is tested before the cast because converting a value that does not fit is
    // undefined behaviour. The condition is written as a negated "inside" test so that NaN, for
    // which both comparisons are false, also takes the scientific form.
    if (!(truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return Scientific(value);   // no 32-bit integer holds it
    return std::to_wstring(static_cast<std::int32_t>(truncated));
}

// The member pointer selects which text of each column is printed, so one loop serves all three
// header rows. The x column comes first, matching the data rows.
std::wstring HeaderRow(const PlotExportDataSet& dataSet, std::wstring PlotExportColumn::*text)
{
    std::wstring row = HeaderCell(dataSet.XColumn.*text);
    for (const auto& column : dataSet.Columns)
        row += L"," + HeaderCell(column.*text);
    return row;
}

} // namespace PlotExportDetail

std::wstring PlotExportHelper::GenerateExportFilename(const std::wstring& baseName, const std::vector<std::wstring>& names,
                                                      const ExportType& type) const
{
    std::wstring result = baseName;
    for (const auto& name : names) {
        // Only the names are cleaned; the base name goes into the result as given. A base "run"
        // with the names "a", "" and "b" gives "run-a-b" before the suffix.
        const std::wstring safe = FileIO::ReplaceIllegalFilenameCharacters(name);
        if (!result.empty() && !safe.empty())
            result += L"-";
        result += safe;
    }
    // This test comes before the type check, so an export without any name text returns empty even
    // for ExportTypeCount.
    if (result.empty())
        return {};
    if (type == ExportTypeCount)
        throw std::runtime_error("Unknown file extension.");
    return result + ExportHelper::ExportTypeToFileSuffix(type).toStdWString();
}

void PlotExportHelper::LinesToFile(const std::wstring& filePath, const std::vector<std::wstring>& lines) const
{
    std::string bytes;
    for (const auto& line : lines)
        bytes += Conversion::String::ToUtf8(line) + "\r\n";
    // Written beside the file and put in its place whole: a failed export keeps what was there.
    const std::string path = PlotExportDetail::PathText(filePath);
    // Points at a real string from the start, since the strcmp below reads it on each failure.
    const char* step = "";
    std::string why;   // the cause and what to do, where the save helper knows them
    if (const int error = Win32Save::SaveFile(path, bytes, {}, &step, &why))
        throw std::runtime_error((std::strcmp(step, "open") == 0 ? "Unable to export to file " : "Unable to write to file ") +
                                 path + ": " + Win32Save::Failure(step, error) + (why.empty() ? "" : ": " + why));
}

void SingleFileExport::WriteDataSetToCsv(const std::wstring& filePath, const PlotExportDataSet& dataSet)
{
    using namespace PlotExportDetail;
    // Later code indexes the per-series maps and the header columns in parallel, so the counts
    // must agree.
    if (dataSet.Series.size() != dataSet.Columns.size())
        throw std::invalid_argument("The data set has " + std::to_string(dataSet.Series.size()) + " series but " +
                                    std::to_string(dataSet.Columns.size()) + " columns");
    // Surplus Y values are accepted and ignored, because the loops below run over X only.
    for (std::size_t i = 0; i < dataSet.Series.size(); ++i)
        if (dataSet.Series[i].Y.size() < dataSet.Series[i].X.size())
            throw std::invalid_argument("Series " + std::to_string(i) + " has fewer Y values than X values");

    const bool pixels = dataSet.XColumn.Unit == L"px";

    // Per series the y of the first point at each x; together the distinct x values in order.
    std::set<double> xValues;
    std::vector<std::map<double, double>> columns(dataSet.Series.size());
    for (std::size_t s = 0; s < dataSet.Series.size(); ++s) {
        const auto& series = dataSet.Series[s];
        for (std::size_t i = 0; i < series.X.size(); ++i) {
            // A NaN has no place in the ordering that set and map rely on, so it must not become a
            // key.
            if (std::isnan(series.X[i]))
                continue;
            xValues.insert(series.X[i]);
            // emplace keeps an existing entry: for the points (2, 20) and (2, 30) the row of x = 2
            // shows 20.
            columns[s].emplace(series.X[i], series.Y[i]);
        }
    }

    std::vector<std::wstring> lines;
    lines.reserve(3 + xValues.size());
    lines.push_back(HeaderRow(dataSet, &PlotExportColumn::Name));
    lines.push_back(HeaderRow(dataSet, &PlotExportColumn::Quantity));
    lines.push_back(HeaderRow(dataSet, &PlotExportColumn::Unit));
    for (const double x : xValues) {
        // Rows are keyed by the untruncated x, so pixel positions 1.2 and 1.7 give two rows that
        // both start with 1.
        std::wstring row = pixels ? PixelPosition(x) : Scientific(x);
        for (const auto& column : columns) {
            // The comma is written before the lookup, so a series without a point at this x still
            // occupies its column.
            row += L',';
            const auto found = column.find(x);
            if (found != column.end())
                row += Scientific(found->second);
        }
        lines.push_back(std::move(row));
    }
    // The suffix is appended unconditionally, so the caller passes the path without an extension.
    PlotExportHelper().LinesToFile(filePath + ExportHelper::ExportTypeToFileSuffix(CSV).toStdWString(), lines);
}

} // namespace Qyr::Oskel::Exporting

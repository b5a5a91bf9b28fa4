/*
 * Holds the last composition and the last lines of each spectrum, keyed by label, and writes them
 * as CSV tables. ExportSpectraCompositionAndLines checks that every composition has its lines,
 * lets the mode choose the composition tables, adds a line table per label and commits them all.
 * Each table is composed in a CsvFile, which joins the export's one SaveSet, and is handed over by
 * Close. Commit comes last, so an exception before it leaves the earlier files as they were. The
 * label links the two maps, so callers must use the same text for both.
 */
#include "SpectrumQuantificationExporter.h"

#include "Diagnostics/Exception.h"
#include "Settings/Element.h"
#include "Strings/StringConversion.h"

#include <win32save.h>

#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

namespace Qyr::Oskel::DataModel {

namespace SpectrumQuantificationExporterLocal {

// The suffixes serve both the tags of GetExportTags and the file names, so a change here shows in
// both.
const std::wstring g_compositionSuffix = L"Composition";
const std::wstring g_linesSuffix = L"Lines";
const std::wstring g_labelPrefix = L"Spectra from ";
const std::wstring g_extension = L".csv";

std::string Utf8(const std::wstring& text)
{
    return Conversion::String::ToUtf8(text);
}

bool IsSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// A text cell: quoted, with its quotes doubled, when it holds the separator, a quote or a line
// break; otherwise as it is.
std::string Cell(const std::string& text)
{
    // The comma is fixed in this set, while the table writers take their separator as a parameter,
    // so the two must change together. A cell a"b comes out as "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Cell(const std::wstring& text)
{
    return Cell(Utf8(text));
}

std::string Symbol(int atomicNumber)
{
    return Cell(Element::SymbolWString(atomicNumber));
}

void Fail(const std::string& path, const Win32Save::SafeSave& save, int error)
{
    QYR_THROW(Exception::Warning("Unable to export to file " + path + ": " + save.Failure(error)));
}

// A CSV file of an export: its text composed in memory, then written beside the file's name by
// Close, into a save of the export's set (Win32Save::SaveSet), which puts every file of the export
// in place together once all are whole. In append mode the earlier file's content comes first in
// the new file (and other appends of the file wait until the set is committed or goes). A file
// that cannot be written there is refused at once; a set that goes without its commit leaves every
// earlier file as it was.
struct CsvFile : std::ostringstream {
    CsvFile(Win32Save::SaveSet& files, const std::wstring& path, bool append)
        : save(files.Add(Utf8(path), {.startWithTheEarlierContent = append}))
    {
        // An error is raised before any text is composed. The number format set after it holds for
        // every floating-point cell: 1234.5 is written as 1.23450e+03, while integers stay plain.
        if (const int error = save.Error())
            Fail(Utf8(path), save, error);
        *this << std::scientific << std::setprecision(5);
    }
    // Owned by the set and only referred to here, so the set must outlive the stream.
    Win32Save::SafeSave& save;
};

void Close(CsvFile& stream, const std::wstring& path)
{
    // Nothing composed in the stream reaches the save before this call, so every table writer must
    // end with Close.
    if (const int error = stream.save.Write(stream.str()))
        Fail(Utf8(path), stream.save, error);
}

// Every file of the export takes its name, or (a failure before the first rename) none does.
void Commit(Win32Save::SaveSet& files)
{
    if (const int error = files.Commit())
        Fail(files[files.FailedFile()].Target(), files[files.FailedFile()], error);
}

// The number after the label's last '#', read as std::stoi reads it; none when the text there
// does not begin with a number. Out-of-range numbers raise std::out_of_range.
std::optional<int> LabelNumber(const std::wstring& label)
{
    const auto hash = label.rfind(L'#');
    if (hash == std::wstring::npos)
        return std::nullopt;
    try {
        // "Spectrum #12" gives 12 and "Run #3b" gives 3. A label that ends in '#' leaves an empty
        // text, for which stoi throws std::invalid_argument; only that exception is turned into
        // none.
        return std::stoi(label.substr(hash + 1));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Fractions and errors are held as ratios and shown in percent, so 0.25 gives 25. Families has no
// number and gives 0; the combined table writes its text instead.
double Value(const Imaging::Brix::Constituent& constituent, ConstituentLabelType type)
{
    switch (type) {
    case AtomicError:
        return constituent.atomicFractionError * 100.0;
    case AtomicFraction:
        return constituent.atomicFraction * 100.0;
    case MassFraction:
        return constituent.massFraction * 100.0;
    case MassError:
        return constituent.massFractionError * 100.0;
    case FitError:
        return constituent.fitError * 100.0;
    case Families:
        break;
    }
    return 0.0;
}

// The columns of the combined table: every element of every composition in first-seen order. An
// element that a composition holds twice gets a second column.
using ColumnKey = std::pair<int, int>;   // atomic number, occurrence within one composition

std::vector<ColumnKey> Keys(const Imaging::Brix::Composition& composition)
{
    std::vector<ColumnKey> keys;
    std::map<int, int> seen;
    // Elements 8, 26, 8 give (8, 0), (26, 0), (8, 1). There is one key per constituent in the same
    // order, so a key's place is also its constituent's index, which ExportCombinedComposition
    // relies on.
    for (const auto& constituent : composition.elements)
        keys.emplace_back(constituent.atomicNumber, seen[constituent.atomicNumber]++);
    return keys;
}

} // namespace SpectrumQuantificationExporterLocal

SpectrumQuantificationExporter::SpectrumQuantificationExporter(const QuantificationSettingsModel& settings)
    : m_settings(settings)
{
}

// A copy has its own results but refers to the same settings model, which must outlive both.
SpectrumQuantificationExporter::SpectrumQuantificationExporter(const SpectrumQuantificationExporter& other) = default;

SpectrumQuantificationExporter::~SpectrumQuantificationExporter() = default;

void SpectrumQuantificationExporter::AddSpectrumComposition(const Imaging::Brix::Composition& composition,
                                                            const std::wstring& label)
{
    // A repeated label replaces the earlier result, so a spectrum quantified again is exported
    // with its latest values.
    m_compositions[label] = composition;
}

void SpectrumQuantificationExporter::AddSpectrumLineIdentifiers(const std::vector<Imaging::Brix::LineIdentifier>& lines,
                                                                double dispersion, const std::wstring& label)
{
    // The dispersion is kept with the lines because the export divides the peak areas by it.
    m_lines[label] = LineIdentifiers{lines, dispersion};
}

void SpectrumQuantificationExporter::RemoveSpectrum(const std::wstring& label)
{
    m_compositions.erase(label);
    m_lines.erase(label);
}

std::vector<std::wstring> SpectrumQuantificationExporter::GetExportTags() const
{
    using namespace SpectrumQuantificationExporterLocal;
    // A spectrum with both results gets two tags: label A gives A-Composition and A-Lines. All
    // composition tags come before the line tags.
    std::vector<std::wstring> tags;
    for (const auto& entry : m_compositions)
        tags.push_back(entry.first + L"-" + g_compositionSuffix);
    for (const auto& entry : m_lines)
        tags.push_back(entry.first + L"-" + g_linesSuffix);
    return tags;
}

std::wstring SpectrumQuantificationExporter::ComposeFileName(const std::wstring& folder, const std::wstring& baseName,
                                                             const std::wstring& name, const std::wstring& suffix,
                                                             bool combined)
{
    using namespace SpectrumQuantificationExporterLocal;
    // Folder C:/out, base name run, name a/b and suffix Lines give C:/out/run-a_b-Lines.csv;
    // combined gives C:/out/run-Composition.csv and ignores name and suffix. An empty folder gets
    // no separator, as a leading one would turn a relative path into one at the root.
    std::wstring path = folder;
    if (!path.empty() && !IsSeparator(path.back()))
        path += L'/';
    if (!baseName.empty())
        path += baseName + L"-";
    if (combined)
        return path + g_compositionSuffix + g_extension;
    std::wstring safeName = name;
    std::replace_if(safeName.begin(), safeName.end(), IsSeparator, L'_');
    return path + safeName + L"-" + suffix + g_extension;
}

std::string SpectrumQuantificationExporter::ComposeFamilyName(const std::set<Imaging::Brix::AtomicShellFamily>& families)
{
    std::string text;
    for (const auto family : families)
        text += Imaging::Brix::FamilyStr(family) + " ";
    // Each family is followed by a space, so the last one is dropped. An empty set leaves an empty
    // text, on which pop_back must not be called.
    if (!text.empty())
        text.pop_back();
    return text;
}

std::vector<std::wstring> SpectrumQuantificationExporter::GetSortedCompositionLabels() const
{
    using namespace SpectrumQuantificationExporterLocal;
    std::vector<std::pair<std::optional<int>, std::wstring>> keyed;
    for (const auto& entry : m_compositions)
        keyed.emplace_back(LabelNumber(entry.first), entry.first);
    // Numbered labels come before the others, so "#2", "#10" and "Map" stand in that order, where
    // a comparison as text would put "#10" before "#2". The first test makes sure that both or
    // neither have a number before b's is read.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        if (a.first && *a.first != *b.first)
            return *a.first < *b.first;
        return a.second < b.second;
    });
    std::vector<std::wstring> labels;
    for (auto& entry : keyed)
        labels.push_back(std::move(entry.second));
    return labels;
}

void SpectrumQuantificationExporter::ExportConstituentLabel(std::ostream& stream, const std::string& label,
                                                            char separator, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        stream << separator << label;
}

void SpectrumQuantificationExporter::ExportSingleComposition(Win32Save::SaveSet& files,
                                                             const Imaging::Brix::Composition& composition,
                                                             const std::wstring& path, char separator)
{
    using namespace SpectrumQuantificationExporterLocal;
    CsvFile stream(files, path, false);
    const char s = separator;
    stream << "Z" << s << "Element" << s << "Family" << s << "Net intensity" << s << "Net background" << s
           << "K-factor" << s << "Absorption correction" << s << "Atomic fraction" << s << "Atomic error" << s
           << "Mass fraction" << s << "Mass error" << s << "Fit error" << "\n";
    // Header, unit and data rows each have twelve cells in the same order; a new column must go
    // into all three.
    stream << "-" << s << "-" << s << "-" << s << "counts" << s << "counts" << s << "-" << s << "-" << s << "%" << s
           << "%" << s << "%" << s << "%" << s << "%" << "\n";
    for (const auto& c : composition.elements) {
        stream << c.atomicNumber << s << Symbol(c.atomicNumber) << s << Cell(ComposeFamilyName(c.families)) << s
               << c.netIntensity << s << c.netBackground << s << c.kfactor << s << c.absorptionCorrection << s
               << Value(c, AtomicFraction) << s << Value(c, AtomicError) << s << Value(c, MassFraction) << s
               << Value(c, MassError) << s << Value(c, FitError) << "\n";
    }
    Close(stream, path);
}

void SpectrumQuantificationExporter::ExportCombinedComposition(Win32Save::SaveSet& files, const std::wstring& path,
                                                               char separator, bool append,
                                                               const std::wstring& labelHeader) const
{
    using namespace SpectrumQuantificationExporterLocal;
    // Returns before a CsvFile is made, so without compositions no file joins the set, and in
    // append mode the earlier table is not touched.
    if (m_compositions.empty())
        return;
    const std::vector<std::wstring> labels = GetSortedCompositionLabels();

    std::vector<ColumnKey> columns;
    for (const auto& label : labels) {
        if (label.empty())
            break;
        // The columns are the union over the compositions, so spectra with different elements
        // share one layout: 8, 26 followed by 26, 29 gives 8, 26, 29.
        for (const auto& key : Keys(m_compositions.at(label)))
            if (std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
    }
    const std::size_t n = columns.size();
    // Groups and names are matched by place, and their order is not that of the enum. The unit row
    // below takes Families to be the first group, and groupCount must match both arrays.
    const ConstituentLabelType groups[] = {Families, AtomicFraction, AtomicError, MassFraction, MassError, FitError};
    const char* const names[] = {"Family", "Atomic fraction", "Atomic error", "Mass fraction", "Mass error", "Fit error"};
    constexpr std::size_t groupCount = 6;

    CsvFile stream(files, path, append);
    stream << Cell(labelHeader);
    // An empty column parts the groups. With n = 2 the row holds the label header, Family twice,
    // an empty cell, Atomic fraction twice and so on: 1 + 6 * 2 + 5 = 18 cells.
    for (std::size_t g = 0; g < groupCount; ++g) {
        ExportConstituentLabel(stream, names[g], separator, n);
        if (g + 1 < groupCount)
            stream << separator;
    }
    stream << "\n";

    // These separators pass the label cell and the n family cells, which have no unit, and end at
    // the empty column, so the first % stands under the first Atomic fraction.
    stream << std::string(n + 1, separator);
    for (std::size_t g = 1; g < groupCount; ++g) {
        ExportConstituentLabel(stream, "%", separator, n);
        if (g + 1 < groupCount)
            stream << separator;
    }
    stream << "\n";

    for (std::size_t g = 0; g < groupCount; ++g) {
        for (const auto& column : columns)
            stream << separator << Symbol(column.first);
        if (g + 1 < groupCount)
            stream << separator;
    }
    stream << "\n";

    for (const auto& label : labels) {
        if (label.empty())
            break;
        std::wstring shown = label;
        if (label.find(g_labelPrefix) != std::wstring::npos)
            shown = label.substr(g_labelPrefix.size());
        stream << Cell(shown);

        const auto& composition = m_compositions.at(label);
        const auto keys = Keys(composition);
        for (std::size_t g = 0; g < groupCount; ++g) {
            for (const auto& column : columns) {
                // Written before the search, so that an element missing from this spectrum leaves
                // an empty cell and the later cells keep their columns.
                stream << separator;
                const auto at = std::find(keys.begin(), keys.end(), column);
                if (at == keys.end())
                    continue;
                const auto& constituent = composition.elements[static_cast<std::size_t>(at - keys.begin())];
                if (groups[g] == Families)
                    stream << Cell(ComposeFamilyName(constituent.families));
                else
                    stream << Value(constituent, groups[g]);
            }
            if (g + 1 < groupCount)
                stream << separator;
        }
        stream << "\n";
    }
    Close(stream, path);
}

void SpectrumQuantificationExporter::ExportLineIdentifiers(Win32Save::SaveSet& files, const LineIdentifiers& lines,
                                                           const std::wstring& path, char separator)
{
    using namespace SpectrumQuantificationExporterLocal;
    CsvFile stream(files, path, false);
    const char s = separator;
    stream << "Line identifier" << s << "Energy level" << s << "Intensity" << s << "Chi-Rho-Tau absorption" << s
           << "K-factor" << "\n";
    stream << "-" << s << "eV" << s << "counts" << s << "-" << s << "-" << "\n";
    for (const auto& line : lines.lines) {
        // The peak's area divided by the dispersion: height 100, width 50 and dispersion 10 give
        // 500 times sq_2pi.
        const double intensity =
            line.peak.height * Imaging::Brix::PeakParameters::sq_2pi * line.peak.width / lines.dispersion;
        stream << Cell(Utf8(Element::SymbolWString(line.atomicNumber)) + "-" + line.FullLine(1)) << s
               << line.peak.energy << s << intensity << s << line.chiRhoTau << s << line.kfactor << "\n";
    }
    Close(stream, path);
}

void SpectrumQuantificationExporter::ExportSpectraCompositionAndLines(
    const Types::ExportQuantificationSettings& settings) const
{
    using namespace SpectrumQuantificationExporterLocal;
    constexpr char separator = ',';
    // A composition is exported with its lines: one whose lines have not arrived yet (they come
    // from the same quantification, separately) would leave no line file and say nothing, so
    // nothing is written and the warning names the spectra.
    std::string missing;
    // The check goes one way: lines without a composition do not stop the export and still get
    // their table.
    for (const auto& [label, composition] : m_compositions)
        if (!m_lines.count(label))
            missing += (missing.empty() ? "" : ", ") + Utf8(label);
    if (!missing.empty())
        QYR_THROW(Exception::Warning("Unable to export the quantification of " + missing +
                                     ": the identified lines of its composition have not arrived"));
    // The export's files are saved together: none takes its name before all are whole.
    Win32Save::SaveSet files;
    // Mode 0 writes one table per spectrum, mode 1 a new combined table, and mode 2 appends the
    // combined table to combinedFilePath. With another value no composition is written, but the
    // line tables below still are.
    switch (settings.mode) {
    case 0:
        for (const auto& [label, composition] : m_compositions)
            ExportSingleComposition(
                files, composition, ComposeFileName(settings.folder, settings.baseName, label, g_compositionSuffix, false),
                separator);
        break;
    case 1:
        ExportCombinedComposition(files, ComposeFileName(settings.folder, settings.baseName, L"", L"", true), separator,
                                  false, settings.labelHeader);
        break;
    case 2:
        ExportCombinedComposition(files, settings.combinedFilePath, separator, true, settings.labelHeader);
        break;
    default:
        break;
    }

    std::wstring folder = settings.folder;
    if (settings.mode == 2 && !settings.combinedFilePath.empty()) {
        // C:/out/all.csv gives C:/out. For /all.csv the separator itself is kept, since an empty
        // folder would make the line files' paths relative.
        const auto last = settings.combinedFilePath.find_last_of(L"/\\");
        if (last != std::wstring::npos)
            folder = last == 0 ? settings.combinedFilePath.substr(0, 1) : settings.combinedFilePath.substr(0, last);
    }
    for (const auto& [label, lines] : m_lines)
        ExportLineIdentifiers(files, lines, ComposeFileName(folder, settings.baseName, label, g_linesSuffix, false),
                              separator);
    Commit(files);
}

} // namespace Qyr::Oskel::DataModel

#pragma once
// The CSV export of EDS spectrum quantification results: per quantified spectrum the last
// composition and the last identified lines, written as one composition table per spectrum or one
// combined table for all spectra, and one line table per spectrum.
//
// Files are written as UTF-8 with '\n' line ends and paths joined with '/'; a folder given with
// either separator is accepted. Text cells that hold a comma, a double quote or a line break are
// quoted as RFC 4180 does (quotes doubled); every other cell is written as it is. Path separators
// in a spectrum label are replaced by '_' in the file names, so a label cannot name another folder.
//
// Mode 2 writes the line files into the folder of `combinedFilePath`; when that path has no
// folder part they go to `folder`.
//
// Every file is written beside its name, and the files of one export take their names together,
// once all are whole (Win32Save::SaveSet). An export that fails before the first file takes its
// name leaves every earlier file as it was. One that fails while the files take their names (a
// rename refused midway, or a file written in place whose write fails) leaves the files that took
// their names before it in their new form, and that file and the ones after it as they were: a
// partly new export, which the warning names by the file that failed. Mode 2's append makes the
// new file from the earlier file's content and the appended table, so a failed append keeps the
// earlier table whole too; appends and saves of one file, from other threads or processes, take
// turns, so none loses another's table.

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Quantifier.h"
#include "Types/ExportQuantificationSettings.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Win32Save {
class SaveSet;
}

namespace Qyr::Oskel::DataModel {

class QuantificationSettingsModel;

enum ConstituentLabelType : std::int32_t {
    Families = 0,
    AtomicError = 1,
    AtomicFraction = 2,
    MassFraction = 3,
    MassError = 4,
    FitError = 5,
};

class EXPERIMENT_EXPORT SpectrumQuantificationExporter {
public:
    struct LineIdentifiers {
        std::vector<Imaging::Brix::LineIdentifier> lines;
        double dispersion = 0.0;
    };

    explicit SpectrumQuantificationExporter(const QuantificationSettingsModel& settings);
    SpectrumQuantificationExporter(const SpectrumQuantificationExporter& other);
    SpectrumQuantificationExporter& operator=(const SpectrumQuantificationExporter&) = delete;
    ~SpectrumQuantificationExporter();

    void AddSpectrumComposition(const Imaging::Brix::Composition& composition, const std::wstring& label);
    void AddSpectrumLineIdentifiers(const std::vector<Imaging::Brix::LineIdentifier>& lines, double dispersion,
                                    const std::wstring& label);
    void RemoveSpectrum(const std::wstring& label);
    std::vector<std::wstring> GetExportTags() const;
    // Throws Exception::Warning "Unable to export to file <path>: could not <step> it: <reason>"
    // when a file cannot be written (the step: open, write, close, replace, create, or "keep the
    // owner's access to" for another user's file that could be neither replaced nor written in
    // place); then no file of the export has taken its name and every earlier file stays as it
    // was, unless the failure came while the files took their names: the files before the one
    // named stay new.
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) const;

    // The order of the combined table: labels numbered after their last '#' by number (equal
    // numbers by text), then the others by text. A number beyond int raises std::out_of_range.
    std::vector<std::wstring> GetSortedCompositionLabels() const;

    static std::wstring ComposeFileName(const std::wstring& folder, const std::wstring& baseName,
                                        const std::wstring& name, const std::wstring& suffix, bool combined);
    static std::string ComposeFamilyName(const std::set<Imaging::Brix::AtomicShellFamily>& families);

private:
    static void ExportSingleComposition(Win32Save::SaveSet& files, const Imaging::Brix::Composition& composition,
                                        const std::wstring& path, char separator);
    void ExportCombinedComposition(Win32Save::SaveSet& files, const std::wstring& path, char separator, bool append,
                                   const std::wstring& labelHeader) const;
    static void ExportConstituentLabel(std::ostream& stream, const std::string& label, char separator, std::size_t n);
    static void ExportLineIdentifiers(Win32Save::SaveSet& files, const LineIdentifiers& lines, const std::wstring& path,
                                      char separator);

    const QuantificationSettingsModel& m_settings;
    std::map<std::wstring, Imaging::Brix::Composition> m_compositions;
    std::map<std::wstring, LineIdentifiers> m_lines;
};

} // namespace Qyr::Oskel::DataModel

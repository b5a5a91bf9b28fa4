// The CSV export of quantification results: exact file text, file names, the three modes, the
// combined table's row order and columns, quoting, UTF-8 cells, and the failure to open a file.
#include "CsvTestSupport.h"
#include "Operations/SpectrumQuantificationExporter.h"
#include "Settings/QuantificationSettingsModel.h"

#include "Diagnostics/Exception.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumQuantificationExporterTests {

namespace Brix = Qyr::Imaging::Brix;
namespace fs = std::filesystem;
using Qyr::Oskel::DataModel::SpectrumQuantificationExporter;
using Qyr::Oskel::Types::ExportQuantificationSettings;

// Builds an element row whose fixed values print as known cells. Fractions and errors are given as
// ratios and the export prints percent, so fitError 0.005 comes out as 5.00000e-01, while
// netIntensity 42.0 is printed unscaled as 4.20000e+01.
Brix::Constituent Constituent(int z, double atomic, double mass, std::set<Brix::AtomicShellFamily> families)
{
    Brix::Constituent c;
    c.atomicNumber = z;
    c.netIntensity = 42.0;
    c.netBackground = 7.5;
    c.kfactor = 1.25;
    c.absorptionCorrection = 1.0;
    c.atomicFraction = atomic;
    c.atomicFractionError = 0.01;
    c.massFraction = mass;
    c.massFractionError = 0.02;
    c.fitError = 0.005;
    c.families = std::move(families);
    return c;
}

// Keeps the elements in the order given; the combined table lays out its element columns by first
// appearance, so the order in the list matters to the tests.
Brix::Composition Composition(std::vector<Brix::Constituent> elements)
{
    Brix::Composition composition;
    composition.elements = std::move(elements);
    return composition;
}

// Silicon takes the rest of the atomic fraction, so cu = 0.3 gives 0.3 and 0.7. The mass fractions
// stay 0.6 and 0.4 whatever cu is; tests that tell two compositions apart must therefore look at
// an atomic column.
Brix::Composition CuSi(double cu = 0.4)
{
    return Composition({Constituent(29, cu, 0.6, {Brix::K}), Constituent(14, 1 - cu, 0.4, {Brix::K})});
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the line ends as written, which the exact comparisons rely on. A file that
    // is missing reads as an empty string, so a wrong name shows up as a text mismatch.
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The file's rows of cells; every row ends with a line end.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    const auto csv = CsvTestSupport::ReadCsv(text);
    // A non-fatal check, because the ASSERT macros return without a value and cannot be used in a
    // function that returns the rows.
    EXPECT_TRUE(csv.whole) << "the last row has no line end, or a quote is not closed";
    return csv.rows;
}

// A quantification's result as the operation stores it: the composition with its lines.
void AddResult(SpectrumQuantificationExporter& exporter, const Brix::Composition& composition, const std::wstring& label)
{
    // The line list is empty, but its arrival is what counts: a composition whose lines were never
    // added makes the export raise a warning instead of writing.
    exporter.AddSpectrumLineIdentifiers({}, 10.0, label);
    exporter.AddSpectrumComposition(composition, label);
}

// Gives each test a new exporter and a folder of its own under /tmp, so the list of files in that
// folder is exactly what the test wrote.
class ExporterFixture : public ::testing::Test {
protected:
    ExporterFixture()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qexportXXXXXX";
        m_folder = mkdtemp(pattern);
    }
    // Removes subfolders and files a test created as well, and runs after a failed test too.
    ~ExporterFixture() override { fs::remove_all(m_folder); }

    // Mode 0 writes one composition file per label, mode 1 one table for all labels, and mode 2
    // appends that table to combinedFilePath, which is left unset here and must be filled in by
    // the test.
    ExportQuantificationSettings Request(int mode, const std::wstring& baseName = L"run") const
    {
        ExportQuantificationSettings request;
        request.folder = m_folder.wstring();
        request.baseName = baseName;
        request.mode = mode;
        request.labelHeader = L"Spectrum";
        return request;
    }

    // Lists only the top level of the folder, with a subfolder counted as an entry. Sorting is
    // needed because directory iteration has no defined order.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The declaration order matters: the settings model is built from the worker and the exporter
    // from the model, and destruction runs the other way round.
    Qyr::Oskel::Threading::BackgroundWorker m_worker{"ExporterTests"};
    Qyr::Oskel::DataModel::SpectrumQuantificationSettingsModel m_settings{m_worker};
    SpectrumQuantificationExporter m_exporter{m_settings};
    fs::path m_folder;
};

TEST_F(ExporterFixture, WritesTheCompositionAndLineTablesExactly)
{
    // Two families of one element share a single cell, joined by a space: K L.
    m_exporter.AddSpectrumComposition(Composition({Constituent(29, 0.4, 0.6, {Brix::K, Brix::L})}), L"Spectra from Area #1");
    Brix::LineIdentifier line(29, Brix::KA1, 8048.0, 100.0);
    line.peak.width = 60.0;
    line.chiRhoTau = 0.5;
    line.kfactor = 1.25;
    m_exporter.AddSpectrumLineIdentifiers({line}, 10.0, L"Spectra from Area #1");
    // Mode 0 uses the full label in both file names, including the words Spectra from, which the
    // combined table further down leaves out.
    m_exporter.ExportSpectraCompositionAndLines(Request(0));

    EXPECT_EQ(Files(), (std::vector<std::string>{"run-Spectra from Area #1-Composition.csv",
                                                 "run-Spectra from Area #1-Lines.csv"}));
    // Two header rows come first, names and then units, followed by one row per element. The
    // atomic fraction 0.4 appears as 4.00000e+01 under the percent unit.
    EXPECT_EQ(ReadFile(m_folder / "run-Spectra from Area #1-Composition.csv"),
              "Z,Element,Family,Net intensity,Net background,K-factor,Absorption correction,Atomic fraction,"
              "Atomic error,Mass fraction,Mass error,Fit error\n"
              "-,-,-,counts,counts,-,-,%,%,%,%,%\n"
              "29,Cu,K L,4.20000e+01,7.50000e+00,1.25000e+00,1.00000e+00,4.00000e+01,1.00000e+00,6.00000e+01,"
              "2.00000e+00,5.00000e-01\n");
    // The intensity is derived from the line's 100.0, its width 60 and the 10.0 passed along with
    // the lines: 100 * 60 / 10 = 600 times sq_2pi. It is formatted like the cells, in scientific
    // notation with five decimals.
    std::ostringstream intensity;
    intensity << std::scientific << std::setprecision(5) << 100.0 * Brix::PeakParameters::sq_2pi * 60.0 / 10.0;
    EXPECT_EQ(ReadFile(m_folder / "run-Spectra from Area #1-Lines.csv"),
              "Line identifier,Energy level,Intensity,Chi-Rho-Tau absorption,K-factor\n"
              "-,eV,counts,-,-\n"
              "Cu-" + line.FullLine(1) + ",8.04800e+03," + intensity.str() + ",5.00000e-01,1.25000e+00\n");

    // A second export from the same exporter shows that exporting does not use up the stored
    // results.
    m_exporter.ExportSpectraCompositionAndLines(Request(1));
    // In the combined table each quantity is a group of element columns with an empty column
    // before the next group, and there are three header rows: names, units and element symbols.
    // The label is shortened to Area #1.
    EXPECT_EQ(ReadFile(m_folder / "run-Composition.csv"),
              "Spectrum,Family,,Atomic fraction,,Atomic error,,Mass fraction,,Mass error,,Fit error\n"
              ",,,%,,%,,%,,%,,%\n"
              ",Cu,,Cu,,Cu,,Cu,,Cu,,Cu\n"
              "Area #1,K L,,4.00000e+01,,1.00000e+00,,6.00000e+01,,2.00000e+00,,5.00000e-01\n");
}

// Needs no fixture, since the name is composed from text alone and none of the folders has to
// exist.
TEST(SpectrumQuantificationExporterNames, ComposesFileNames)
{
    struct Row {
        std::wstring folder, baseName, name;
        bool combined;
        std::wstring expected;
    };
    // The rows cover the joining rules: a slash is added only if the folder does not already end
    // in a slash or backslash, an empty base name drops its dash, and a combined file ignores both
    // the label and the kind Lines. Slashes inside a label become underscores, so ../up/x turns
    // into .._up_x and stays in the folder.
    const Row rows[] = {
        {L"/data/out", L"run", L"Area #1", false, L"/data/out/run-Area #1-Lines.csv"},
        {L"/data/out", L"", L"Area #1", false, L"/data/out/Area #1-Lines.csv"},
        {L"/data/out/", L"run", L"Area #1", false, L"/data/out/run-Area #1-Lines.csv"},
        {L"C:\\out\\", L"run", L"x", false, L"C:\\out\\run-x-Lines.csv"},
        {L"", L"run", L"x", false, L"run-x-Lines.csv"},
        {L"", L"", L"x", false, L"x-Lines.csv"},
        {L"/data", L"run", L"ignored", true, L"/data/run-Composition.csv"},
        {L"/data", L"", L"ignored", true, L"/data/Composition.csv"},
        {L"/data", L"", L"../up/x", false, L"/data/.._up_x-Lines.csv"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SpectrumQuantificationExporter::ComposeFileName(row.folder, row.baseName, row.name, L"Lines", row.combined),
                  row.expected);
}

TEST_F(ExporterFixture, WithoutACompositionOnlyTheLineFilesAreWritten)
{
    m_exporter.AddSpectrumLineIdentifiers({Brix::LineIdentifier(14, Brix::KA1, 1740.0)}, 10.0, L"Point #1");
    // The three modes run in the same folder and each must leave just the one line file. In
    // particular neither a combined table with headers only nor an empty all.csv may appear.
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        auto request = Request(mode);
        // Mode 2 puts the line files next to the combined file, so this path keeps them in the
        // folder that Files lists.
        request.combinedFilePath = (m_folder / "all.csv").wstring();
        m_exporter.ExportSpectraCompositionAndLines(request);
        EXPECT_EQ(Files(), std::vector<std::string>{"run-Point #1-Lines.csv"});
    }
}

TEST_F(ExporterFixture, ModeTwoAppendsAndPutsTheLinesBesideTheCombinedFile)
{
    fs::create_directory(m_folder / "sub");
    // The file already holds one line before the export, which tells appending from overwriting.
    const fs::path combined = m_folder / "sub" / "all.csv";
    { std::ofstream(combined) << "before\n"; }
    m_exporter.AddSpectrumComposition(CuSi(), L"Area #1");
    m_exporter.AddSpectrumLineIdentifiers({}, 10.0, L"Area #1");
    auto request = Request(2);
    request.combinedFilePath = combined.wstring();
    m_exporter.ExportSpectraCompositionAndLines(request);
    m_exporter.ExportSpectraCompositionAndLines(request);
    const auto rows = ParseCsv(ReadFile(combined));
    // Each export adds three header rows and one data row, so 1 + 4 + 4 = 9.
    ASSERT_EQ(rows.size(), 9u);   // the earlier text, then the whole table twice
    EXPECT_EQ(rows[0], std::vector<std::string>{"before"});
    // Rows 1 and 5 are the first header rows of the two tables; row 4 is the data row of the first
    // one.
    EXPECT_EQ(rows[1], rows[5]);
    EXPECT_EQ(rows[4][0], "Area #1");
    // The request's folder is the parent, so finding the file in sub shows that the combined
    // file's folder takes precedence.
    EXPECT_TRUE(fs::exists(m_folder / "sub" / "run-Area #1-Lines.csv"));

    // A combined path without a folder part: the line files go to the request's folder.
    fs::remove(m_folder / "sub" / "run-Area #1-Lines.csv");
    // A bare file name is resolved against the current directory, so the test moves into sub to
    // keep plain.csv inside the folder that is deleted afterwards.
    const fs::path cwd = fs::current_path();
    fs::current_path(m_folder / "sub");
    request.combinedFilePath = L"plain.csv";
    m_exporter.ExportSpectraCompositionAndLines(request);
    // The current directory belongs to the whole process; it is put back so that later tests and
    // the removal of the folder do not run from inside sub.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(m_folder / "sub" / "plain.csv"));
    EXPECT_TRUE(fs::exists(m_folder / "run-Area #1-Lines.csv"));
}

TEST_F(ExporterFixture, CombinedRowsAreOrderedByNumberThenUnnumberedByText)
{
    // The labels arrive out of order on purpose. Area #10 after Segment #3 shows that numbers are
    // compared as numbers across different words, and Map #x shows that a # without digits counts
    // as unnumbered.
    for (const auto* label : {L"Area #10", L"Segment #3", L"Area #2", L"Area #1", L"Whole", L"Map #x", L"Alpha"})
        AddResult(m_exporter, CuSi(), label);
    EXPECT_EQ(m_exporter.GetSortedCompositionLabels(),
              (std::vector<std::wstring>{L"Area #1", L"Area #2", L"Segment #3", L"Area #10", L"Alpha", L"Map #x", L"Whole"}));
    m_exporter.ExportSpectraCompositionAndLines(Request(1));
    const auto rows = ParseCsv(ReadFile(m_folder / "run-Composition.csv"));
    std::vector<std::string> firstCells;
    // Data starts at row 3, after the names, the units and the element symbols.
    for (std::size_t i = 3; i < rows.size(); ++i)
        firstCells.push_back(rows[i][0]);
    EXPECT_EQ(firstCells, (std::vector<std::string>{"Area #1", "Area #2", "Segment #3", "Area #10", "Alpha", "Map #x", "Whole"}));

    // An empty label ends the data rows; equal numbers order by text.
    SpectrumQuantificationExporter other(m_exporter);
    // The copy starts with the seven labels stored so far. The empty label has no number and sorts
    // first among the unnumbered ones, so the rows stop before Alpha.
    AddResult(other, CuSi(), L"");
    AddResult(other, CuSi(), L"Point #2");
    const auto sorted = other.GetSortedCompositionLabels();
    // Area #2 and Point #2 share the number 2, and the text decides between them.
    EXPECT_EQ(sorted[1], L"Area #2");
    EXPECT_EQ(sorted[2], L"Point #2");
    other.ExportSpectraCompositionAndLines(Request(1, L"other"));
    // Five numbered labels are left: Area #1, Area #2, Point #2, Segment #3 and Area #10.
    EXPECT_EQ(ParseCsv(ReadFile(m_folder / "other-Composition.csv")).size(), 3u + 5u);   // the numbered rows

    // The number does not fit a 32-bit int. Adding such a label is accepted; the export is where
    // the exception comes out.
    AddResult(other, CuSi(), L"Area #99999999999");
    EXPECT_THROW(other.ExportSpectraCompositionAndLines(Request(1, L"other")), std::out_of_range);
}

TEST_F(ExporterFixture, TextCellsWithSeparatorsAreQuotedAndOthersLeftAlone)
{
    // The comma and the quotes each force quoting, and every inner quote is doubled.
    AddResult(m_exporter, CuSi(), L"Area, \"left\" #1");
    AddResult(m_exporter, CuSi(), L"Café #2");
    auto request = Request(1);
    // A line break inside a header cell must stay within its quotes; otherwise the parser would
    // see six rows instead of five.
    request.labelHeader = L"Label\nheader";
    m_exporter.ExportSpectraCompositionAndLines(request);
    const std::string text = ReadFile(m_folder / "run-Composition.csv");
    // The comma at the end of the searched text checks that the cell closes right after the label.
    EXPECT_NE(text.find("\"Area, \"\"left\"\" #1\","), std::string::npos);
    EXPECT_NE(text.find("\nCafé #2,"), std::string::npos);   // UTF-8, unquoted
    const auto rows = ParseCsv(text);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], "Label\nheader");
    EXPECT_EQ(rows[3][0], "Area, \"left\" #1");
    EXPECT_EQ(rows[4][0], "Café #2");
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), rows[0].size());
}

TEST_F(ExporterFixture, CompositionsWithOtherElementsGetTheirOwnColumns)
{
    AddResult(m_exporter, CuSi(), L"Area #1");
    // Iron is listed before silicon here, yet silicon keeps the column it got from Area #1 and
    // iron is added at the end. Columns follow first appearance, not atomic number.
    AddResult(m_exporter, Composition({Constituent(26, 1.0, 1.0, {Brix::K}), Constituent(14, 0.5, 0.5, {Brix::K})}), L"Area #2");
    m_exporter.ExportSpectraCompositionAndLines(Request(1));
    const auto rows = ParseCsv(ReadFile(m_folder / "run-Composition.csv"));
    ASSERT_EQ(rows.size(), 5u);
    // Three element columns per group: Cu, Si (first composition), then Fe.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"", "Cu", "Si", "Fe", "", "Cu", "Si", "Fe", "", "Cu", "Si", "Fe", "",
                                                 "Cu", "Si", "Fe", "", "Cu", "Si", "Fe", "", "Cu", "Si", "Fe"}));
    // Atomic fraction group: columns 5 to 7.
    EXPECT_EQ(rows[3][5], "4.00000e+01");
    // An element that a composition lacks leaves an empty cell, not a zero.
    EXPECT_EQ(rows[3][7], "");
    EXPECT_EQ(rows[4][5], "");
    EXPECT_EQ(rows[4][6], "5.00000e+01");
    // Fractions are printed as stored and not rescaled to a sum of 100: this row holds 50 for
    // silicon and 100 for iron.
    EXPECT_EQ(rows[4][7], "1.00000e+02");
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), rows[0].size());
}

TEST_F(ExporterFixture, StoresReplacesRemovesAndNamesTheTags)
{
    // The value 0.1 must not survive: the next line stores 0.3 under the same label.
    AddResult(m_exporter, CuSi(0.1), L"B");
    m_exporter.AddSpectrumComposition(CuSi(0.3), L"B");
    AddResult(m_exporter, CuSi(), L"A");
    // All composition tags come before the line tags, each group sorted by label, and B is listed
    // once although it was added twice.
    EXPECT_EQ(m_exporter.GetExportTags(),
              (std::vector<std::wstring>{L"A-Composition", L"B-Composition", L"A-Lines", L"B-Lines"}));
    // One call drops both the composition and the lines of the label. An unknown label, as in the
    // next call, is ignored.
    m_exporter.RemoveSpectrum(L"A");
    m_exporter.RemoveSpectrum(L"unknown");
    EXPECT_EQ(m_exporter.GetExportTags(), (std::vector<std::wstring>{L"B-Composition", L"B-Lines"}));
    m_exporter.ExportSpectraCompositionAndLines(Request(0, L""));
    const auto rows = ParseCsv(ReadFile(m_folder / "B-Composition.csv"));
    ASSERT_EQ(rows.size(), 4u);
    // Two header rows are followed by copper and silicon, so row 2 is copper, and column 7 is its
    // atomic fraction: 0.3 as percent.
    EXPECT_EQ(rows[2][7], "3.00000e+01");   // the second composition under the label
}

// The composition and the lines of a quantification arrive one after the other. Exported between
// them, a composition without its lines writes nothing and the warning names the spectrum; lines
// without a composition are written alone; once both are there, both are written.
TEST_F(ExporterFixture, ACompositionIsExportedOnlyWithItsLinesWhicheverArrivesFirst)
{
    const Brix::LineIdentifier cu(29, Brix::KA1, 8047.8, 1000.0);
    // The composition first.
    m_exporter.AddSpectrumComposition(CuSi(), L"Area #1");
    try {
        m_exporter.ExportSpectraCompositionAndLines(Request(1));
        // Reached only if no warning was thrown; the file count tells whether the export wrote
        // something anyway.
        FAIL() << "exported without the lines and said nothing; files: " << Files().size();
    } catch (const Qyr::Oskel::Exception::Warning& warning) {
        EXPECT_STREQ(warning.what(),
                     "Unable to export the quantification of Area #1: the identified lines of its composition have not arrived");
    }
    EXPECT_TRUE(Files().empty());
    // The refused export left the composition stored, so adding the lines is enough for the next
    // export to succeed.
    m_exporter.AddSpectrumLineIdentifiers({cu}, 10.0, L"Area #1");
    m_exporter.ExportSpectraCompositionAndLines(Request(1));
    EXPECT_EQ(Files(), (std::vector<std::string>{"run-Area #1-Lines.csv", "run-Composition.csv"}));

    // The lines first, under another label: they are written, and the composition that follows is
    // written with them.
    m_exporter.AddSpectrumLineIdentifiers({cu}, 10.0, L"Area #2");
    // Each step uses its own base name, so a file left by an earlier export cannot satisfy a later
    // check.
    m_exporter.ExportSpectraCompositionAndLines(Request(0, L"two"));
    EXPECT_TRUE(fs::exists(m_folder / "two-Area #2-Lines.csv"));
    EXPECT_FALSE(fs::exists(m_folder / "two-Area #2-Composition.csv"));
    m_exporter.AddSpectrumComposition(CuSi(0.3), L"Area #2");
    m_exporter.ExportSpectraCompositionAndLines(Request(0, L"three"));
    for (const char* name : {"three-Area #1-Composition.csv", "three-Area #1-Lines.csv", "three-Area #2-Composition.csv",
                             "three-Area #2-Lines.csv"})
        EXPECT_TRUE(fs::exists(m_folder / name)) << name;

    // Two spectra without their lines are both named.
    SpectrumQuantificationExporter other(m_settings);
    // Added as B then A but reported as A, B: the warning lists the labels in sorted order.
    other.AddSpectrumComposition(CuSi(), L"B");
    other.AddSpectrumComposition(CuSi(), L"A");
    try {
        other.ExportSpectraCompositionAndLines(Request(1, L"other"));
        FAIL() << "no warning";
    } catch (const Qyr::Oskel::Exception::Warning& warning) {
        EXPECT_STREQ(warning.what(),
                     "Unable to export the quantification of A, B: the identified lines of its composition have not arrived");
    }
}

TEST_F(ExporterFixture, AFileThatCannotBeOpenedRaisesTheWarningAndStopsTheExport)
{
    m_exporter.AddSpectrumComposition(CuSi(), L"Area #1");
    // Without this call the warning about missing lines would come instead of the one under test.
    m_exporter.AddSpectrumLineIdentifiers({}, 10.0, L"Area #1");
    auto request = Request(1);
    // The export does not create a missing folder. Had it done so, the folder would show up in the
    // final check as an entry.
    request.folder = (m_folder / "missing").wstring();
    try {
        m_exporter.ExportSpectraCompositionAndLines(request);
        FAIL() << "no warning";
    } catch (const Qyr::Oskel::Exception::Warning& warning) {
        // The text ends with the system's own reason, so the full path and the cause both reach
        // the user.
        EXPECT_STREQ(warning.what(), ("Unable to export to file " + (m_folder / "missing" / "run-Composition.csv").string() +
                                       ": could not open it: No such file or directory")
                                          .c_str());
    }
    EXPECT_TRUE(Files().empty());
}

} // namespace SpectrumQuantificationExporterTests

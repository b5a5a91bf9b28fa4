// The experiment log (the HTML display) and the text of the quantification settings written to
// the application log.

#include "ExperimentLogCapture.h"
#include "TestExperiment.h"

#include "Displays/HtmlDisplay.h"
#include "Markers/Markers.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "presenters/QuantificationOptions.h"

#include "BrixDatabase/BrixDatabase.h"
#include "BrixLib/Quantifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace ExperimentLogTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace Brix = Qyr::Imaging::Brix;

// Keeps texts and calls in separate lists, so a test can check the order of the calls without
// regard to how often the text was sent.
class HtmlView : public QObject, public View::IHtmlDisplay
{
public:
    void SetText(const std::wstring& text) override { texts.push_back(text); }
    void Close() override { calls.push_back("Close"); }
    void Initialize(bool editable) override { calls.push_back(editable ? "Initialize true" : "Initialize false"); }
    void SetVisible(bool visible) override { calls.push_back(visible ? "SetVisible true" : "SetVisible false"); }
    std::vector<std::wstring> texts;
    std::vector<std::string> calls;
};

// Lets events queued for this thread run; a view's lists are read after it. Several rounds leave
// room for handlers that post further events.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Whether a record's time stamp ("2026-12-18T06:40:23+0000 ", local time in UTC) starts at `at`.
bool StampAt(const std::wstring& text, std::size_t at)
{
    // A 'd' stands for a digit, and the other characters have to match as they are. The fixed
    // "+0000" means that the tests need UTC as their local time zone.
    static const std::wstring shape = L"dddd-dd-ddTdd:dd:dd+0000 ";
    // Too little text left means no stamp; the check also keeps the index in the loop below within
    // the text.
    if (at + shape.size() > text.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const wchar_t c = text[at + i];
        if (shape[i] == L'd' ? !(c >= L'0' && c <= L'9') : c != shape[i])
            return false;
    }
    return true;
}

// The entries of a log text without their time stamps.
std::vector<std::wstring> Entries(const std::wstring& text)
{
    // Has to equal the length of the shape in StampAt: 10 for the date, 1 for the T, 8 for the
    // time, 5 for the zone and 1 for the space.
    const std::size_t stampLength = 25;
    std::vector<std::size_t> starts;
    // A newline alone does not end an entry, since bodies such as "Loaded files:\n..." contain
    // some. An entry starts where a stamp follows a newline or the start of the text. Text before
    // the first stamp is dropped, and a text without stamps gives no entries.
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((at == 0 || text[at - 1] == L'\n') && StampAt(text, at))
            starts.push_back(at);
    std::vector<std::wstring> entries;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t stop = i + 1 < starts.size() ? starts[i + 1] : text.size();
        std::wstring body = text.substr(starts[i] + stampLength, stop - starts[i] - stampLength);
        // Removes one newline, the separator after an entry. A newline that belongs to the body
        // remains, which is why the expected "Loaded files" entry still ends with one.
        if (!body.empty() && body.back() == L'\n')
            body.pop_back();
        entries.push_back(body);
    }
    return entries;
}

// The application-log records other than the modification reports of the document.
std::vector<std::string> Notices(const Testing::LogCapture& capture)
{
    std::vector<std::string> notices;
    for (const auto& message : capture.Messages())
        if (message.rfind("Experiment modified", 0) != 0)
            notices.push_back(message);
    return notices;
}

// The spectral database's paths for one test; cleared again afterwards (the database is shared).
struct DatabasePaths
{
    // The database is a singleton, so the paths hold for the whole process. The object has to live
    // as long as the log calls that are to see them.
    DatabasePaths(const std::wstring& energies, const std::wstring& kfactors)
    {
        auto& database = ::Qyr::Oskel::Brix::BrixDatabase::Instance();
        database.SetEnergiesFilePath(energies);
        database.SetKfactorsFilePath(kfactors);
    }
    ~DatabasePaths()
    {
        auto& database = ::Qyr::Oskel::Brix::BrixDatabase::Instance();
        database.SetEnergiesFilePath(L"");
        // The constructor does not set this path, but it is cleared with the others so that the
        // next test starts from three empty paths.
        database.SetIntensitiesFilePath(L"");
        database.SetKfactorsFilePath(L"");
    }
};

// Fractions are given between 0 and 1 and appear in the table as percentages with two decimals:
// 0.012 becomes 1.20, 0.0234 becomes 2.34 and 0.001 becomes 0.10.
Brix::Composition TwoElements()
{
    Brix::Composition composition;
    Brix::Constituent iron;
    iron.atomicNumber = 26;
    iron.atomicFraction = 0.25;
    iron.atomicFractionError = 0.012;
    iron.massFraction = 0.5;
    iron.massFractionError = 0.0234;
    iron.fitError = 0.001;
    iron.kfactor = 1.5;
    // Given with L before K, while the table is expected to show "K L".
    iron.families = {Brix::L, Brix::K};
    // Errors and families keep their defaults here, which covers the cells "0.00" and the empty
    // family cell.
    Brix::Constituent oxygen;
    oxygen.atomicNumber = 8;
    oxygen.atomicFraction = 0.75;
    oxygen.massFraction = 0.5;
    oxygen.kfactor = 2.0;
    composition.elements = {iron, oxygen};
    return composition;
}

// Stops before the end of the header row, because the K-factor heading may still follow. The tests
// add "  </tr></thead>" themselves. The comparison is exact, blanks included.
const std::wstring g_tableHead =
    L"<table border=1 width=800 style=\"table {  border-style: solid;  border-color: black;  width: 800px;}\">"
    L"<thead><tr><th align=left>Z</th><th align=left>Element</th><th align=left>Family</th>"
    L"<th align=left>Atomic Fraction (%)</th><th align=left>Atomic Error (%)</th>"
    L"<th align=left>Mass Fraction (%)</th><th align=left>Mass Error (%)</th><th align=left>Fit Error (%)</th>";

std::wstring Row(const std::wstring& cells)
{
    return L"<tr>" + cells + L"</tr>";
}

// Returns the cells without the row around them, so a test can append the K-factor cell before it
// calls Row.
std::wstring Cells(std::initializer_list<const wchar_t*> values)
{
    std::wstring cells;
    for (const wchar_t* value : values)
        cells += std::wstring(L"<td align=left>") + value + L"</td>";
    return cells;
}

struct ExperimentLog : ::testing::Test
{
    Testing::TestExperiment experiment;
    // A reference into the experiment, so it has to be declared after it: members are initialised
    // in the order of declaration.
    HtmlDisplay& log = experiment.GetLogDisplay();
    // A folder of its own: the tests of this fixture run as parallel processes.
    std::filesystem::path folder;

    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place by a unique ending, so it needs a
        // writable string, which afterwards holds the folder's name.
        std::string pattern = (std::filesystem::temp_directory_path() / "experiment-log-tests-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The folder is still empty when SetUp failed at its assertion. TearDown runs even then
        // and has nothing to remove.
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    // The stream is a temporary and closes at the end of its statement, so the file is complete
    // before its path is handed on.
    std::wstring WriteKfactors()
    {
        const auto path = folder / "kfactors.txt";
        std::ofstream(path) << "26 K 1.5\n";
        return path.wstring();
    }
};

TEST_F(ExperimentLog, TheResultTableOfTwoElementsWithAndWithoutKfactorColumn)
{
    // The cells follow the eight headings. Both blocks with a K-factor cell append it to these
    // strings, so a change of format is made here once.
    const std::wstring ironCells = Cells({L"26", L"Fe", L"K L", L"25.00", L"1.20", L"50.00", L"2.34", L"0.10"});
    const std::wstring oxygenCells = Cells({L"8", L"O", L"", L"75.00", L"0.00", L"50.00", L"0.00", L"0.00"});
    {
        SCOPED_TRACE("no k-factor file: eight columns, one record");
        // Empties the log, so the count of entries below covers just this block.
        log.GetText().SetText(L"");
        log.HandleSpectrumCompositionChanged(TwoElements(), L"Spectrum 1");
        const auto entries = Entries(log.GetText().GetText());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], L"Analysis of spectrum: Spectrum 1<br>" + g_tableHead + L"  </tr></thead>" +
                                  Row(ironCells) + Row(oxygenCells) + L"</table><br>");
    }
    {
        SCOPED_TRACE("with a k-factor file: the files first, then nine columns");
        const std::wstring kfactors = WriteKfactors();
        // Lives until the end of this block. The block after it therefore runs without a k-factor
        // path and expects eight columns again.
        DatabasePaths paths(L"", kfactors);
        log.GetText().SetText(L"");
        log.HandleSpectrumCompositionChanged(TwoElements(), L"Spectrum 1");
        const auto entries = Entries(log.GetText().GetText());
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], L"Loaded files:\n" + kfactors + L"\n");
        // The K-factors 1.50 and 2.00 are those of the composition: the file has a row for iron
        // alone, yet oxygen shows its value too.
        EXPECT_EQ(entries[1], L"Analysis of spectrum: Spectrum 1<br>" + g_tableHead +
                                  L"<th align=left>K-factor</th>  </tr></thead>" +
                                  Row(ironCells + Cells({L"1.50"})) + Row(oxygenCells + Cells({L"2.00"})) +
                                  L"</table><br>");
    }
    {
        SCOPED_TRACE("a composition with notes: each follows the table on a line of its own");
        log.GetText().SetText(L"");
        Brix::Composition composition = TwoElements();
        composition.notes = {"B is not quantified: its K line (183.3 eV) lies below the begin energy (202.5 eV).",
                             "The fractions are normalised without B."};
        log.HandleSpectrumCompositionChanged(composition, L"Spectrum 1");
        const auto entries = Entries(log.GetText().GetText());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], L"Analysis of spectrum: Spectrum 1<br>" + g_tableHead + L"  </tr></thead>" +
                                  Row(ironCells) + Row(oxygenCells) + L"</table><br>" +
                                  L"B is not quantified: its K line (183.3 eV) lies below the begin energy (202.5 eV).<br>"
                                  L"The fractions are normalised without B.<br>");
    }
}

TEST_F(ExperimentLog, OneRecordOrTwoDependingOnTheDatabasePaths)
{
    struct Case
    {
        const char* name;
        std::wstring energies;
        bool kfactors;
        std::size_t records;
    };
    // The loaded files share one record, so two paths still give two records in total and not
    // three. The energies path is not created by the test; its name is enough for the record.
    const Case cases[] = {{"no paths", L"", false, 1},
                          {"energies only", L"/data/energies.txt", false, 2},
                          {"energies and k-factors", L"/data/energies.txt", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatabasePaths paths(c.energies, c.kfactors ? WriteKfactors() : L"");
        log.GetText().SetText(L"");
        log.HandleSpectrumCompositionChanged(Brix::Composition{}, L"S");
        const auto entries = Entries(log.GetText().GetText());
        ASSERT_EQ(entries.size(), c.records);
        // An empty composition: the header and an empty body.
        EXPECT_NE(entries.back().find(L"</thead></table><br>"), std::wstring::npos);
    }
}

TEST_F(ExperimentLog, NamesAndPathsFromOutsideAreEscapedInTheLogOnly)
{
    // The path contains "<", "&" and ">", which have to appear as "&lt;", "&amp;" and "&gt;" so
    // that the HTML display shows them as text.
    DatabasePaths paths(L"/data/<a&b>.txt", L"");
    Testing::LogCapture capture;
    log.GetText().SetText(L"");
    log.HandleSpectrumCompositionChanged(Brix::Composition{}, L"<b>Fe & \"O\"</b>");
    log.ShowRemovedElementLines({}, L"EDS <Spectrum>");
    const auto entries = Entries(log.GetText().GetText());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], L"Loaded files:\n/data/&lt;a&amp;b&gt;.txt\n");
    // rfind with position 0 compares the start of the entry. The table after it is covered by the
    // tests of the result table.
    EXPECT_EQ(entries[1].rfind(L"Analysis of spectrum: &lt;b&gt;Fe &amp; &quot;O&quot;&lt;/b&gt;<br><table border", 0),
              0u);
    // An empty map still gives the first line and the request to save.
    EXPECT_EQ(entries[2], L"Unknown EDS lines are removed from EDS &lt;Spectrum&gt;:\nPlease save changes\n");
    // The application log keeps the plain text.
    EXPECT_EQ(Notices(capture), (std::vector<std::string>{"Unknown EDS lines are removed from EDS <Spectrum>:"}));
}

TEST_F(ExperimentLog, TheRemovedLinesEntryListsTheLinesAndIsLogged)
{
    Testing::LogCapture capture;
    log.GetText().SetText(L"");
    std::map<int, std::vector<Brix::EDX_Lines>> removed;
    // Entered with 26 before 8, but std::map sorts by key, so oxygen's line is expected before
    // iron's.
    removed[26] = {static_cast<Brix::EDX_Lines>(0), static_cast<Brix::EDX_Lines>(1)};
    removed[8] = {static_cast<Brix::EDX_Lines>(0)};
    log.ShowRemovedElementLines(removed, L"EDS Spectrum");
    const auto entries = Entries(log.GetText().GetText());
    ASSERT_EQ(entries.size(), 1u);
    // The line names are taken from the library, so the test does not fix its notation. What it
    // does fix is the element prefix, the ", " between lines and the order.
    const Brix::LineIdentifier fe0(26, Brix::AsXrayTransition(0), 0.0, 0.0, false);
    const Brix::LineIdentifier fe1(26, Brix::AsXrayTransition(1), 0.0, 0.0, false);
    const Brix::LineIdentifier o0(8, Brix::AsXrayTransition(0), 0.0, 0.0, false);
    const std::string oxygen = "O-" + o0.FullLine(1);
    const std::string iron = "Fe-" + fe0.FullLine(1) + ", Fe-" + fe1.FullLine(1);
    // Widening character by character is enough here because the names are plain ASCII.
    const std::wstring expected = L"Unknown EDS lines are removed from EDS Spectrum:\n" +
                                  std::wstring(oxygen.begin(), oxygen.end()) + L"\n" +
                                  std::wstring(iron.begin(), iron.end()) + L"\nPlease save changes\n";
    EXPECT_EQ(entries[0], expected);
    // In the application log the heading and the two elements are separate records, while the
    // display holds them in one entry.
    EXPECT_EQ(Notices(capture),
              (std::vector<std::string>{"Unknown EDS lines are removed from EDS Spectrum:", oxygen, iron}));
}

TEST_F(ExperimentLog, TheTextKeepsTheNewestHundredLines)
{
    log.GetText().SetText(L"");
    // Without database paths and elements a call adds one entry of a single line, so lines and
    // entries count alike. Of S0 to S119 the newest hundred are S20 to S119.
    for (int i = 0; i < 120; ++i)
        log.HandleSpectrumCompositionChanged(Brix::Composition{}, L"S" + std::to_wstring(i));
    const auto entries = Entries(log.GetText().GetText());
    ASSERT_EQ(entries.size(), 100u);
    // The lengths are 22 characters up to the blank after the colon plus the name: 25 with "S20"
    // and 26 with "S119".
    EXPECT_EQ(entries.front().substr(0, 25), L"Analysis of spectrum: S20");
    EXPECT_EQ(entries.back().substr(0, 26), L"Analysis of spectrum: S119");
}

TEST_F(ExperimentLog, TheViewGetsEachEntryItsVisibilityAndTheClosing)
{
    // Held by a unique_ptr so that the test can destroy the display while the view is still
    // attached.
    auto display = std::make_unique<HtmlDisplay>(experiment, experiment.GetBackgroundWorker(), L"Second log");
    HtmlView view;
    // The document window keeps the presenter while it shows the display.
    const auto presenter = display->Presenter();
    presenter->GetViewSource().AttachView(view);
    display->SetVisible(false);
    display->GetText().Append(L"first");
    Pump();
    ASSERT_EQ(view.texts.size(), 1u);
    EXPECT_EQ(Entries(view.texts[0]), (std::vector<std::wstring>{L"first"}));
    // The view's own edit replaces the text; the same content again changes nothing.
    Model::IHtmlDisplay& commands = *display;
    // Called through the interface of the view's commands. The first call changes the text and the
    // second brings the same content, so the view ends with two texts in total: the appended entry
    // and the edit.
    commands.TextChanged(L"edited");
    commands.TextChanged(L"edited");
    Pump();
    EXPECT_EQ(view.texts.back(), L"edited");
    EXPECT_EQ(view.texts.size(), 2u);
    // Destroying the display is what makes the view receive "Close". The presenter held above is
    // still alive, so the call can be delivered by Pump and the view detached afterwards.
    display.reset();
    Pump();
    // The order shows that the view is initialised before it hears of the visibility. The two text
    // updates are not in this list, as they are recorded in texts.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"Initialize true", "SetVisible false", "Close"}));
    presenter->GetViewSource().DetachView(view);
}

// ---- the quantification settings text ----------------------------------------------------------

struct SettingsText : ::testing::Test
{
    Qyr::Oskel::Threading::BackgroundWorker worker{"SettingsText"};
};

TEST_F(SettingsText, TheBackgroundLineForEachMethod)
{
    using Method = QuantificationOptionsModel::BackgroundMethodType;
    // 5500.5 checks that a fraction is kept, and the whole numbers that no decimals are added:
    // (5500.5, 6000).
    const std::vector<Brix::EnergyWindow> windows{{1000.0, 1200.0}, {5500.5, 6000.0}};
    struct Case
    {
        const char* name;
        int method;
        bool useWindows;
        bool user;
        int order;
        std::vector<Brix::EnergyWindow> windows;
        std::wstring line;
    };
    const std::wstring head = L"Background correction: Model: ";
    // The method decides which parts the line has. "None" ends it even though windows are given,
    // the empirical model adds whether windows are used, and the multi-polynomial one adds the
    // order. The values 7 and 5 match no known order or method and have to give "Unknown".
    const Case cases[] = {
        {"none", 0, true, false, 2, windows, head + L"None"},
        {"empirical, user windows", 1, true, true, 2, windows,
         head + L"Empirical, Use background windows: Yes, Auto: No, Background windows [eV]: (1000, 1200), (5500.5, 6000)"},
        {"empirical, no windows", 1, false, false, 2, {},
         head + L"Empirical, Use background windows: No, Auto: Yes, Background windows [eV]: None"},
        {"multi-polynomial", 2, true, false, 0, windows,
         head + L"Multi-polynomial, Auto: Yes, Background order: Flat, Background windows [eV]: (1000, 1200), (5500.5, 6000)"},
        {"unknown order", 2, true, false, 7, {}, head + L"Multi-polynomial, Auto: Yes, Background order: Unknown, Background windows [eV]: None"},
        {"unknown method", 5, true, false, 2, {}, head + L"Unknown, Auto: Yes, Background windows [eV]: None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuantificationOptionsModel options(worker, Types::QuantificationSettingsType::SpectrumImage);
        if (c.method == 2)
            options.SetBgMethodMultiPolynomial(c.order);
        else if (c.method == 1)
            options.SetBgMethodModeled(c.useWindows);
        // Set after the specific setters, so the case's method holds in the end. Methods 0 and 5
        // have no such setter above and get in through this cast alone.
        options.SetBackgroundMethod(static_cast<Method>(c.method));
        // User windows and suggested windows are separate sets, and the manual flag selects the
        // one that is shown. The word after "Auto:" is the opposite of that flag, so user windows
        // give "Auto: No".
        if (c.user) {
            options.SetUserBackgroundWindows(c.windows);
            options.UpdateUsingManualWindows(true);
        } else {
            options.UpdateUsingManualWindows(false);
            options.SetSuggestedBackgroundWindows(c.windows);
        }
        EXPECT_EQ(FormatBackgroundSettingsForLogging(options), c.line);
    }
}

TEST_F(SettingsText, OptimizedCalibrationMapsTheWindowsThroughTheFit)
{
    QuantificationOptionsModel options(worker, Types::QuantificationSettingsType::SpectrumImage);
    options.SetBgMethodMultiPolynomial(1);
    options.UpdateUsingManualWindows(false);
    options.SetSuggestedBackgroundWindows({{1000.0, 2000.0}});
    // The first argument is the factor and the second the offset: 1000 x 2 + 10 = 2010 and 2000 x
    // 2 + 10 = 4010.
    options.SetOptimizedFit(Qyr::Imaging::Fit(2.0, 10.0, 1.0));
    options.SetUseOptimizedCalibration(true);
    EXPECT_EQ(FormatBackgroundSettingsForLogging(options),
              L"Background correction: Model: Multi-polynomial, Auto: Yes, Background order: Sloped, "
              L"Background windows [eV]: (2010, 4010)");
}

TEST_F(SettingsText, TheAbsorptionLine)
{
    struct Case
    {
        const char* name;
        bool use;
        bool density;
        int model;
        std::wstring line;
    };
    const std::wstring head = L"Absorption correction: Use absorption correction: ";
    // When the correction is off, the line ends after "No", although density and model are set.
    // The model value 2 is cast in to reach the text "Unknown".
    const Case cases[] = {
        {"off", false, true, 1, head + L"No"},
        {"on without density", true, false, 1,
         head + L"Yes, Sample thickness: 50 nm, Use density correction: No, Ionization cross-section model: Brown - Powell"},
        {"on with density", true, true, 0,
         head + L"Yes, Sample thickness: 50 nm, Use density correction: Yes, Density: 2.5 g/cm\u00B3, "
                L"Ionization cross-section model: Bote - Salvat"},
        {"unknown model", true, false, 2,
         head + L"Yes, Sample thickness: 50 nm, Use density correction: No, Ionization cross-section model: Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuantificationOptionsModel options(worker, Types::QuantificationSettingsType::SpectrumImage);
        options.SetUseAbsorptionCorrection(c.use);
        // Given in metres and written in nanometres: 5e-8 m is 50 nm.
        options.SetSampleThickness(5e-8);
        options.SetUseSampleDensity(c.density);
        options.SetSampleDensity(2.5);
        options.SetIonizationCrossSectionModel(static_cast<QuantificationOptionsModel::CrossSectionModel>(c.model));
        EXPECT_EQ(FormatAbsorptionCorrectionSettingsForLogging(options), c.line);
    }
}

TEST_F(SettingsText, TheExperimentConditionsLine)
{
    Qyr::MetadataLib::Metadata record;
    // Built from the record, which is declared first and therefore outlives it.
    Types::ExperimentConditions conditions(record);
    EXPECT_EQ(FormatExperimentConditionsForLogging(conditions).substr(0, 58),
              L"Tilt: Alpha: 0 degrees, Beta: 0 degrees - Acceleration vol");
    // Angles are held in radians and written in degrees with five significant digits: 0.1 x 180 /
    // pi = 5.7296 and -0.2 x 180 / pi = -11.459.
    conditions.tiltAlpha = 0.1;
    conditions.tiltBeta = -0.2;
    conditions.accelerationVoltage = 300000.0;
    const std::wstring line = FormatExperimentConditionsForLogging(conditions);
    // The comparison stops inside the word "Acceleration", so the value of the voltage is not
    // checked here.
    EXPECT_EQ(line.substr(0, 60), L"Tilt: Alpha: 5.7296 degrees, Beta: -11.459 degrees - Acceler");
}

TEST_F(SettingsText, TheSixLinesOfASettingsModel)
{
    ImageQuantificationSettingsModel settings(worker, Types::QuantificationSettingsType::IntegratedSpectrum);
    const auto lines = FormatQuantificationSettings(settings);
    // An assertion that ends the test, because the indices below need all six lines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"Quantification settings for Integrated Spectrum");
    EXPECT_EQ(lines[1], L"Elements used: None - Deconvolution elements: None");
    // This line and the two after it are compared by their start alone, so the test does not
    // depend on the default values that follow.
    EXPECT_EQ(lines[2].substr(0, 39), L"Tilt: Alpha: 0 degrees, Beta: 0 degrees");
    EXPECT_EQ(lines[3].substr(0, 29), L"Background correction: Model:");
    EXPECT_EQ(lines[4].substr(0, 23), L"Absorption correction: ");
    EXPECT_EQ(lines[5], L"Calibration: Use optimized fit: No");
}

TEST_F(SettingsText, TheElementsLineSplitsTheSelectionByUse)
{
    ImageQuantificationSettingsModel settings(worker, Types::QuantificationSettingsType::SpectrumImage);
    // Selected with 26 before 8 to show that the line is sorted by atomic number and not by the
    // order of selection.
    settings.GetPeriodicTableModel().SetElementSelected(26, true);
    settings.GetPeriodicTableModel().SetElementSelected(8, true);
    const std::wstring line =
        FormatElementSettingsForLogging(settings.GetPeriodicTableModel(), settings.GetEdsElementSettingsModel());
    // Ascending atomic numbers; each element with its selected lines in the library's notation 1.
    const auto& eds = settings.GetEdsElementSettingsModel();
    std::wstring expectedUsed;
    std::wstring expectedOthers;
    for (const int z : {8, 26}) {
        std::wstring entry = (z == 8 ? L"O (" : L"Fe (");
        const auto lines = eds.GetSelectedLineIdentifiers(z);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string name = lines[i].FullLine(1);
            entry += (i ? L", " : L"") + std::wstring(name.begin(), name.end());
        }
        entry += L")";
        // Which part an element belongs to is asked of the model, so the test follows the model's
        // choice and checks the text that is made from it.
        std::wstring& set = eds.IsUsedForQuantification(z) ? expectedUsed : expectedOthers;
        set += (set.empty() ? L"" : L", ") + entry;
    }
    EXPECT_EQ(line, L"Elements used: " + (expectedUsed.empty() ? L"None" : expectedUsed) +
                        L" - Deconvolution elements: " + (expectedOthers.empty() ? L"None" : expectedOthers));
    // Without this check the test would also pass if no lines were selected, since both sides
    // would then read "Fe ()".
    EXPECT_NE(line.find(L"Fe (Fe K-"), std::wstring::npos) << "the selected lines are listed";
}

TEST_F(SettingsText, TheCalibrationLineWithTheOptimizedFit)
{
    // S_OK and S_FALSE are both non-negative and both have to be matched by a CoUninitialize, so
    // the check is for at least 0.
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    {
        // The inner block destroys the settings before CoUninitialize, so nothing they hold
        // outlives COM on this thread.
        ImageQuantificationSettingsModel settings(worker, Types::QuantificationSettingsType::SpectrumImage);
        auto& options = settings.GetQuantificationOptionsModel();
        options.SetOptimizedFit(Qyr::Imaging::Fit(1.5, 10.0, 2.0));
        options.SetUseOptimizedCalibration(true);
        // A record without calibration: offset 0 + 10, dispersion 0 x 1.5, the default noise
        // 28.6 eV x 2.
        EXPECT_EQ(FormatCalibrationSettingsForLogging(settings),
                  L"Calibration: Use optimized fit: Yes, Offset: 10 eV, Dispersion: 0 eV/bin, Electronic noise: 57.2 eV");
    }
    CoUninitialize();
}

} // namespace ExperimentLogTests

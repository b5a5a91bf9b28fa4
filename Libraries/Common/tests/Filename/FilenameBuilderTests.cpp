// The automatic file names: one table of settings and acquisitions over a scratch folder, each row
// asking for several names in turn and creating every file before asking for the next.
#include "FilenameTestSupport.h"

#include "Filename/Filename.h"
#include "Filename/PathText.h"
#include "Units/Formatters.h"

#include <fstream>
#include <functional>
#include <optional>
#include <regex>

namespace FilenameBuilderTests {

namespace {

using namespace Qyr::Oskel::Filename;
using Internal::ToPath;
using Internal::ToText;
using Qyr::Oskel::Formatting::Formatters;
namespace fs = std::filesystem;

// The values each row starts from. With the default labels they give "STEM HAADF 1407.emd", and a
// row changes only the fields it is about.
struct Acquisition {
    std::wstring acquisitionType = L"STEM";
    std::set<std::wstring> detectors{L"HAADF"};
    bool scanning = true;
    bool diffraction = false;
    std::wstring projectorMode = L"Imaging";
    std::wstring probeMode = L"Nano";
    double magnification = 20000;
    double cameraLength = 0.2;
};

class FilenameBuilder : public FilenameTesting::PrivateWorld {
protected:
    // Starts each case from the same settings: files go directly into the "base" folder of the
    // scratch folder, with no folder for the date unless a row turns it on.
    FilenameSettings Settings() const
    {
        FilenameSettings settings;
        settings.SetAutoSaveBasePath(ToText(Scratch() / "base"));
        settings.SetUseDatePath(false);
        return settings;
    }

    // Passes the fixed time At1407, so the date and time parts of a name are the same on every
    // run.
    static std::wstring Name(const FilenameSettings& settings, const Acquisition& a)
    {
        return Filename(settings, a.acquisitionType, a.detectors, a.scanning, a.diffraction, a.projectorMode,
                        a.probeMode, a.magnification, a.cameraLength, At1407());
    }

    // Asks for a name, creates the file in DirPath, and repeats.
    static std::vector<std::wstring> Names(const FilenameSettings& settings, const Acquisition& a, int count)
    {
        std::vector<std::wstring> names;
        const fs::path folder = ToPath(DirPath(settings, At1407()));
        for (int i = 0; i < count; ++i) {
            // The first name is asked for before the folder exists, so a missing folder has to
            // count as one with no names taken.
            names.push_back(Name(settings, a));
            fs::create_directories(folder);
            // The temporary stream closes at the end of the statement. From then on the file
            // exists, which is what makes the next name take a counter.
            std::ofstream(folder / ToPath(names.back())) << "data";
        }
        return names;
    }
};

// Turns wide text into narrow text for the messages of failed checks.
std::string Text(const std::wstring& text)
{
    return ToPath(text).string();
}

TEST_F(FilenameBuilder, NamesInTurn)
{
    // These expected texts come from the same formatters that the names use, so the rows check
    // which quantity is chosen and not how it is written.
    const std::wstring magnification = Formatters::Magnification(20000.0);
    const std::wstring cameraLength = Formatters::CameraLength(0.2);
    // The field of view shrinks as the magnification grows: 0.1 / 20000 = 0.000005. A
    // magnification of 0 has no such value, so one row expects the label to be left out.
    const std::wstring fieldOfView = Formatters::ScanAmplitude(0.1 / 20000);
    const struct Row {
        // A row changes the settings and the acquisition through its two functions, then states
        // the names it expects in the order they are asked for.
        const char* name;
        std::function<void(FilenameSettings&)> configure;
        std::function<void(Acquisition&)> acquire;
        // Its length sets how many names are asked for. With labels the first name has no counter
        // and the second gets 0001; without labels the counter is the name, so the first is
        // already 0001. An experiment number is padded to four digits, 7 to 0007, but 12345 is not
        // cut.
        std::vector<std::wstring> expected;
    } rows[] = {
        {"default labels, then the counters", [](auto&) {}, [](auto&) {},
         {L"STEM HAADF 1407.emd", L"STEM HAADF 1407 0001.emd", L"STEM HAADF 1407 0002.emd"}},
        {"ASCII without spaces keeps the counter's space", [](auto& s) { s.SetAsciiNoSpaces(true); }, [](auto&) {},
         {L"STEM_HAADF_1407.emd", L"STEM_HAADF_1407 0001.emd"}},
        {"experiment number 7", [](auto& s) { s.SetUseExperimentNumberPrefix(true); s.SetExperimentNumberPrefix(7); },
         [](auto&) {}, {L"0007 - STEM HAADF 1407.emd"}},
        {"experiment number 7, ASCII",
         [](auto& s) { s.SetUseExperimentNumberPrefix(true); s.SetExperimentNumberPrefix(7); s.SetAsciiNoSpaces(true); },
         [](auto&) {}, {L"0007-STEM_HAADF_1407.emd"}},
        {"experiment number 12345",
         [](auto& s) { s.SetUseExperimentNumberPrefix(true); s.SetExperimentNumberPrefix(12345); }, [](auto&) {},
         {L"12345 - STEM HAADF 1407.emd"}},
        {"no labels", [](auto& s) { s.SetSelectedFilenameLabels({}); }, [](auto&) {}, {L"0001.emd", L"0002.emd"}},
        {"no labels with experiment number",
         [](auto& s) { s.SetSelectedFilenameLabels({}); s.SetUseExperimentNumberPrefix(true); }, [](auto&) {},
         {L"0001 - .emd", L"0001 -  0001.emd"}},
        {"detector order", [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::Detectors}); },
         [](auto& a) { a.detectors = {L"DF", L"HAADF", L"EELS"}; }, {L"EELS-HAADF-DF.emd"}},
        {"unknown detectors add nothing",
         [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::AcquisitionType, FilenameLabel::Detectors, FilenameLabel::Time}); },
         [](auto& a) { a.detectors = {L"Ardel", L"haadf"}; }, {L"STEM 1407.emd"}},
        {"date, time and modes",
         [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::Date, FilenameLabel::ProjectorMode, FilenameLabel::ProbeMode, FilenameLabel::Time}); },
         [](auto&) {}, {L"20240305 Imaging Nano 1407.emd"}},
        {"magnification when scanning", [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::Magnification}); },
         [](auto& a) { a.diffraction = true; }, {magnification + L".emd"}},
        {"camera length in TEM diffraction", [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::Magnification}); },
         [](auto& a) { a.scanning = false; a.diffraction = true; }, {cameraLength + L".emd"}},
        {"scan field of view", [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::ScanFieldOfView}); },
         [](auto&) {}, {fieldOfView + L".emd"}},
        {"no scan field of view without scanning",
         [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::AcquisitionType, FilenameLabel::ScanFieldOfView}); },
         [](auto& a) { a.scanning = false; }, {L"STEM.emd"}},
        {"no scan field of view at magnification 0",
         [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::AcquisitionType, FilenameLabel::ScanFieldOfView}); },
         [](auto& a) { a.magnification = 0; }, {L"STEM.emd"}},
        {"ASCII: micro sign, Greek mu, other letters, doubled underscores",
         [](auto& s) {
             s.SetAsciiNoSpaces(true);
             s.SetSelectedFilenameLabels({FilenameLabel::Custom, FilenameLabel::ProbeMode});
             // Both the micro sign and the Greek mu become "u", spaces become underscores and runs
             // of underscores shrink to one. Other letters outside ASCII are dropped, so the last
             // word ends up as "Gre".
             s.SetCustomLabel(L"5 \u00B5m  1 \u03BCs _Gr\u00F6\u00DFe");
         },
         [](auto&) {}, {L"5_um_1_us_Gre_Nano.emd"}},
        {"a custom label never makes folders",
         [](auto& s) { s.SetSelectedFilenameLabels({FilenameLabel::Custom}); s.SetCustomLabel(L"a\\b/..:c"); },
         [](auto&) {}, {L"a_b_.._c.emd", L"a_b_.._c 0001.emd"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the files of the row before; otherwise names that are already taken would push
        // the counters of this row up.
        fs::remove_all(Scratch() / "base");
        // Settings and acquisition are made anew for each row, so no change carries over to the
        // next one.
        FilenameSettings settings = Settings();
        row.configure(settings);
        Acquisition acquisition;
        row.acquire(acquisition);
        EXPECT_EQ(Names(settings, acquisition, static_cast<int>(row.expected.size())), row.expected);
    }
}

TEST_F(FilenameBuilder, GuidsAreFreshEveryTime)
{
    FilenameSettings settings = Settings();
    // Adds a hyphen and 32 hexadecimal digits to the name.
    settings.SetCreateGuid(true);
    const auto names = Names(settings, Acquisition(), 2);
    // Has no room for a counter: the second name must differ by its digits alone, although the
    // first file exists by then.
    const std::wregex form(L"STEM HAADF 1407-[0-9a-f]{32}\\.emd");
    for (const auto& name : names)
        EXPECT_TRUE(std::regex_match(name, form)) << Text(name);
    EXPECT_NE(names[0], names[1]);
}

TEST_F(FilenameBuilder, SubFolders)
{
    const fs::path base = Scratch() / "base";
    const struct {
        const char* name;
        std::function<void(FilenameSettings&)> configure;
        // The expected order is user name, date, experiment name. An empty text means that the
        // files go straight into the base folder.
        std::wstring relativeDir;
    } rows[] = {
        {"user name without a name", [](auto& s) { s.SetUseUsername(true); }, L""},
        {"user name and date", [](auto& s) { s.SetUseUsername(true); s.SetUserName(L"anna"); s.SetUseDatePath(true); },
         L"anna/20240305"},
        {"experiment name",
         [](auto& s) { s.SetUseExperimentName(true); s.SetExperimentName(L"Cells"); s.SetUseDatePath(true); },
         L"20240305/Cells"},
        {"user name ..", [](auto& s) { s.SetUseUsername(true); s.SetUserName(L".."); }, L"__"},
        {"user name .", [](auto& s) { s.SetUseUsername(true); s.SetUserName(L"."); }, L"_"},
        {"separators in names",
         [](auto& s) { s.SetUseUsername(true); s.SetUserName(L"../etc"); s.SetUseExperimentName(true); s.SetExperimentName(L"a\\b"); },
         L".._etc/a_b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FilenameSettings settings = Settings();
        row.configure(settings);
        // Separators in a name become underscores, so "../etc" stays one folder called ".._etc".
        // Names that are only dots are replaced as well, ".." by "__" and "." by "_", since they
        // would otherwise mean another folder.
        EXPECT_EQ(RelativeDirPath(settings, At1407()), row.relativeDir);
        const std::wstring dir = DirPath(settings, At1407());
        // With no sub-folders the path is the base itself, with no slash at its end.
        EXPECT_EQ(dir, row.relativeDir.empty() ? ToText(base) : ToText(base) + L"/" + row.relativeDir);
        // weakly_canonical resolves dots even where the folders do not exist yet, so a name that
        // climbed out of the base folder would no longer start with its path.
        EXPECT_EQ(fs::weakly_canonical(ToPath(dir)).string().rfind(base.string(), 0), 0u) << Text(dir);
    }
}

TEST_F(FilenameBuilder, RelativeFilePathUsesBackslashes)
{
    FilenameSettings settings = Settings();
    settings.SetUseUsername(true);
    settings.SetUserName(L"anna");
    settings.SetUseDatePath(true);
    const Acquisition a;
    // DirPath joins its folders with slashes, but this path must have backslashes throughout, also
    // before the file name.
    EXPECT_EQ(RelativeFilePath(settings, a.acquisitionType, a.detectors, a.scanning, a.diffraction, a.projectorMode,
                               a.probeMode, a.magnification, a.cameraLength, At1407()),
              L"anna\\20240305\\STEM HAADF 1407.emd");
}

TEST_F(FilenameBuilder, AFolderThatCannotBeReadIsAnError)
{
    // A symbolic link to itself cannot be looked into, whoever runs the test.
    const fs::path loop = Scratch() / "loop";
    // Looking up anything below the link fails with too many levels of links, which is not the
    // same as a folder that is missing.
    fs::create_symlink(loop, loop);
    FilenameSettings settings = Settings();
    settings.SetAutoSaveBasePath(ToText(loop));
    // The error has to reach the caller: if the folder were taken as empty, a name would be given
    // out without knowing whether it is in use.
    EXPECT_THROW(Name(settings, Acquisition()), fs::filesystem_error);
}

TEST_F(FilenameBuilder, Times)
{
    EXPECT_EQ(GetFormattedDate(At1407()), L"20240305");
    EXPECT_EQ(GetFormattedTime(At1407()), L"1407");
    EXPECT_EQ(GetFormattedSeconds(At1407()), L"09");
    // The epoch and any time before it have no calendar record, so there is no date to format and
    // an exception is expected.
    for (const auto time : {std::chrono::system_clock::time_point{}, std::chrono::system_clock::time_point{} - std::chrono::hours(1)}) {
        try {
            GetFormattedDate(time);
            // Reached only if no exception was thrown, which has to count as a failure.
            ADD_FAILURE();
        } catch (const std::bad_optional_access& e) {
            // The text is compared as well as the type, with its capital letter.
            EXPECT_STREQ(e.what(), "Bad optional access");
        }
    }
    // This path is made from the current time, so only its shape can be checked: eight digits, an
    // underscore and six digits.
    EXPECT_TRUE(std::regex_match(GenerateOffloadRelativePath(), std::wregex(L"[0-9]{8}_[0-9]{6}")));
}

TEST_F(FilenameBuilder, Imports)
{
    const FilenameSettings settings = Settings();
    // Imports are filed under the day on which they are made, so the expected folder follows the
    // real clock and not At1407.
    const std::wstring today = GetFormattedDate(std::chrono::system_clock::now());
    const fs::path folder = ExperimentFolder() / today;
    // The backslashes of a Windows path are taken as separators on this platform too, so that only
    // "scan" remains of it.
    const std::wstring first = FilenameForImport(settings, L"C:\\incoming\\scan.ser");
    EXPECT_EQ(first, ToText(folder / "scan.emd"));
    // Asking for an import name also creates its folder, unlike Names above, which makes the
    // folder itself.
    EXPECT_TRUE(fs::is_directory(folder));
    // No file has been made yet, so the same name is given again: a name is taken by its file, not
    // by having been asked for.
    EXPECT_EQ(CreateUniqueFilenameForImport(settings, L"/incoming/scan.ser"), first);
    std::ofstream(ToPath(first)) << "data";
    EXPECT_EQ(FilenameForImport(settings, L"/incoming/scan.ser"), ToText(folder / "scan 0001.emd"));

    // Only the last extension is replaced, so "archive.tar.gz" keeps its ".tar". What follows a
    // colon is cut off with the extension, and a name that starts with its only dot is kept whole.
    const struct {
        std::wstring path;
        std::wstring name;
    } stems[] = {
        {L"archive.tar.gz", L"archive.tar.emd"},
        {L"/x/data.bin:stream", L"data.emd"},
        {L"/x/.hidden", L".hidden.emd"},
    };
    for (const auto& row : stems)
        EXPECT_EQ(FilenameForImport(settings, row.path), ToText(folder) + L"/" + row.name);
}

TEST_F(FilenameBuilder, SettingValidity)
{
    FilenameSettings settings = Settings();
    EXPECT_TRUE(IsFilenameSettingValid(settings));
    // The letters fill the path up to exactly 240 characters: the length of the scratch path, one
    // separator and the rest in b. The scratch path itself must be shorter than that.
    settings.SetAutoSaveBasePath(ToText(Scratch() / std::string(240 - Scratch().string().size() - 1, 'b')));
    ASSERT_EQ(settings.GetAutoSaveBasePath().size(), 240u);
    EXPECT_FALSE(IsFilenameSettingValid(settings));

    // Characters beyond the basic plane count twice: the same folder depth in plain letters passes.
    const auto nested = [&](const std::wstring& letter) {
        std::wstring path = ToText(Scratch());
        for (int i = 0; i < 4; ++i) {
            path += L"/";
            for (int j = 0; j < 25; ++j)
                path += letter;
        }
        return path;
    };
    settings.SetAutoSaveBasePath(nested(L"A"));
    EXPECT_TRUE(IsFilenameSettingValid(settings));
    // Each of these letters takes two UTF-16 units, so the same folders count 204 instead of 104.
    // In UTF-8 a folder name is 100 bytes long, so it is the length of the path and not of a
    // single name that decides.
    settings.SetAutoSaveBasePath(nested(L"\U0001D538"));
    EXPECT_FALSE(IsFilenameSettingValid(settings));

    // A folder name the file system refuses outright gives no usable path either.
    settings.SetAutoSaveBasePath(ToText(Scratch()) + L"/" + std::wstring(300, L'c'));
    EXPECT_FALSE(IsFilenameSettingValid(settings));
}

} // namespace

} // namespace FilenameBuilderTests

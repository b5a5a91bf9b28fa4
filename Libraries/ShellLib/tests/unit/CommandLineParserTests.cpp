/*
 * Feeds literal argument lists to CommandLineParser and compares what it leaves behind: the parse
 * result, the filled ApplicationOptions, the help text and the logged warnings. One table drives
 * most of the parsing checks; a helper turns the bool members of the options into a list of names,
 * so a flag set by mistake shows up as clearly as a missing one. The other tests cover the
 * identifiers passed to the constructor and the static table of options that the class exposes.
 */
#include "ShellTestSupport.h"

#include <CommandLineParser.h>

#include <Options/ApplicationOptions.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using Qyr::Oskel::Common::ApplicationOptions;
using Qyr::Oskel::ShellLib::CommandLineParser;
using Qyr::Oskel::ShellLib::ICommandLineParser;
using Id = ICommandLineParser::CommandLineOptionId;
namespace Log = Qyr::Oskel::Logger;

namespace {

// The set of options the host accepts in the table test and the help test. An option left out is
// treated as unknown even though ApplicationOptions has a flag for it: the "--trivane" row relies
// on its identifier being absent here.
const std::vector<Id> HostOptions{Id::OptionOffline,       Id::OptionProfiling,    Id::OptionForceLaunch,
                                  Id::OptionSpectrumProfile, Id::OptionExperimentFile, Id::OptionMagCal,
                                  Id::OptionLowDose,       Id::OptionHideExpPanel};

// Every flag of the options, by name, for "only this flag is set" checks.
const std::vector<std::pair<const char*, bool ApplicationOptions::*>> AllFlags{
    {"Offline", &ApplicationOptions::Offline},
    {"Pause", &ApplicationOptions::Pause},
    {"InspectUi", &ApplicationOptions::InspectUi},
    {"Profiling", &ApplicationOptions::Profiling},
    {"UfInLumivo", &ApplicationOptions::UfInLumivo},
    {"UfSwSync", &ApplicationOptions::UfSwSync},
    {"Trivane", &ApplicationOptions::Trivane},
    {"HideExperimentPanel", &ApplicationOptions::HideExperimentPanel},
    {"ForceLaunch", &ApplicationOptions::ForceLaunch},
    {"SikuliRun", &ApplicationOptions::SikuliRun},
    {"Simulation", &ApplicationOptions::Simulation},
    {"TemSubArea", &ApplicationOptions::TemSubArea},
    {"LineDrift", &ApplicationOptions::LineDrift},
    {"Pixlet", &ApplicationOptions::Pixlet},
    {"AcquisitionOverlay", &ApplicationOptions::AcquisitionOverlay},
    {"QmlPeakor", &ApplicationOptions::QmlPeakor},
    {"BatchAcquisition", &ApplicationOptions::BatchAcquisition},
    {"SpectrumProfile", &ApplicationOptions::SpectrumProfile},
    {"VemraVirtualDetector", &ApplicationOptions::VemraVirtualDetector},
    {"Align", &ApplicationOptions::Align},
    {"Capabilities", &ApplicationOptions::Capabilities},
    {"ProhibitDisplays", &ApplicationOptions::ProhibitDisplays},
    {"ForceAnalytics", &ApplicationOptions::ForceAnalytics},
    {"ForceUpdate", &ApplicationOptions::ForceUpdate},
    {"MagnificationCalibration", &ApplicationOptions::MagnificationCalibration},
    {"FftFiltering", &ApplicationOptions::FftFiltering},
    {"DorelCC", &ApplicationOptions::DorelCC},
    {"EdsCalibrationControl", &ApplicationOptions::EdsCalibrationControl},
    {"LowDose", &ApplicationOptions::LowDose},
};

// Names come out in the order of AllFlags, not in the order of the command line. With LowDose and
// Offline set, the result is {"Offline", "LowDose"}. A flag that has no entry in AllFlags is not
// seen by the checks.
std::vector<std::string> SetFlags(const ApplicationOptions& options)
{
    std::vector<std::string> set;
    for (const auto& [name, flag] : AllFlags) {
        // flag is a pointer to member, so this reads that one bool from the given object.
        if (options.*flag)
            set.push_back(name);
    }
    return set;
}

// One command line with everything expected from it. The flags must follow the order of AllFlags.
// Unknown options are expected without dashes, given ones with two dashes whichever way they were
// typed: "-magcal" is expected back as "--magcal".
struct CommandLineCase {
    const char* name;
    QStringList arguments;
    ICommandLineParser::CommandLineParseResult result;
    std::vector<std::string> flags;
    QStringList fileNames;
    std::vector<std::wstring> unknown;
    std::vector<std::wstring> given;
    bool parseWarning;
};

// The first argument stands for the program and is not taken as a file name. Help and version win
// over the rest: "--offline" before "--help" sets no flag and is not listed as given. An unknown
// option does not stop the parse, so "--offline" after "--trivane" still counts and the result
// stays Ok. A repeated file name is kept twice.
const CommandLineCase Cases[] = {
    {"double dash", {"app", "--profiling"}, ICommandLineParser::Ok, {"Profiling"}, {}, {}, {L"--profiling"}, false},
    {"single dash", {"app", "-profiling"}, ICommandLineParser::Ok, {"Profiling"}, {}, {}, {L"--profiling"}, false},
    {"help with others", {"app", "--offline", "--help", "file.exp"}, ICommandLineParser::HelpRequested, {}, {}, {}, {},
     false},
    {"version with others", {"app", "-offline", "--version"}, ICommandLineParser::VersionRequested, {}, {}, {}, {},
     false},
    {"option the host did not accept",
     {"app", "--trivane", "--offline"},
     ICommandLineParser::Ok,
     {"Offline"},
     {},
     {L"trivane"},
     {L"--offline"},
     true},
    {"file name twice", {"app", "a.exp", "--offline", "a.exp"}, ICommandLineParser::Ok, {"Offline"}, {"a.exp", "a.exp"},
     {}, {L"--offline"}, false},
    {"spectrumProfile only", {"app", "--spectrumProfile"}, ICommandLineParser::Ok, {"SpectrumProfile"}, {}, {},
     {L"--spectrumProfile"}, false},
    {"force-launch only", {"app", "--force-launch"}, ICommandLineParser::Ok, {"ForceLaunch"}, {}, {},
     {L"--force-launch"}, false},
    {"magcal only", {"app", "-magcal"}, ICommandLineParser::Ok, {"MagnificationCalibration"}, {}, {}, {L"--magcal"},
     false},
    {"lowdose only", {"app", "--lowdose"}, ICommandLineParser::Ok, {"LowDose"}, {}, {}, {L"--lowdose"}, false},
    {"hideExpPanel only", {"app", "--hideExpPanel"}, ICommandLineParser::Ok, {"HideExperimentPanel"}, {}, {},
     {L"--hideExpPanel"}, false},
    {"nothing", {"app"}, ICommandLineParser::Ok, {}, {}, {}, {}, false},
};

} // namespace

TEST(CommandLineParser, TableOfCommandLines)
{
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        // Log, parser and options are made anew for each row, so nothing carries over. The capture
        // comes first so that it also covers the construction of the parser.
        HullmodTest::LogCapture log;
        CommandLineParser parser(HostOptions);
        ApplicationOptions options;
        EXPECT_EQ(parser.Parse(options, c.arguments), c.result);
        EXPECT_EQ(SetFlags(options), c.flags);
        EXPECT_EQ(options.PositionalArguments, c.fileNames);
        EXPECT_EQ(options.UnknownOptions, c.unknown);
        EXPECT_EQ(options.GivenOptions, c.given);
        const auto warnings = log.Messages("ShellLib", Log::warning);
        // The list of warnings cannot simply be compared with an empty one: HostOptions contains
        // OptionExperimentFile, and accepting it logs a warning of its own. So the loop looks for
        // the prefix of a parse error. Calling rfind with position 0 matches at the start of the
        // text and nowhere else.
        bool sawParseWarning = false;
        for (const auto& w : warnings)
            sawParseWarning |= w.rfind("Error parsing command-line: ", 0) == 0;
        EXPECT_EQ(sawParseWarning, c.parseWarning);
        if (c.parseWarning) {
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Error parsing command-line: Unknown option 'trivane'."),
                      warnings.end());
        }
    }
}

// The command line contains no option at all, yet the parse logs one warning, because the accepted
// identifier itself (number 18) has no setter. The file name still reaches PositionalArguments.
// The whole list is compared, so a second warning would fail the test.
TEST(CommandLineParser, AcceptingTheExperimentFileLogsItsIdentifierOnEveryParse)
{
    HullmodTest::LogCapture log;
    CommandLineParser parser({Id::OptionExperimentFile});
    ApplicationOptions options;
    ASSERT_EQ(parser.Parse(options, {"app", "x.exp"}), ICommandLineParser::Ok);
    EXPECT_EQ(options.PositionalArguments, QStringList{"x.exp"});
    const auto warnings = log.Messages("ShellLib", Log::warning);
    EXPECT_EQ(warnings, std::vector<std::string>{"Setting unsupported command line option ID: 18"});
}

TEST(CommandLineParser, HelpTextListsOnlyTheVisibleOptions)
{
    HullmodTest::ScopedCoreApplication core;   // the usage line names the program
    CommandLineParser parser(HostOptions);
    const QString help = parser.helpText();
    for (const char* shown : {"--help", "--version", "--offline", "Starts in offline mode.", "--force-launch",
                              "filename", "The experiment filename to load."})
        EXPECT_TRUE(help.contains(QLatin1String(shown))) << shown;
    // Searched without dashes, so a hidden name is caught wherever it occurs in the help text, not
    // just in the list of options.
    for (const char* hidden : {"profiling", "spectrumProfile", "magcal", "lowdose", "hideExpPanel"})
        EXPECT_FALSE(help.contains(QLatin1String(hidden))) << hidden;
}

// 15 and 26 are gaps in the option table, as the last test confirms; 32 and -1 have no entry
// either. A valid identifier in front of the bad one does not prevent the exception, which comes
// from the constructor, before anything is parsed.
TEST(CommandLineParser, UnknownIdentifiersThrow)
{
    for (int id : {15, 26, 32, -1}) {
        SCOPED_TRACE(id);
        try {
            CommandLineParser parser({Id::OptionOffline, static_cast<Id>(id)});
            // Reached when the constructor accepts the identifier. FAIL also returns from the
            // test, so the remaining identifiers are then not tried.
            FAIL() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}

// An option without a description must be hidden, and one with a description must be visible.
// Giving a further option a description therefore means clearing its hidden flag and raising the
// count of three below.
TEST(CommandLineParser, TableHoldsThirtyOptionsWithDescriptionsOnlyForThree)
{
    const auto& all = CommandLineParser::AllCommandLineOptions;
    EXPECT_EQ(all.size(), 30u);
    EXPECT_EQ(all.count(Id(15)) + all.count(Id(26)), 0u);
    int visible = 0;
    for (const auto& [id, option] : all) {
        const bool hidden = option.flags() & QCommandLineOption::HiddenFromHelp;
        EXPECT_EQ(hidden, option.description().isEmpty()) << option.names().join(',').toStdString();
        visible += hidden ? 0 : 1;
    }
    EXPECT_EQ(visible, 3);
    EXPECT_EQ(all.at(Id::OptionVemraVD).names(), QStringList{"vemraVD"});
}

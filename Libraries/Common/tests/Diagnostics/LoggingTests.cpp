/*
 * Checks the log files that Logging writes, using a temporary base folder for each test.
 * Initialize creates the Log folder and the debug file, AddSinks adds files with their own
 * filters, and records then arrive through ordinary log statements. The tests read the files back
 * line by line, either after Flush or after the Logging object has ended, which also removes its
 * sinks. Only one Logging can be initialized in the process at a time, so each test keeps its
 * object in a scope.
 */
#include "Diagnostics/Logger.h"
#include "Diagnostics/Logging.h"

#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/SpectrumFiles.h"

#include <boost/log/sources/record_ostream.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace Log = Qyr::Oskel::Logger;
namespace fs = std::filesystem;

namespace {

// A base folder of the test's own; the instrument server is absent on the test machine, so the
// log files end in ".txtlog".
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run in parallel out of each other's
        // folders. An earlier process may have had the same id, so leftovers are removed first.
        base = fs::temp_directory_path() / ("logging-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
    }
    void TearDown() override { fs::remove_all(base); }

    // A file that cannot be opened gives an empty list rather than an error, so callers notice a
    // missing log by the number of lines.
    static std::vector<std::string> Lines(const fs::path& file)
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The "App" in the name is the application name that the tests pass to Logging.
    fs::path DebugFile() const { return base / "Log" / "App_Dbg.txtlog"; }

    fs::path base;
};

} // namespace

TEST_F(LoggingTest, InitializeOncePerProcess)
{
    {
        Log::Logging first(base, L"App");
        first.Initialize();
        EXPECT_TRUE(fs::is_directory(base / "Log"));
        // Another application name does not help: the limit holds for the process, not for a name
        // or a file.
        Log::Logging second(base, L"Other");
        try {
            second.Initialize();
            ADD_FAILURE() << "expected a refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "The logging environment is already initialized");
        }
        // The object that holds the initialization is refused a second time as well.
        EXPECT_THROW(first.Initialize(), std::runtime_error);
    }
    Log::Logging again(base, L"App");
    // Works because the first object ended with its block and gave up the initialization.
    EXPECT_NO_THROW(again.Initialize());
}

TEST_F(LoggingTest, DebugFileHoldsOnlyDebugRecordsInItsFormat)
{
    auto logger = Log::CreateLogger("Profiler");
    {
        Log::Logging logging(base, L"App");
        logging.Initialize();
        BOOST_LOG_SEV(logger, Log::warning) << "not in the debug file";
        BOOST_LOG_SEV(logger, Log::debug) << "report text";
        // The Logging object is still alive, so the record must be flushed before the file is
        // read.
        Log::Logging::Flush();
        const auto lines = Lines(DebugFile());
        ASSERT_EQ(lines.size(), 1u);
        // The pattern covers the whole line: a time with milliseconds, the padded severity label,
        // the originator made of program and channel name, and the message.
        const std::regex format(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[debug  \] )" +
                                std::string(program_invocation_short_name) + R"(\.Profiler report text$)");
        EXPECT_TRUE(std::regex_match(lines[0], format)) << lines[0];
    }
    BOOST_LOG_SEV(logger, Log::debug) << "after the end: no sink";
    // Still one line, because the sink left the core together with the Logging object.
    EXPECT_EQ(Lines(DebugFile()).size(), 1u);
}

// The debug file used to be emptied at every start, losing the log of the run that crashed.
TEST_F(LoggingTest, PreviousRunsDebugLogIsKept)
{
    auto logger = Log::CreateLogger("Run");
    // Each pass stands for one run of the program. The Logging object ends with the pass,
    // otherwise the second Initialize would be refused.
    for (int run = 1; run <= 2; ++run) {
        Log::Logging logging(base, L"App");
        logging.Initialize();
        BOOST_LOG_SEV(logger, Log::debug) << "run " << run;
        Log::Logging::Flush();
    }
    const auto current = Lines(DebugFile());
    // The second start moved the existing file to this name and began a new one, so each file
    // holds the single line of its own run.
    const auto previous = Lines(base / "Log" / "App_Dbg.1.txtlog");
    ASSERT_EQ(current.size(), 1u);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_NE(current[0].find("run 2"), std::string::npos);
    EXPECT_NE(previous[0].find("run 1"), std::string::npos);
}

TEST_F(LoggingTest, DefinitionSinksFilterBySeverityAndOriginator)
{
    auto experiment = Log::CreateLogger("Experiment");
    auto profiler = Log::CreateLogger("Profiler");
    const std::string app = program_invocation_short_name;
    {
        Log::Logging logging(base, L"App");
        logging.Initialize();
        // A record must pass both lists of a definition. The Errors file takes only error records
        // of the Experiment channel, while the empty originator list of the Debug file lets any
        // channel through.
        logging.AddSinks({{L"Errors", 1 << 20, {app + ".Experiment"}, {Log::error}},
                          {L"Debug", 1 << 20, {}, {Log::debug}}});
        BOOST_LOG_SEV(experiment, Log::error) << "kept";
        // This record and the next each miss just one condition of the Errors file, so a filter
        // that checked only one of the two would let one of them in.
        BOOST_LOG_SEV(profiler, Log::error) << "other originator";
        BOOST_LOG_SEV(experiment, Log::warning) << "other severity";
        BOOST_LOG_SEV(profiler, Log::debug) << "debug as warning";
    }
    // The files are read after the Logging object has ended, so no explicit flush is needed.
    std::ostringstream errors, debug;
    for (const auto& line : Lines(base / "Log" / "Errors.txtlog"))
        errors << line << "\n";
    for (const auto& line : Lines(base / "Log" / "Debug.txtlog"))
        debug << line << "\n";
    EXPECT_NE(errors.str().find("kept"), std::string::npos) << errors.str();
    EXPECT_EQ(errors.str().find("other originator"), std::string::npos);
    EXPECT_EQ(errors.str().find("other severity"), std::string::npos);
    EXPECT_NE(errors.str().find(app + ".Experiment"), std::string::npos);
    EXPECT_NE(debug.str().find("debug as warning"), std::string::npos) << debug.str();
    EXPECT_NE(debug.str().find("warn"), std::string::npos) << "a debug record goes to the writer as Warning";
}

// Spectrum files that their destructors cannot finish (a temporary spectrum file on a full device, a
// compressed cube into a folder that does not exist) reach the application log at error severity,
// naming the file.
TEST_F(LoggingTest, SpectrumFilesThatCannotBeFinishedReachTheLog)
{
    namespace Spectrum = Qyr::Imaging::Spectrum;
    Spectrum::SpectrumHeader header;
    // One pixel with four one-byte bins, which matches the four values written below.
    header.size = {1, 1};
    header.bin_count = 4;
    header.encoding = Spectrum::UInt8;
    header.dimensionality = 0;
    // Nothing creates the folder "missing", so the finished file cannot be put there.
    const std::string cube = (base / "missing" / "cube.ccube").string();
    // On Linux every write to this device fails as if the disk were full. Where it does not exist,
    // that half of the test is left out and one report is expected instead of two.
    const bool haveFull = fs::exists("/dev/full");
    {
        Log::Logging logging(base, L"App");
        logging.Initialize();
        logging.AddSinks({{L"Errors", 1 << 20, {}, {Log::error}}});
        // The unnamed object is destroyed at the end of this statement. Its report therefore comes
        // before that of the compressed file, which is why front and back below can tell them
        // apart.
        if (haveFull)
            Spectrum::FileIoTempSpectrumFormat("/dev/full", header);
        {
            // The inner block ends the writer while the Logging object is still alive, so that the
            // error from its destructor finds a sink.
            Spectrum::FileIoCompressedSpectrum writer(cube, header, 0);
            std::uint8_t values[4] = {1, 2, 3, 4};
            writer.SetSlice({0, 0, 1, 1}, {0, 4}, Spectrum::dynamic_spectrum_image_ref(values, Spectrum::UInt8, 4, {1, 1, 4, 4}, {}));
        }
        Log::Logging::Flush();
    }
    std::vector<std::string> reports;
    // Picks out the reports by their text, so other error records in the file do not disturb the
    // count.
    for (const auto& line : Lines(base / "Log" / "Errors.txtlog"))
        if (line.find("could not finish the spectrum file") != std::string::npos)
            reports.push_back(line);
    ASSERT_EQ(reports.size(), haveFull ? 2u : 1u);
    EXPECT_NE(reports.back().find("'" + cube + "'"), std::string::npos) << reports.back();
    EXPECT_NE(reports.back().find("SpectrumFiles"), std::string::npos) << reports.back();
    if (haveFull) {
        EXPECT_NE(reports.front().find("'/dev/full'"), std::string::npos) << reports.front();
    }
}

TEST_F(LoggingTest, MessagesThatAreNotUtf8AreWrittenNotDropped)
{
    auto logger = Log::CreateLogger("Bytes");
    {
        Log::Logging logging(base, L"App");
        logging.Initialize();
        logging.AddSinks({{L"All", 1 << 20, {}, {Log::info}}});
        // The byte E9 followed by a blank is not valid UTF-8. Only the plain word after it is
        // checked, which leaves open how the byte itself is written.
        BOOST_LOG_SEV(logger, Log::info) << "caf\xE9 latin";
    }
    std::ostringstream text;
    for (const auto& line : Lines(base / "Log" / "All.txtlog"))
        text << line;
    EXPECT_NE(text.str().find("latin"), std::string::npos) << text.str();
}

TEST_F(LoggingTest, ReadOnlyLogFileIsMadeWritable)
{
    fs::create_directories(base / "Log");
    // The temporary stream closes the file at the end of the statement, before the permissions
    // change.
    std::ofstream(DebugFile()) << "old\n";
    fs::permissions(DebugFile(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_NO_THROW(Log::CheckLogFileAttribute(DebugFile().c_str()));
    EXPECT_NE(fs::status(DebugFile()).permissions() & fs::perms::owner_write, fs::perms::none);
    // A log file that does not exist yet is no error.
    EXPECT_NO_THROW(Log::CheckLogFileAttribute((base / "missing.log").c_str()));
}

TEST_F(LoggingTest, HiddenLogFileThatStaysHiddenCannotBeUsed)
{
    // A name starting with "." is hidden, and the hidden attribute cannot be taken from it.
    fs::create_directories(base / "Log");
    const fs::path hidden = base / "Log" / ".App.txtlog";
    std::ofstream(hidden) << "old\n";
    try {
        Log::CheckLogFileAttribute(hidden.c_str());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can not use file log " + hidden.string() + " hidden on filesystem.");
    }
    // The refused file must stay in place and not be deleted.
    EXPECT_TRUE(fs::exists(hidden));
}

// Without sinks of a Logging, before its sinks exist and after it is gone, records are dropped:
// nothing reaches the console (boost.log's own fallback would print them).
TEST_F(LoggingTest, RecordsWithoutSinksAreDropped)
{
    auto logger = Log::CreateLogger("Unsunk");
    // Logs one error and one debug record with the same text and returns whatever reached either
    // console stream during that time.
    const auto logAndCapture = [&](const char* text) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        BOOST_LOG_SEV(logger, Log::error) << text;
        BOOST_LOG_SEV(logger, Log::debug) << text;
        return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(logAndCapture("before any logging"), "");
    {
        Log::Logging logging(base, L"App");
        // Here the object exists but Initialize has not run, so there is no debug file to take the
        // records.
        EXPECT_EQ(logAndCapture("before the sinks"), "");
        logging.Initialize();
        EXPECT_EQ(logAndCapture("into the debug file"), "");
        Log::Logging::Flush();
    }
    EXPECT_EQ(logAndCapture("after the logging ended"), "");
    const auto lines = Lines(DebugFile());
    // Eight records were logged in four calls, but only the debug record of the call after
    // Initialize ends up in the file. The error record of that call is held back by the filter of
    // the debug file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("into the debug file"), std::string::npos) << lines[0];
}

/*
 * Checks log records as they arrive at a sink: their originator, severity and message, what
 * filters and the global switch hold back, and the entry and exit records of ScopedLogger. The
 * fixture adds a capturing sink to the process-wide logging core and removes it after the test.
 * The sink is synchronous, so a record is stored, or has failed, by the time the log statement
 * returns.
 */
#include "Diagnostics/Logger.h"
#include "Diagnostics/ScopedLogger.h"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace Log = Qyr::Oskel::Logger;

namespace {

struct Captured {
    Log::SeverityLevel level;
    std::string originator;
    std::string message;
};

// Records every record that reaches the core; can be told to fail like a full disk.
class CaptureBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record)
    {
        // Throws before anything is stored, so a failing sink leaves records as it was.
        if (fail)
            throw std::runtime_error("disk full");
        // A missing attribute gives an empty reference, which the tests below replace by level -1
        // or an empty text instead of dereferencing it.
        auto level = record[Log::severity];
        auto origin = record[Log::originator];
        auto text = record[Log::message];
        records.push_back({level ? *level : Log::SeverityLevel(-1), origin ? *origin : "", text ? *text : ""});
    }
    std::vector<Captured> records;
    bool fail = false;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink = boost::make_shared<boost::log::sinks::synchronous_sink<CaptureBackend>>();
        boost::log::core::get()->add_sink(sink);
    }
    void TearDown() override { boost::log::core::get()->remove_sink(sink); }
    // locked_backend holds the lock of the sink until the vector has been copied. The caller gets
    // a snapshot that later log statements do not change.
    std::vector<Captured> Records() { return sink->locked_backend()->records; }

    boost::shared_ptr<boost::log::sinks::synchronous_sink<CaptureBackend>> sink;
};

// The test executable's own name stands for the application name.
std::string AppName()
{
    return program_invocation_short_name;
}

} // namespace

TEST(SeverityLevel, LabelsAreNineCharacters)
{
    struct Row { Log::SeverityLevel level; const char* label; };
    const Row rows[] = {{Log::trace, "[trace  ]"}, {Log::debug, "[debug  ]"}, {Log::info, "[info   ]"},
                        {Log::warning, "[warning]"}, {Log::error, "[error  ]"}, {Log::fatal, "[fatal  ]"}};
    // The width is two brackets around a name padded to seven characters: "info" gets three
    // blanks, "warning" none.
    for (const Row& row : rows) {
        std::ostringstream text;
        text << row.level;
        EXPECT_EQ(text.str(), row.label);
        EXPECT_EQ(text.str().size(), 9u);
    }
}

TEST_F(LoggerTest, RecordsCarryOriginatorSeverityAndMessage)
{
    auto channel = Log::CreateLogger("Experiment");
    // An empty channel name gives the application name alone, without a trailing dot.
    auto plain = Log::CreateLogger("");
    BOOST_LOG_SEV(channel, Log::error) << "failed " << 42;
    BOOST_LOG_SEV(plain, Log::debug) << "plain";
    // No severity is given here, so the record takes the default of the logger, expected to be
    // trace.
    BOOST_LOG(channel) << "default severity";
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].originator, AppName() + ".Experiment");
    EXPECT_EQ(records[0].level, Log::error);
    EXPECT_EQ(records[0].message, "failed 42");
    EXPECT_EQ(records[1].originator, AppName());
    EXPECT_EQ(records[2].level, Log::trace);
}

TEST_F(LoggerTest, FilteredAndDisabledRecordsAreNotWritten)
{
    auto logger = Log::CreateLogger("Filtered");
    // The filter belongs to this sink and goes away with it. The switch used further down acts in
    // the core, ahead of all sinks, and so stops even a fatal record.
    sink->set_filter(Log::severity >= Log::warning);
    BOOST_LOG_SEV(logger, Log::info) << "dropped";
    BOOST_LOG_SEV(logger, Log::warning) << "kept";
    boost::log::core::get()->set_logging_enabled(false);
    BOOST_LOG_SEV(logger, Log::fatal) << "disabled";
    // The fixture only removes its sink, so logging must be switched on again here for the tests
    // that follow.
    boost::log::core::get()->set_logging_enabled(true);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "kept");
}

TEST_F(LoggerTest, ScopedLoggerEntryAndExitRecords)
{
    auto logger = Log::CreateLogger("Tracing");
    {
        ScopedLogger trace(logger, "Qyr::Oskel::ServiceFramework::ModuleLoader::LoadModules");
        trace << " fano=" << 1.5;
        // endl writes a record with the text streamed so far and keeps that text. The second endl
        // therefore repeats " fano=1.5" before " again".
        trace << std::endl;
        trace << " again";
        trace << std::endl;
    }
    { ScopedLogger silent(logger, "Qyr::Silent"); }
    const auto records = Records();
    // Two entry records and one exit record come from the first scope, and one exit record from
    // the silent scope.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, ">> Qyr::Oskel::ServiceFramework::ModuleLoader::LoadModules fano=1.5");
    EXPECT_EQ(records[1].message, ">> Qyr::Oskel::ServiceFramework::ModuleLoader::LoadModules fano=1.5 again");
    EXPECT_EQ(records[2].message, "<< Qyr::Oskel::ServiceFramework::ModuleLoader::LoadModules");
    EXPECT_EQ(records[3].message, "<< Qyr::Silent") << "only the exit record without a manipulator";
    for (const Captured& r : records)
        EXPECT_EQ(r.level, Log::trace);
}

TEST_F(LoggerTest, ScopedLoggerExitRecordAlsoWhenLeftByAnException)
{
    auto logger = Log::CreateLogger("Tracing");
    try {
        // Unwinding destroys the trace object before the handler is entered, so its exit record is
        // already captured after the try block.
        ScopedLogger trace(logger, "Qyr::Throws");
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].message, "<< Qyr::Throws");
}

// A sink that throws in the exit record used to escape the destructor and end the process.
TEST_F(LoggerTest, FailingSinkInTheDestructorDoesNotEscape)
{
    auto logger = Log::CreateLogger("Tracing");
    sink->locked_backend()->fail = true;
    // The inner braces end the scope inside the macro, so the destructor writes its exit record,
    // and the sink throws, while the check is active.
    EXPECT_NO_THROW({ ScopedLogger trace(logger, "Qyr::DiskFull"); });
    sink->locked_backend()->fail = false;
}

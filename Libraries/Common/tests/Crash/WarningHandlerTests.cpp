// The default warning handler logs the warning at warning level and always shows it, also when
// logging is off.
#include "Diagnostics/Exception.h"
#include "Diagnostics/Logger.h"
#include "Diagnostics/Notification.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace WarningHandlerTests {

using namespace Qyr::Oskel;

namespace {

struct Seen {
    Logger::SeverityLevel severity;
    std::string message;
};

// The sink is synchronous, so consume runs on the logging thread before the log statement returns.
// The tests can therefore read seen directly after calling the handler, with no flush or wait.
class CollectingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record)
    {
        // extract yields an empty reference when the attribute is absent or has another type.
        // Testing it before the dereference turns such a record into trace with an empty text,
        // which then fails the comparisons in the test.
        const auto severity = boost::log::extract<Logger::SeverityLevel>("Severity", record);
        const auto message = boost::log::extract<std::string>("Message", record);
        seen.push_back({severity ? *severity : Logger::trace, message ? *message : std::string()});
    }
    std::vector<Seen> seen;
};

class DefaultWarningHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = boost::make_shared<CollectingBackend>();
        sink = boost::make_shared<boost::log::sinks::synchronous_sink<CollectingBackend>>(backend);
        boost::log::core::get()->add_sink(sink);
    }
    void TearDown() override
    {
        // The logging core is shared by the whole process, so a sink left behind would go on
        // collecting records of later tests. Logging is switched on again here rather than in the
        // test body, so that it also happens after a failed assertion.
        boost::log::core::get()->remove_sink(sink);
        boost::log::core::get()->set_logging_enabled(true);
    }

    boost::shared_ptr<CollectingBackend> backend;
    boost::shared_ptr<boost::log::sinks::synchronous_sink<CollectingBackend>> sink;
};

TEST_F(DefaultWarningHandler, LogsAtWarningLevelAndShowsTheWarning)
{
    // The expected output on stderr is that of a process without a Qt application object, so the
    // test stops here if one exists.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    Logger::LoggerType logger = Logger::CreateLogger("Test");
    const auto handler = Exception::CreateDefaultWarningHandler(logger);
    ::testing::internal::CaptureStderr();
    handler(Exception::Warning("lens current drifts"));
    const std::string shown = ::testing::internal::GetCapturedStderr();
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(backend->seen.size(), 1u);
    EXPECT_EQ(backend->seen[0].severity, Logger::warning);
    EXPECT_EQ(backend->seen[0].message, "lens current drifts");
    EXPECT_NE(shown.find("(WWW) ------- Warning ------- (WWW)\n"), std::string::npos);
    EXPECT_NE(shown.find("lens current drifts"), std::string::npos);
}

TEST_F(DefaultWarningHandler, WithLoggingOffStillShowsTheWarning)
{
    Logger::LoggerType logger = Logger::CreateLogger("Test");
    const auto handler = Exception::CreateDefaultWarningHandler(logger);
    // With logging off the core drops a record before it reaches a sink. An empty seen together
    // with the text on stderr shows that the display does not depend on the log.
    boost::log::core::get()->set_logging_enabled(false);
    ::testing::internal::CaptureStderr();
    handler(Exception::Warning("shown anyway"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("shown anyway"), std::string::npos);
    EXPECT_TRUE(backend->seen.empty());
}

} // namespace

} // namespace WarningHandlerTests

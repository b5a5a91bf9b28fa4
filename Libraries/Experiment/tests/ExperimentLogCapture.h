/*
 * Registers a Boost.Log sink for the lifetime of a LogCapture object; its backend stores the
 * message and the originator of each record in two parallel vectors, which tests fetch as copies.
 */
#pragma once
// Collects the log records that reach the logging core while it is alive, for tests that check
// what the data model writes to the application log.

#include "Diagnostics/Logger.h"

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel::Testing {

// With synchronized_feeding the frontend serialises the calls to consume, so the vectors need no
// mutex of their own.
class LogCaptureBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record)
    {
        const auto text = record[Logger::message];
        const auto origin = record[Logger::originator];
        // A missing attribute is stored as an empty string, so the same index in both vectors
        // means the same record.
        messages.push_back(text ? *text : std::string());
        originators.push_back(origin ? *origin : std::string());
    }
    std::vector<std::string> messages;
    std::vector<std::string> originators;
};

class LogCapture {
public:
    LogCapture()
        : m_sink(boost::make_shared<boost::log::sinks::synchronous_sink<LogCaptureBackend>>())
    {
        boost::log::core::get()->add_sink(m_sink);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(m_sink); }
    // A copy would share the sink, and its destructor would unregister it while the other object
    // still captures.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The pointer from locked_backend() holds the lock until the vector has been copied.
    std::vector<std::string> Messages() const { return m_sink->locked_backend()->messages; }
    std::vector<std::string> Originators() const { return m_sink->locked_backend()->originators; }

private:
    boost::shared_ptr<boost::log::sinks::synchronous_sink<LogCaptureBackend>> m_sink;
};

} // namespace Qyr::Oskel::DataModel::Testing

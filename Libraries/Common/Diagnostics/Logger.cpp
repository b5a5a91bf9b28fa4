/*
 * Keeps boost.log quiet while no real sinks are registered, turns severities into fixed-width
 * labels and creates loggers tagged with their origin. A static initializer adds the discarding
 * sink to the core at load, and later calls add the same one again.
 */
#include "Diagnostics/Logger.h"

#include "Files/FileSystem.h"

#include <boost/log/attributes/constant.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>

#include <ostream>

namespace Qyr::Oskel::Logger {

namespace {

// Never fed: the sink's filter refuses every record.
class DiscardBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
    void consume(const boost::log::record_view&) {}
};

// In the core from the moment Common loads.
const bool g_dropping = [] {
    Internal::DropRecordsWithoutSinks();
    return true;
}();

} // namespace

void Internal::DropRecordsWithoutSinks()
{
    // Built on the first call and kept, so every call hands the core the same pointer; a new sink
    // each time would pile up.
    static const auto sink = [] {
        auto discard = boost::make_shared<boost::log::sinks::unlocked_sink<DiscardBackend>>();
        discard->set_filter([](const boost::log::attribute_value_set&) { return false; });
        return discard;
    }();
    boost::log::core::get()->add_sink(sink);   // the core holds a sink at most once
}

const char* SeverityLabel(SeverityLevel level)
{
    static const char* const labels[] = {"[trace  ]", "[debug  ]", "[info   ]",
                                         "[warning]", "[error  ]", "[fatal  ]"};
    const auto index = static_cast<std::int32_t>(level);
    // The range is checked before the table is read: 3 gives "[warning]", 6 gives "[unknown]".
    return index >= 0 && index < 6 ? labels[index] : "[unknown]";
}

std::ostream& operator<<(std::ostream& stream, SeverityLevel level)
{
    return stream << SeverityLabel(level);
}

LoggerType CreateLogger(std::string_view channel)
{
    LoggerType logger;
    std::string text = FileSystem::GetApplicationName();
    if (!channel.empty()) {
        text += '.';
        text += channel;
    }
    // The text is built once here, not per record: application "App" with channel "Net" gives
    // "App.Net", with an empty channel "App".
    logger.add_attribute(OriginatorAttributeName, boost::log::attributes::constant<std::string>(text));
    return logger;
}

} // namespace Qyr::Oskel::Logger

#include "Diagnostics/Logger.h"

#include <boost/log/attributes/constant.hpp>

#include <errno.h>

#include <ostream>

namespace Qyr::Oskel::Logger {

const char* SeverityLabel(SeverityLevel level)
{
    static const char* const labels[] = {"[trace  ]", "[debug  ]", "[info   ]",
                                         "[warning]", "[error  ]", "[fatal  ]"};
    const auto index = static_cast<std::int32_t>(level);
    return index >= 0 && index < 6 ? labels[index] : "[unknown]";
}

std::ostream& operator<<(std::ostream& stream, SeverityLevel level)
{
    return stream << SeverityLabel(level);
}

namespace {

// The running executable's name without folder and extension, cut where "Console" starts.
std::string ApplicationName()
{
    static const std::string name = [] {
        std::string n = program_invocation_short_name;
        if (const auto dot = n.rfind('.'); dot != std::string::npos && dot > 0)
            n.erase(dot);
        if (const auto console = n.find("Console"); console != std::string::npos)
            n.erase(console);
        return n;
    }();
    return name;
}

} // namespace

LoggerType CreateLogger(std::string_view channel)
{
    LoggerType logger;
    std::string text = ApplicationName();
    if (!channel.empty()) {
        text += '.';
        text += channel;
    }
    logger.add_attribute(OriginatorAttributeName, boost::log::attributes::constant<std::string>(text));
    return logger;
}

} // namespace Qyr::Oskel::Logger

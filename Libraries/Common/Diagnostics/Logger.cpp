#include "Diagnostics/Logger.h"

#include "Files/FileSystem.h"

#include <boost/log/attributes/constant.hpp>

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

LoggerType CreateLogger(std::string_view channel)
{
    LoggerType logger;
    std::string text = FileSystem::GetApplicationName();
    if (!channel.empty()) {
        text += '.';
        text += channel;
    }
    logger.add_attribute(OriginatorAttributeName, boost::log::attributes::constant<std::string>(text));
    return logger;
}

} // namespace Qyr::Oskel::Logger

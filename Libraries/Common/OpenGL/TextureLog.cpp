/*
 * Writes messages at info level through a single logger, created on the first call and kept
 * afterwards.
 */
#include "OpenGL/TextureLog.h"

#include "Diagnostics/Logger.h"

#include <boost/log/sources/record_ostream.hpp>

namespace Qyr::Oskel::GL::Detail {

void LogTextureCreated(const std::string& message)
{
    static auto logger = Logger::CreateLogger("Common");
    BOOST_LOG_SEV(logger, Logger::info) << message;
}

} // namespace Qyr::Oskel::GL::Detail

#include "Diagnostics/ScopedLogger.h"

#include "Diagnostics/Logger.h"

#include <boost/log/sources/record_ostream.hpp>

ScopedLogger::ScopedLogger(Qyr::Oskel::Logger::LoggerType& logger, std::string_view functionName)
    : m_logger(logger), m_functionName(functionName)
{
    m_stream << ">> " << m_functionName;
}

void ScopedLogger::operator<<(std::ostream& (*)(std::ostream&))
{
    m_entryWritten = true;
    BOOST_LOG_SEV(m_logger, Qyr::Oskel::Logger::trace) << m_stream.str();
}

ScopedLogger::~ScopedLogger()
{
    // A sink may throw (a full disk); a destructor that lets it escape would end the process,
    // possibly while an exception is already on its way.
    try {
        BOOST_LOG_SEV(m_logger, Qyr::Oskel::Logger::trace) << "<< " << m_functionName;
    } catch (...) {
    }
}

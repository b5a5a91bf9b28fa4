// The scoped call log of the basic tasks.
#include "basic/ScopedLog.h"

namespace Qyr::Prismo::Tasks::Basic {

ScopedLog::ScopedLog(const std::wstring& source, const std::string& function)
    : m_logger(Qyr::Prismo::Infra::Logging::Logger::GetInstance()), m_source(source), m_function(function)
{
    m_logger->WriteInfo(m_source, ">>" + m_function);
}

ScopedLog::~ScopedLog()
{
    try {
        m_logger->WriteInfo(m_source, "<<" + m_function);
    } catch (...) {
        // A log writer that fails must not turn the unwinding of an exception into termination.
    }
}

void ScopedLog::WriteInfo(const std::string& text)
{
    m_logger->WriteInfo(m_source, text);
}

void ScopedLog::WriteWarning(const std::string& text)
{
    m_logger->WriteWarning(m_source, text);
}

void ScopedLog::WriteError(const std::string& text)
{
    m_logger->WriteError(m_source, text);
}

} // namespace Qyr::Prismo::Tasks::Basic

// The energy-filter tasks' scoped entry and exit records.
#include "energy-filter/ScopedLog.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

namespace Qyr::Prismo::Tasks::EnergyFilter {

ScopedLog::ScopedLog(const std::wstring& category, const std::string& functionName)
    : m_logger(Qyr::Prismo::Infra::Logging::Logger::GetInstance()), m_category(category), m_functionName(functionName)
{
    m_logger->WriteInfo(m_category, ">>" + m_functionName);
}

ScopedLog::~ScopedLog()
{
    try {
        m_logger->WriteInfo(m_category, "<<" + m_functionName);
    } catch (...) {
        // Nothing may leave while an exception unwinds through the operation.
    }
}

void ScopedLog::WriteInfo(const std::string& text)
{
    m_logger->WriteInfo(m_category, text);
}

void ScopedLog::WriteError(const std::string& text)
{
    m_logger->WriteError(m_category, text);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter

#pragma once
// The entry and exit records of every operation of the energy-filter tasks: ">>" + the
// operation's qualified name when made, "<<" + the name when destroyed, both at Info under the
// log category of the source file. Each source file binds the category in a subclass of its own
// (TaskScopedLog in task files, LocalScopedLog in device-wrapper files), kept in a detail
// namespace named after the file.

#include <memory>
#include <string>

namespace Qyr::Prismo::Infra::Logging {
class Logger;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

class ScopedLog {
public:
    ScopedLog(const std::wstring& category, const std::string& functionName);
    virtual ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    void WriteInfo(const std::string& text);
    void WriteError(const std::string& text);

private:
    std::shared_ptr<Qyr::Prismo::Infra::Logging::Logger> m_logger;
    std::wstring m_category;
    std::string m_functionName;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter

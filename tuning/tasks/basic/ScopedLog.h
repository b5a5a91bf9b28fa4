#pragma once
// The scoped call log of the basic tasks: ">>" + name when made, "<<" + name when destroyed
// (also when the function is left by an exception), both at Info under the source; error,
// warning and info lines under the same source in between.

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include <memory>
#include <string>

namespace Qyr::Prismo::Tasks::Basic {

// The prefix g++'s unnamed namespace had under the system's first compiler; the functions of
// the basic tasks' unnamed namespaces log their names with it.
inline constexpr const char* AnonymousNamespacePrefix = "`anonymous-namespace'";

class ScopedLog {
public:
    ScopedLog(const std::wstring& source, const std::string& function);
    ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    void WriteInfo(const std::string& text);
    void WriteWarning(const std::string& text);
    void WriteError(const std::string& text);

private:
    std::shared_ptr<Qyr::Prismo::Infra::Logging::Logger> m_logger;
    std::wstring m_source;
    std::string m_function;
};

// The name the diagnostics and acquisition sources use for the same log.
using ScopedTrace = ScopedLog;

} // namespace Qyr::Prismo::Tasks::Basic

// The configurator and its C export.
#include "Qyr/Prismo/Unmanaged/LogConfigurator.h"

#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Text.h"

#include <Qyr/Logging/LoggingExceptionBase.h>

#include <stdexcept>

namespace Qyr::Prismo::Infra::Logging {

// Forwards each operation to the LogConfigurator member of the same name.
class LogConfiguratorImpl : public Unmanaged::ILogConfigurator {
public:
    // The qualified call matters: an unqualified SetRegistryKey here would find this override and
    // recurse without end.
    void SetRegistryKey(const std::wstring& registryKey) override { Unmanaged::LogConfigurator::SetRegistryKey(registryKey); }
    void SetLogFile(const std::wstring& file) override { Unmanaged::LogConfigurator::SetLogFile(file); }
    void UseDefaultConfiguration() override { Unmanaged::LogConfigurator::UseDefaultConfiguration(); }
    void ResetConfiguration() override { Unmanaged::LogConfigurator::ResetConfiguration(); }
};

} // namespace Qyr::Prismo::Infra::Logging

namespace Qyr::Prismo::Unmanaged {

namespace Logging = Qyr::Prismo::Infra::Logging;

namespace {

// The library's own exception type leaves as std::runtime_error; everything else as it is.
template <class Make>
std::shared_ptr<Logging::ILogWriter> MakeWriter(Make make)
{
    // make runs inside the try block, so an exception from a writer's constructor is caught here,
    // before any caller has touched the primary writer.
    try {
        return make();
    } catch (const Qyr::Logging::LoggingExceptionBase& e) {
        // std::runtime_error carries narrow text, so the wide message is converted to UTF-8.
        throw std::runtime_error(Logging::Internal::Narrow(e.Message()));
    }
}

} // namespace

void LogConfigurator::SetRegistryKey(const std::wstring& registryKey)
{
    // The argument is evaluated before SetLogWriter runs. If making the writer throws, the swap
    // never happens.
    Logging::SetLogWriter(MakeWriter([&] { return std::make_shared<Logging::FilteredTextLogWriter>(registryKey); }));
}

void LogConfigurator::SetLogFile(const std::wstring& file)
{
    // The new writer is built while the previous primary still exists, so the two overlap for a
    // moment even on the same path.
    Logging::SetLogWriter(MakeWriter([&] { return std::make_shared<Logging::TextLogWriter>(file); }));
}

void LogConfigurator::UseDefaultConfiguration()
{
    // No MakeWriter here, because DefaultLogWriter handles logging and standard exceptions itself.
    // The primary is therefore replaced even when the key cannot be used.
    Logging::SetLogWriter(
        std::make_shared<Logging::DefaultLogWriter>(Logging::DefaultLogWriter::DefaultRegistryKeyLoggerConfiguration));
}

void LogConfigurator::ResetConfiguration()
{
    // The two steps lock separately, so a record from another thread can still reach the primary
    // in between.
    Logging::RemoveAdditionalLogWriter([](std::shared_ptr<Logging::ILogWriter>) { return true; });
    Logging::SetLogWriter(nullptr);
}

} // namespace Qyr::Prismo::Unmanaged

extern "C" void GetLogConfigurator(std::shared_ptr<Qyr::Prismo::Unmanaged::ILogConfigurator>& configurator)
{
    // The object has no state of its own: every configurator handed out acts on the same
    // process-wide writers.
    configurator = std::make_shared<Qyr::Prismo::Infra::Logging::LogConfiguratorImpl>();
}

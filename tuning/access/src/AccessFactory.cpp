// The process-wide access factory and the default factory behind it. Before it hands out the
// instrument client, the default factory makes the instrument platform's logging follow the
// tuning product's current log writer.
#include "AccessFactory.h"

#include "InstrumentControl.h"

#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"

#include "Keelson/Logging.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"

#include <mutex>
#include <stdexcept>

namespace Qyr::Prismo::Infra::KelvoAccess {

IFactory::~IFactory() = default;

namespace FactoryDetail {

// The tuning product's writer last applied to the platform logging (not kept alive by it).
struct RememberedWriter {
    std::mutex mutex;
    std::weak_ptr<Logging::ILogWriter> writer;
};

RememberedWriter& Remembered()
{
    static RememberedWriter remembered;
    return remembered;
}

// The current factory. A mutex keeps a host's SetFactory from tearing a concurrent GetFactory.
struct CurrentFactory {
    std::mutex mutex;
    std::shared_ptr<IFactory> factory;
};

CurrentFactory& Current()
{
    static CurrentFactory current;
    return current;
}

} // namespace FactoryDetail

void ConfigurePlatformLogging()
{
    namespace Platform = Qyr::Tem::Kelvo::Logging;
    std::shared_ptr<Logging::ILogWriter> writer = Logging::GetLogWriter();
    auto& remembered = FactoryDetail::Remembered();
    std::lock_guard lock(remembered.mutex);
    // Pointer equality; two empty pointers count as equal too.
    if (remembered.writer.lock() == writer)
        return;
    Logging::ILogWriter* current = writer.get();
    if (dynamic_cast<Logging::DefaultLogWriter*>(current))
        Platform::UseDefaultConfiguration();
    else if (auto* filtered = dynamic_cast<Logging::FilteredTextLogWriter*>(current))
        Platform::SetLoggerConfiguration(filtered->GetConfigurationRegistryKey());
    else if (auto* text = dynamic_cast<Logging::TextLogWriter*>(current))
        Platform::SetLogFile(text->GetDestinationFile());
    else
        throw std::runtime_error("Prismo logging wasn't properly initialized!");
    remembered.writer = writer;
}

std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> Factory::GetInstrumentControl()
{
    ConfigurePlatformLogging();
    return Qyr::Tem::Kelvo::IInstrumentControl::GetInstance();
}

std::shared_ptr<IImageSink> Factory::CreateImageSink(Flumen::IPipelineSource* source)
{
    // A new sink of its own on every call (one allocation for object and count).
    return std::make_shared<ImageSink>(source);
}

std::shared_ptr<IFactory> GetFactory()
{
    auto& current = FactoryDetail::Current();
    std::lock_guard lock(current.mutex);
    if (!current.factory)
        current.factory = std::make_shared<Factory>();
    return current.factory;
}

void SetFactory(std::shared_ptr<IFactory> factory)
{
    auto& current = FactoryDetail::Current();
    {
        std::lock_guard lock(current.mutex);
        current.factory.swap(factory);
    }
    // `factory` now holds the previous one, released here, outside the lock.
}

} // namespace Qyr::Prismo::Infra::KelvoAccess

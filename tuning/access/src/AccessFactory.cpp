// The process-wide access factory and the default factory behind it. Until the instrument
// platform client is built in, the default factory's client reaches no instrument: it reports no
// installed server, and the operations that need what is missing raise a KelvoException naming
// it. Its image sinks are the real ones.
#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"

#include <mutex>

namespace Qyr::Tem::Kelvo {

IInstrumentControl::~IInstrumentControl() = default;

namespace AccessInterim {

// The client of the default factory while no instrument platform client is built in.
class UnreachableInstrumentControl final : public IInstrumentControl {
public:
    bool IsInstalled() override { return false; }
    bool IsSimulation() override
    {
        throw KelvoException("IsSimulation: the instrument platform client is not built into this Gantry; "
                             "no installation can be asked.");
    }
    bool IsServerSupported() override
    {
        throw KelvoException("IsServerSupported: the instrument plug-in loader is not built into this Gantry.");
    }
    IInstrument* GetInstrument() override { throw KelvoException("No instrument server installed."); }
};

std::mutex& InstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<IInstrumentControl>& Instance()
{
    static std::weak_ptr<IInstrumentControl> instance;
    return instance;
}

std::shared_ptr<IInstrumentControl> CurrentOrNewClient()
{
    std::lock_guard lock(InstanceMutex());
    auto client = Instance().lock();
    if (!client) {
        client = std::make_shared<UnreachableInstrumentControl>();
        Instance() = client;
    }
    return client;
}

} // namespace AccessInterim

std::shared_ptr<IInstrumentControl> IInstrumentControl::GetInstance()
{
    if (!Logging::IsConfigured())
        throw KelvoException("The logger configuration must be explicitly specified by a call to either "
                             "IInstrumentControl::SetLoggerConfiguration(), IInstrumentControl::SetLogFile() or "
                             "IInstrumentControl::UseDefaultLoggerConfiguration().");
    return AccessInterim::CurrentOrNewClient();
}

void IInstrumentControl::SetLoggerConfiguration(const std::wstring& registryKey)
{
    Logging::SetLoggerConfiguration(registryKey);
}

void IInstrumentControl::SetLogFile(const std::wstring& file)
{
    Logging::SetLogFile(file);
}

void IInstrumentControl::UseDefaultLoggerConfiguration()
{
    Logging::UseDefaultConfiguration();
}

} // namespace Qyr::Tem::Kelvo

namespace Qyr::Prismo::Infra::KelvoAccess {

IFactory::~IFactory() = default;

namespace AccessInterim {

// The default factory while the platform client is not built in.
class InterimFactory final : public IFactory {
public:
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl() override
    {
        return Qyr::Tem::Kelvo::AccessInterim::CurrentOrNewClient();
    }
    // A new sink of its own on every call (one allocation for object and count).
    std::shared_ptr<IImageSink> CreateImageSink(Flumen::IPipelineSource* source) override
    {
        return std::make_shared<ImageSink>(source);
    }
};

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

} // namespace AccessInterim

std::shared_ptr<IFactory> GetFactory()
{
    auto& current = AccessInterim::Current();
    std::lock_guard lock(current.mutex);
    if (!current.factory)
        current.factory = std::make_shared<AccessInterim::InterimFactory>();
    return current.factory;
}

void SetFactory(std::shared_ptr<IFactory> factory)
{
    auto& current = AccessInterim::Current();
    {
        std::lock_guard lock(current.mutex);
        current.factory.swap(factory);
    }
    // `factory` now holds the previous one, released here, outside the lock.
}

} // namespace Qyr::Prismo::Infra::KelvoAccess

// Quillon's exported entry points: the logging factory, the factory reference, the two
// replacement forms and the configurator with its plain-named C export.
#include "Qyr/Prismo/Infra/RdLogging/Factory.h"
#include "Qyr/Prismo/Infra/RdLogging/RdLogging.h"
#include "Qyr/Prismo/Unmanaged/RdLoggingConfigurator.h"
#include "ServiceState.h"

namespace Qyr::Prismo::Infra::RdLogging {

// Opens a logging session and hands out the process-wide logging instance, or replaces the parts
// behind it. Both creation calls finish opening the session before they ask for the instance, so
// the state lock is free again when GetInstance takes the service mutex. Assignment copies nothing
// and leaves both sides as they were. The configurator reaches the same service through static
// calls.
IFactory& IFactory::operator=(const IFactory&)
{
    return *this;
}

IFactory& IFactory::operator=(IFactory&&)
{
    return *this;
}

std::shared_ptr<IRdLogging> IFactory::CreateRdLogging(const std::string& configurationFile)
{
    RdLogging::CreateRdLoggingSession(configurationFile, Detail::kDefaultActivityFile);
    return RdLogging::GetInstance();
}

std::shared_ptr<IRdLogging> IFactory::CreateRdLogging(const std::string& configurationFile, const std::string& activityFile)
{
    RdLogging::CreateRdLoggingSession(configurationFile, activityFile);
    return RdLogging::GetInstance();
}

// The slot holds a weak reference, so the factory lives only as long as some caller keeps the
// pointer. Two callers holding it at once share one object; after the last lets go, the next call
// builds another.
std::shared_ptr<IFactory> GetFactory()
{
    auto& state = Detail::State();
    std::lock_guard stateLock(state.lock);
    if (auto factory = state.factory.lock())
        return factory;
    auto factory = std::make_shared<IFactory>();
    state.factory = factory;
    return factory;
}

void SetFactory(std::shared_ptr<IFactory> factory, std::shared_ptr<IRdLogging> logging)
{
    {
        auto& service = Detail::Service();
        std::lock_guard serviceLock(service.mutex);
        // After the swap the parameter holds the old instance, and that reference is dropped once
        // both locks are free. With a null argument the next GetInstance builds a default
        // instance.
        service.singleton.swap(logging);
    }
    std::lock_guard stateLock(Detail::State().lock);
    Detail::State().factory = factory;
}

void SetFactory(std::shared_ptr<IFactory> factory, std::shared_ptr<IRecordiaClass> client)
{
    {
        // The service mutex keeps GetInstance and SetParentActivityExec from running while the
        // client is swapped.
        std::lock_guard serviceLock(Detail::Service().mutex);
        SetRecordiaClass(std::move(client));
    }
    std::lock_guard stateLock(Detail::State().lock);
    Detail::State().factory = factory;
}

} // namespace Qyr::Prismo::Infra::RdLogging

namespace Qyr::Prismo::Unmanaged {

IRdLoggingConfigurator::~IRdLoggingConfigurator() = default;

// One per request; no state of its own: both operations act on the process-wide service.
class RdLoggingConfiguratorImpl final : public IRdLoggingConfigurator {
public:
    std::string SetParentActivityExec(const std::string& parentText, const std::string& a, const std::string& b,
                                      const std::string& c, const std::string& activityFile) override
    {
        return Qyr::Prismo::Infra::RdLogging::RdLogging::SetParentActivityExec(parentText, a, b, c, activityFile);
    }
    std::string SetParentActivityExec(const std::string& parentText, const std::string& a, const std::string& b,
                                      const std::string& c) override
    {
        return Qyr::Prismo::Infra::RdLogging::RdLogging::SetParentActivityExec(
            parentText, a, b, c, Qyr::Prismo::Infra::RdLogging::Detail::kDefaultActivityFile);
    }
};

std::shared_ptr<IRdLoggingConfigurator> GetRdLoggingConfigurator()
{
    return std::make_shared<RdLoggingConfiguratorImpl>();
}

} // namespace Qyr::Prismo::Unmanaged

// Assigns into an existing shared_ptr, so the target must already be constructed; whatever it held
// before is released. A null target is ignored.
extern "C" void GetRdLogingConfigurator(std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator>* target)
{
    if (target)
        *target = Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator();
}

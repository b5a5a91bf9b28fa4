#include "IServiceContainer.h"

#include "IService.h"

#include <stdexcept>

namespace Qyr::Oskel::ServiceFramework {

IService::~IService() = default;
IServiceContainer::~IServiceContainer() = default;
ServiceContainer::ServiceContainer() = default;
ServiceContainer::~ServiceContainer() = default;

void ServiceContainer::AddService(IService* service)
{
    const std::string id = service->GetServiceId();
    if (id.empty())
        throw std::out_of_range("Empty ServiceId");
    if (!m_services.emplace(id, service).second)
        throw std::out_of_range(id + ": duplicate ServiceId");
}

void ServiceContainer::RemoveService(IService* service)
{
    const std::string& id = service->GetServiceId();
    auto it = m_services.find(id);
    if (it == m_services.end())
        throw std::out_of_range(id + ": unknown ServiceId");
    m_services.erase(it);
}

IService* ServiceContainer::GetService(const std::string& id)
{
    auto it = m_services.find(id);
    if (it == m_services.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

IService* ServiceContainer::FindService(const std::string& id)
{
    return HasService(id) ? GetService(id) : nullptr;
}

bool ServiceContainer::HasService(const std::string& id)
{
    return m_services.count(id) != 0;
}

ServiceContainerFactory::~ServiceContainerFactory() = default;

std::unique_ptr<IServiceContainer> ServiceContainerFactory::Create()
{
    return std::make_unique<ServiceContainer>();
}

} // namespace Qyr::Oskel::ServiceFramework

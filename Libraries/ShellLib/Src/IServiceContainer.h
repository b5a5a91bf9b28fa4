#pragma once
// The one index of services per application: identifiers to services, which it does not own.

#include "ShellLibExport.h"

#include <map>
#include <memory>
#include <string>

namespace Qyr::Oskel::ServiceFramework {

class IService;

class SHELLLIB_EXPORT IServiceContainer {
public:
    // std::out_of_range "Empty ServiceId", or the identifier and ": duplicate ServiceId".
    virtual void AddService(IService* service) = 0;
    // Removes what is registered under the service's identifier; std::out_of_range with the
    // identifier and ": unknown ServiceId" when nothing is.
    virtual void RemoveService(IService* service) = 0;
    // std::out_of_range "invalid map<K, T> key" for an unknown identifier.
    virtual IService* GetService(const std::string& id) = 0;
    virtual IService* FindService(const std::string& id) = 0;
    virtual bool HasService(const std::string& id) = 0;
    virtual ~IServiceContainer();
};

class SHELLLIB_EXPORT ServiceContainer : public IServiceContainer {
public:
    ServiceContainer();
    ~ServiceContainer() override;
    void AddService(IService* service) override;
    void RemoveService(IService* service) override;
    IService* GetService(const std::string& id) override;
    IService* FindService(const std::string& id) override;
    bool HasService(const std::string& id) override;

private:
    std::map<std::string, IService*> m_services;
};

class SHELLLIB_EXPORT ServiceContainerFactory {
public:
    virtual ~ServiceContainerFactory();
    // A new, empty ServiceContainer.
    virtual std::unique_ptr<IServiceContainer> Create();
};

} // namespace Qyr::Oskel::ServiceFramework

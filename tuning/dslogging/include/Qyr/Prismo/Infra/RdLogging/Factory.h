#pragma once
// Quillon's entry points for tasks: CreateRdLogging opens a session and hands out the service;
// GetFactory and the SetFactory forms let a test or a host replace the service or the
// data-services client process-wide.

#include "Qyr/Prismo/Infra/RdLogging/IRdLogging.h"

#include <memory>
#include <string>

namespace Qyr::Prismo::Infra::RdLogging {

class IRecordiaClass;

class QUILLON_EXPORT IFactory {
public:
    IFactory() = default;
    IFactory(const IFactory&) = default;
    IFactory& operator=(const IFactory&);
    IFactory& operator=(IFactory&&);

    // Runs a whole session opening (with "activities.xml"), then returns the service; never empty.
    static std::shared_ptr<IRdLogging> CreateRdLogging(const std::string& configurationFile);
    static std::shared_ptr<IRdLogging> CreateRdLogging(const std::string& configurationFile, const std::string& activityFile);
};

// The factory some holder keeps, or a new one.
QUILLON_EXPORT std::shared_ptr<IFactory> GetFactory();
// Replaces the service object, then names `factory` as the factory (without keeping it alive).
QUILLON_EXPORT void SetFactory(std::shared_ptr<IFactory> factory, std::shared_ptr<IRdLogging> logging);
// Replaces the data-services client, then names `factory` as the factory.
QUILLON_EXPORT void SetFactory(std::shared_ptr<IFactory> factory, std::shared_ptr<IRecordiaClass> client);

} // namespace Qyr::Prismo::Infra::RdLogging

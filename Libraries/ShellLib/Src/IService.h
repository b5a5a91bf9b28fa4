#pragma once
// A service of the shell: an object registered in the service container under its identifier.

#include "ShellLibExport.h"

#include <string>

namespace Qyr::Oskel::ServiceFramework {

class SHELLLIB_EXPORT IService {
public:
    // The same identifier for the whole life of the object.
    virtual const std::string& GetServiceId() const = 0;
    virtual ~IService();
};

} // namespace Qyr::Oskel::ServiceFramework

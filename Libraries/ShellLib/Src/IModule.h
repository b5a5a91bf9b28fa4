#pragma once
// What a plug-in module's root object offers under "Qyr.Lumivo.Interfaces.IModule", and the
// recorder interface the workflow module offers besides.

#include "ShellLibExport.h"

#include <QtPlugin>

namespace Qyr::Oskel::ServiceFramework {

class IServiceContainer;

class SHELLLIB_EXPORT IModule {
public:
    // The module finds and registers services in the container.
    virtual void Initialize(IServiceContainer* container) = 0;
    virtual void Shutdown(IServiceContainer* container) = 0;
    virtual ~IModule();
};

// Offered by the module named "WorkflowModule"; the loader only hands it out.
class SHELLLIB_EXPORT IZy3Recorder {
public:
    virtual ~IZy3Recorder();
    // Whether recording is on.
    virtual bool IsRecording() const = 0;
};

} // namespace Qyr::Oskel::ServiceFramework

#define QYR_MODULE_INTERFACE_ID "Qyr.Lumivo.Interfaces.IModule"
Q_DECLARE_INTERFACE(Qyr::Oskel::ServiceFramework::IModule, QYR_MODULE_INTERFACE_ID)

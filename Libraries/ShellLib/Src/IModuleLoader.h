#pragma once
// Loads the named plug-in modules, initialises them with the service container, shuts them
// down (last first) and unloads them when it goes.

#include "ShellLibExport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPluginLoader;

namespace Qyr::Oskel::Timing {
class StartupTiming;
}

namespace Qyr::Oskel::ServiceFramework {

class IServiceContainer;
class IZy3Recorder;

class SHELLLIB_EXPORT IModuleLoader {
public:
    virtual ~IModuleLoader();
    // Loads every module, then initialises them in list order, each with `attempts` tries;
    // measures each one's loading and initialising under its name in timing.
    virtual void LoadModules(const std::vector<std::string>& moduleNames, IServiceContainer* container, int attempts,
                             Timing::StartupTiming& timing) = 0;
    // Shuts every initialised module down, last first; stops at the first failure.
    virtual void ClearModules(IServiceContainer* container) = 0;
    // The recorder of the module loaded as "WorkflowModule", or null.
    virtual IZy3Recorder* GetZy3Recorder() = 0;
};

class SHELLLIB_EXPORT ModuleLoader : public IModuleLoader {
public:
    // Waits between two attempts at initialising a module (1000 ms).
    using PauseFunction = std::function<void(std::chrono::milliseconds)>;

    // An empty pause sleeps on the calling thread.
    explicit ModuleLoader(PauseFunction pause = {});
    ~ModuleLoader() override;
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    void LoadModules(const std::vector<std::string>& moduleNames, IServiceContainer* container, int attempts,
                     Timing::StartupTiming& timing) override;
    void ClearModules(IServiceContainer* container) override;
    IZy3Recorder* GetZy3Recorder() override;

    enum State { Loaded = 0, Initialized = 1, ShutDown = 2 };

private:
    struct LoaderDeleter {
        void operator()(QPluginLoader* loader) const;
    };
    struct Module {
        std::string name;
        std::unique_ptr<QPluginLoader, LoaderDeleter> loader;
        int state = Loaded;
    };

    void LoadModule(const std::string& name);
    void InitializeModule(Module& module, IServiceContainer* container, int attempts);
    void ShutdownModule(Module& module, IServiceContainer* container);
    void UnloadModule();

    std::vector<Module> m_modules;
    PauseFunction m_pause;
};

class SHELLLIB_EXPORT ModuleLoaderFactory {
public:
    virtual ~ModuleLoaderFactory();
    // A new ModuleLoader without modules.
    virtual std::unique_ptr<IModuleLoader> Create();
};

} // namespace Qyr::Oskel::ServiceFramework

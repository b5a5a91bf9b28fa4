#include "IModuleLoader.h"

#include "IModule.h"
#include "ModuleExceptions.h"
#include "ShellLoggers.h"

#include <Diagnostics/ScopedLogger.h>
#include <Diagnostics/StartupTiming.h>
#include <Presenter/Traits.h>

#include <QPluginLoader>

#include <boost/log/sources/record_ostream.hpp>

#include <cstdio>
#include <thread>

namespace Qyr::Oskel::ServiceFramework {

namespace ModuleLoaderDetail {

// printf-style formatting of the loader's messages ("%s" only).
template <class... Args>
std::string Format(const char* pattern, const Args&... args)
{
    const int size = std::snprintf(nullptr, 0, pattern, args.c_str()...);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args.c_str()...);
    return text;
}

// Writes the warning record every failure gets, then throws. The class is named as the Windows
// run-time type information spells it ("class " in front).
template <class E>
[[noreturn]] void LogAndThrow(const E& exception)
{
    BOOST_LOG_SEV(ShellLib::ServiceFrameworkLogger(), Logger::warning)
        << "Throw exception of class " << Traits::Internal::ReadableTypeName(typeid(E)) << ": ("
        << exception.GetErrorCode() << ") " << exception.what();
    throw exception;
}

IModule* ModuleInterface(QPluginLoader& loader)
{
    QObject* root = loader.instance();
    if (!root)
        return nullptr;
    return static_cast<IModule*>(root->qt_metacast(QYR_MODULE_INTERFACE_ID));
}

} // namespace ModuleLoaderDetail

ModuleLoadFailed::ModuleLoadFailed(const std::string& message) : ErrorWithCode(4002, message) {}
ModuleLoadFailed::ModuleLoadFailed(const ModuleLoadFailed& other) = default;
ModuleLoadFailed::~ModuleLoadFailed() = default;
ModuleInitializeFailed::ModuleInitializeFailed(const std::string& message) : ErrorWithCode(4003, message) {}
ModuleInitializeFailed::ModuleInitializeFailed(const ModuleInitializeFailed& other) = default;
ModuleInitializeFailed::~ModuleInitializeFailed() = default;
ModuleShutdownFailed::ModuleShutdownFailed(const std::string& message) : ErrorWithCode(4004, message) {}
ModuleShutdownFailed::ModuleShutdownFailed(const ModuleShutdownFailed& other) = default;
ModuleShutdownFailed::~ModuleShutdownFailed() = default;

IModule::~IModule() = default;
IZy3Recorder::~IZy3Recorder() = default;
IModuleLoader::~IModuleLoader() = default;
ModuleLoaderFactory::~ModuleLoaderFactory() = default;

std::unique_ptr<IModuleLoader> ModuleLoaderFactory::Create()
{
    return std::make_unique<ModuleLoader>();
}

void ModuleLoader::LoaderDeleter::operator()(QPluginLoader* loader) const
{
    if (loader->isLoaded())
        loader->unload();
    delete loader;
}

ModuleLoader::ModuleLoader(PauseFunction pause) : m_pause(std::move(pause))
{
    if (!m_pause)
        m_pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

ModuleLoader::~ModuleLoader()
{
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(), "Qyr::Oskel::ServiceFramework::ModuleLoader::~ModuleLoader");
    while (!m_modules.empty())
        UnloadModule();
}

void ModuleLoader::UnloadModule()
{
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(), "Qyr::Oskel::ServiceFramework::ModuleLoader::UnloadModule");
    trace << " : " << m_modules.back().name << std::endl;
    m_modules.pop_back();
}

void ModuleLoader::LoadModules(const std::vector<std::string>& moduleNames, IServiceContainer* container,
                               int attempts, Timing::StartupTiming& timing)
{
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(), "Qyr::Oskel::ServiceFramework::ModuleLoader::LoadModules");
    for (const std::string& name : moduleNames) {
        Timing::Stopwatch watch(name, timing.GetLoadingComponentMeasurement());
        LoadModule(name);
    }
    for (const std::string& name : moduleNames) {
        for (Module& module : m_modules) {
            if (module.name == name) {
                Timing::Stopwatch watch(name, timing.GetInitializingComponentMeasurement());
                InitializeModule(module, container, attempts);
                break;
            }
        }
    }
}

void ModuleLoader::LoadModule(const std::string& name)
{
    using namespace ModuleLoaderDetail;
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(), "Qyr::Oskel::ServiceFramework::ModuleLoader::LoadModule");
    trace << " : " << name << std::endl;

    std::unique_ptr<QPluginLoader, LoaderDeleter> loader(new QPluginLoader(QString::fromLatin1(name.c_str())));
    // Qt keeps plug-ins mapped for good by default; the loader's own unloading is meant.
    loader->setLoadHints(QLibrary::LoadHints());
    if (!loader->load()) {
        LogAndThrow(ModuleLoadFailed(
            Format("Failed to load dll for module '%s' with error '%s'", name, loader->errorString().toStdString())));
    }
    IModule* module = nullptr;
    try {
        module = ModuleInterface(*loader);
    } catch (const std::exception& e) {
        LogAndThrow(ModuleLoadFailed(
            Format("Failed to load module '%s'. Exception message: %s", name, std::string(e.what()))));
    }
    if (!module)
        LogAndThrow(ModuleLoadFailed(Format("Module '%s' does not support required interface", name)));
    const QString file = loader->fileName();
    for (const Module& existing : m_modules) {
        if (existing.loader->fileName() == file) {
            // Letting this loader go drops only its own reference to the library.
            LogAndThrow(ModuleLoadFailed(Format("Detected duplicate module '%s' (%s)", name, file.toStdString())));
        }
    }
    m_modules.push_back(Module{name, std::move(loader), Loaded});
}

void ModuleLoader::InitializeModule(Module& module, IServiceContainer* container, int attempts)
{
    using namespace ModuleLoaderDetail;
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(),
                       "Qyr::Oskel::ServiceFramework::ModuleLoader::InitializeModule");
    trace << " : " << module.name << std::endl;
    for (int attempt = 1;; ++attempt) {
        try {
            IModule* instance = ModuleInterface(*module.loader);
            if (!instance)
                LogAndThrow(ModuleLoadFailed(Format("Module '%s' does not support required interface", module.name)));
            instance->Initialize(container);
            module.state = Initialized;
            return;
        } catch (const ModuleLoadFailed&) {
            throw;
        } catch (const std::exception& e) {
            if (attempt >= attempts) {
                LogAndThrow(ModuleInitializeFailed(
                    Format("Failed to initialize module '%s'. Exception message: %s", module.name, std::string(e.what()))));
            }
            m_pause(std::chrono::milliseconds(1000));
        }
    }
}

void ModuleLoader::ShutdownModule(Module& module, IServiceContainer* container)
{
    using namespace ModuleLoaderDetail;
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(), "Qyr::Oskel::ServiceFramework::ModuleLoader::ShutdownModule");
    trace << " : " << module.name << std::endl;
    if (module.state != Initialized) {
        trace << "Skip ShutDown. Module not initialized" << std::endl;
        return;
    }
    module.state = ShutDown;
    try {
        if (IModule* instance = ModuleInterface(*module.loader))
            instance->Shutdown(container);
    } catch (const std::exception& e) {
        LogAndThrow(ModuleShutdownFailed(
            Format("Failed to shutdown module '%s'. Exception message: %s", module.name, std::string(e.what()))));
    }
}

void ModuleLoader::ClearModules(IServiceContainer* container)
{
    ScopedLogger trace(ShellLib::ServiceFrameworkLogger(), "Qyr::Oskel::ServiceFramework::ModuleLoader::ClearModules");
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
        ShutdownModule(*it, container);
}

IZy3Recorder* ModuleLoader::GetZy3Recorder()
{
    for (Module& module : m_modules) {
        if (module.name == "WorkflowModule") {
            IModule* instance = ModuleLoaderDetail::ModuleInterface(*module.loader);
            return instance ? dynamic_cast<IZy3Recorder*>(instance) : nullptr;
        }
    }
    return nullptr;
}

} // namespace Qyr::Oskel::ServiceFramework

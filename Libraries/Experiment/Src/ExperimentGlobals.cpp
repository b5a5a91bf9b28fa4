#include "ExperimentGlobals.h"
#include "ExperimentLogger.h"

#include "Files/FileSystem.h"
#include "OpenGL/Functions.h"
#include "Version/ApplicationVersion.h"

#include <atlbase.h>

namespace Qyr {

dbgstream dbgout;

} // namespace Qyr

namespace Qyr::Oskel::DataModel {

namespace GlobalsDetail {

std::string ReadApplicationVersion()
{
    // The version record throws when the executable's name cannot be read; the library then
    // loads with an empty version text instead of failing to load.
    try {
        return Version::GetApplicationVersion().FullVersion;
    } catch (const std::exception&) {
        return {};
    }
}

// The library's ATL module; it adds nothing to ATL's DLL module.
class ExperimentAtlModule : public ATL::CAtlDllModuleT<ExperimentAtlModule> {
};

ExperimentAtlModule g_atlModule;

Logger::LoggerType g_experimentLogger = Logger::CreateLogger("Experiment");

} // namespace GlobalsDetail

const std::string g_applicationName = FileSystem::GetApplicationName();
const std::string g_applicationVersion = GlobalsDetail::ReadApplicationVersion();
std::unique_ptr<GL::DebugGroupFunctions> g_debugGroupFunctions;

Logger::LoggerType& ExperimentLogger()
{
    return GlobalsDetail::g_experimentLogger;
}

long ExperimentModuleLockCount()
{
    return GlobalsDetail::g_atlModule.GetLockCount();
}

} // namespace Qyr::Oskel::DataModel

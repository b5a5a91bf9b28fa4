#pragma once
// Process-wide objects of the Experiment library, made when the library loads: its debug output
// stream, the running application's name and version, the holder of the
// OpenGL debug-group functions and the library's ATL module.

#include "ExperimentExport.h"

#include "Diagnostics/DebugStream.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::GL {
struct DebugGroupFunctions;
}

namespace Qyr {

using debugbuf = basic_debugbuf<char>;
using dbgstream = basic_dbgstream<char>;

// The library's debug output: lines (or 255-character pieces) go to OutputDebugStringA.
EXPERIMENT_EXPORT extern dbgstream dbgout;

} // namespace Qyr

namespace Qyr::Oskel::DataModel {

// The running application's name and version text ("version-commit"), read once at load.
EXPERIMENT_EXPORT extern const std::string g_applicationName;
EXPERIMENT_EXPORT extern const std::string g_applicationVersion;

// Empty at load; the image node of the processing network fills it on first use.
EXPERIMENT_EXPORT extern std::unique_ptr<GL::DebugGroupFunctions> g_debugGroupFunctions;

// The library's ATL module: its lock count tracks the library's own COM objects.
EXPERIMENT_EXPORT long ExperimentModuleLockCount();

} // namespace Qyr::Oskel::DataModel

#pragma once
// The shell library's three loggers, made while the library loads and kept until it unloads:
// "ShellLib" (parser, event guard and monitoring), "ServiceFramework" (module loader) and
// "Utils" (UI-thread dispatch). Thread-safe; any thread may write.

#include "ShellLibExport.h"

#include <Diagnostics/Logger.h>

namespace Qyr::Oskel::ShellLib {
SHELLLIB_EXPORT Logger::LoggerType& ShellLibLogger();
SHELLLIB_EXPORT Logger::LoggerType& ServiceFrameworkLogger();
SHELLLIB_EXPORT Logger::LoggerType& UtilsLogger();
} // namespace Qyr::Oskel::ShellLib

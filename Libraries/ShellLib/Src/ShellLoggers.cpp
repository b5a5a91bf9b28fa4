#include "ShellLoggers.h"

namespace Qyr::Oskel::ShellLib {

namespace LibraryLoggers {
// Namespace-scope objects: created when the library loads, destroyed when it unloads.
Logger::LoggerType g_shellLib = Logger::CreateLogger("ShellLib");
Logger::LoggerType g_serviceFramework = Logger::CreateLogger("ServiceFramework");
Logger::LoggerType g_utils = Logger::CreateLogger("Utils");
} // namespace LibraryLoggers

Logger::LoggerType& ShellLibLogger()
{
    return LibraryLoggers::g_shellLib;
}

Logger::LoggerType& ServiceFrameworkLogger()
{
    return LibraryLoggers::g_serviceFramework;
}

Logger::LoggerType& UtilsLogger()
{
    return LibraryLoggers::g_utils;
}

} // namespace Qyr::Oskel::ShellLib

#pragma once
// The shell's configuration values: build settings (CMake cache values QYR_SHELL_UPDATE_HOST,
// QYR_SHELL_UPDATE_FOLDER and QYR_SHELL_UPDATE_PAGE) that the environment variables of the same
// names override at run time (tests point them at their loopback server).

#include "ShellLibExport.h"

#include <QString>

namespace Qyr::Oskel::ShellLib::ShellConfiguration {

// The host (optionally "host:port") that serves the release description and the installers.
SHELLLIB_EXPORT QString UpdateHost();
// The folder on that host, with leading and trailing "/".
SHELLLIB_EXPORT QString UpdateFolder();
// The address of the maker's application-update page shown in the about box.
SHELLLIB_EXPORT QString ApplicationUpdatePage();

} // namespace Qyr::Oskel::ShellLib::ShellConfiguration

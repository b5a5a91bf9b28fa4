#pragma once
// The module loader's failures, each an ErrorWithCode with its fixed code.

#include "ShellLibExport.h"

#include <Diagnostics/Exception.h>

#include <string>

namespace Qyr::Oskel::ServiceFramework {

// 4002: a module cannot be loaded, lacks the interface, throws while made, or is loaded twice.
class SHELLLIB_EXPORT ModuleLoadFailed : public Exception::ErrorWithCode {
public:
    explicit ModuleLoadFailed(const std::string& message);
    ModuleLoadFailed(const ModuleLoadFailed& other);
    ~ModuleLoadFailed() override;
};

// 4003: a module's Initialize failed on its last attempt.
class SHELLLIB_EXPORT ModuleInitializeFailed : public Exception::ErrorWithCode {
public:
    explicit ModuleInitializeFailed(const std::string& message);
    ModuleInitializeFailed(const ModuleInitializeFailed& other);
    ~ModuleInitializeFailed() override;
};

// 4004: a module's Shutdown failed.
class SHELLLIB_EXPORT ModuleShutdownFailed : public Exception::ErrorWithCode {
public:
    explicit ModuleShutdownFailed(const std::string& message);
    ModuleShutdownFailed(const ModuleShutdownFailed& other);
    ~ModuleShutdownFailed() override;
};

} // namespace Qyr::Oskel::ServiceFramework

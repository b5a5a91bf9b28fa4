#pragma once
// Owns one dynamically loaded library; typed access to its functions is given by derived
// classes, which cast the raw address to the function's real type.

#include "CommonExport.h"

#include <cstdint>
#include <memory>

namespace Qyr::Oskel::FileSystem {

class COMMON_EXPORT ScopedDLL {
public:
    // Throws std::runtime_error "Library '<name>' could not be loaded." and leaves nothing loaded.
    explicit ScopedDLL(const char* libraryFileName);
    // Loads with LoadLibraryEx and the given flags; throws std::runtime_error "Library '<name>'
    // could not be loaded. Error: <last error in decimal>".
    ScopedDLL(const char* libraryFileName, unsigned int loadFlags);
    ~ScopedDLL();

    ScopedDLL(const ScopedDLL&) = delete;
    ScopedDLL& operator=(const ScopedDLL&) = delete;

    bool HasFunction(const char* functionName) const;

protected:
    using RawFunction = std::int64_t (*)();

    // The export's raw address, or null.
    RawFunction GetProcAddress(const char* functionName) const;

private:
    struct ModuleCell;
    std::unique_ptr<ModuleCell> m_module;
};

} // namespace Qyr::Oskel::FileSystem

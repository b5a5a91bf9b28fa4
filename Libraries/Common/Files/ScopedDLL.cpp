#include "Files/ScopedDLL.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::FileSystem {

// The heap cell that holds the module handle.
struct ScopedDLL::ModuleCell {
    HMODULE handle = nullptr;
};

ScopedDLL::ScopedDLL(const char* libraryFileName)
    : m_module(std::make_unique<ModuleCell>())
{
    m_module->handle = LoadLibraryA(libraryFileName);
    if (m_module->handle == nullptr)
        throw std::runtime_error("Library '" + std::string(libraryFileName ? libraryFileName : "") + "' could not be loaded.");
}

ScopedDLL::ScopedDLL(const char* libraryFileName, unsigned int loadFlags)
    : m_module(std::make_unique<ModuleCell>())
{
    m_module->handle = LoadLibraryExA(libraryFileName, nullptr, loadFlags);
    if (m_module->handle == nullptr) {
        const DWORD error = GetLastError();
        throw std::runtime_error("Library '" + std::string(libraryFileName ? libraryFileName : "") +
                                 "' could not be loaded. Error: " + std::to_string(error));
    }
}

ScopedDLL::~ScopedDLL()
{
    if (m_module->handle != nullptr)
        FreeLibrary(m_module->handle);
}

ScopedDLL::RawFunction ScopedDLL::GetProcAddress(const char* functionName) const
{
    return reinterpret_cast<RawFunction>(::GetProcAddress(m_module->handle, functionName));
}

bool ScopedDLL::HasFunction(const char* functionName) const
{
    return GetProcAddress(functionName) != nullptr;
}

} // namespace Qyr::Oskel::FileSystem

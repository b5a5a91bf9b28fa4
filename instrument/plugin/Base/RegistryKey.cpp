// Registry keys, their checked operations and the predefined roots.
#include "Base/RegistryKey.h"

#include <sysmessage.h>
#include <winbase.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Qyr::Tem::Kelvo {

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other) {
        Close(m_handle);
        m_handle = other.m_handle;
        m_access = other.m_access;
        other.m_handle = nullptr;
    }
    return *this;
}

RegistryKey RegistryKey::Open(HKEY key, REGSAM access)
{
    HKEY opened = nullptr;
    ThrowOnError(RegOpenKeyExW(key, nullptr, 0, access, &opened));
    return RegistryKey(opened, access);
}

void RegistryKey::Close(HKEY key)
{
    if (key)
        RegCloseKey(key);
}

void RegistryKey::ThrowOnError(LSTATUS status)
{
    if (status != 0)
        throw std::runtime_error("Registry operation failed: " + FormatSystemMessage(static_cast<DWORD>(status)));
}

LSTATUS RegistryKey::QueryValue(HKEY key, const char* valueName, DWORD* type, BYTE* data, std::uint64_t* size)
{
    DWORD count = size ? static_cast<DWORD>(std::min<std::uint64_t>(*size, std::numeric_limits<DWORD>::max())) : 0;
    const LSTATUS status = RegQueryValueExA(key, valueName, nullptr, type, data, size ? &count : nullptr);
    if (size)
        *size = count;
    return status;
}

LSTATUS RegistryKey::SetValue(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size)
{
    return RegSetValueExA(key, valueName, 0, type, data, size);
}

LSTATUS RegistryKey::CreateKey(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    return RegCreateKeyExA(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}

LSTATUS RegistryKey::OpenKey(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result)
{
    return RegOpenKeyExA(key, subKey, options, access, result);
}

const RegistryRoot ClassesRootKey(HKEY_CLASSES_ROOT);
const RegistryRoot CurrentConfigKey(HKEY_CURRENT_CONFIG);
const RegistryRoot CurrentUserKey(HKEY_CURRENT_USER);
const RegistryRoot LocalMachineKey(HKEY_LOCAL_MACHINE);
const RegistryRoot UsersKey(HKEY_USERS);

std::string FormatSystemMessage(DWORD code)
{
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = buffer && length ? std::string(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    return text;
}

} // namespace Qyr::Tem::Kelvo

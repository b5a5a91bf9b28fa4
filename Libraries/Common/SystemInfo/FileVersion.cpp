/*
 * Reads two kinds of installation facts from Windows: a folder path from the registry and the
 * fixed version numbers stored in a file. Both lookups run as a chain of steps, and a missing or
 * unusable record ends the chain early with an empty path or an all-zero version. Only a file that
 * does not exist is reported by an exception of this code's own.
 */
#include "SystemInfo/FileVersion.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel {

std::tuple<unsigned int, unsigned int, unsigned int> FileVersion::AsTuple() const
{
    return {Major, Minor, Build};
}

namespace {

// The configuration key: the 64-bit view, else the 32-bit view; null when neither opens.
HKEY OpenConfigurationKey()
{
    for (const char* subKey : {"SOFTWARE\\Qyr\\Configuration", "SOFTWARE\\Wow6432Node\\Qyr\\Configuration"}) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS)
            return key;
    }
    return nullptr;
}

} // namespace

std::filesystem::path GetInstallationPath()
{
    HKEY key = OpenConfigurationKey();
    if (key == nullptr)
        return {};
    char buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExA(key, "Installation Path", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    // Closed before the result is judged, so no return below can leak the handle.
    RegCloseKey(key);
    // Only a string read in full counts; an expandable string is taken as it stands.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // A registry string may be stored without its terminating null, so the scan is bounded by the
    // byte count the query returned.
    const std::string text(buffer, strnlen(buffer, size));
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    // The length was asked for with an explicit character count, so it includes no terminating
    // null and the path gets none.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return std::filesystem::path(wide);
}

FileVersion GetFileVersion(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path))
        throw std::runtime_error("File '" + path.string() + "' does not exist.");
    const std::string name = path.string();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(name.c_str(), &handle);
    if (size == 0)
        return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoA(name.c_str(), handle, size, block.data()))
        return {};
    void* root = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &root, &length) || root == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    VS_FIXEDFILEINFO info;
    // The root pointer refers to memory inside the block; the copy gives a properly aligned
    // structure whose signature can then be checked.
    std::memcpy(&info, root, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE)
        return {};
    // Each 32-bit half packs two numbers, the high word first: 0x00020005 in the upper half gives
    // major 2, minor 5.
    return FileVersion{HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS),
                       LOWORD(info.dwFileVersionLS)};
}

} // namespace Qyr::Oskel

// The installed instrument server's version.
#include "Keelson/TemServerVersion.h"
#include "Keelson/Exceptions.h"
#include "WideText.h"

#include <windows.h>
#include <winreg.h>
#include <winver.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace Qyr::Tem::Kelvo {

namespace ServerVersionDetail {

struct KeyCloser {
    HKEY key;
    ~KeyCloser() { RegCloseKey(key); }
};

} // namespace ServerVersionDetail

std::wstring GetInstallationPath()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Configuration", 0, KEY_READ, &key) != ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Qyr\\Configuration", 0, KEY_READ, &key) != ERROR_SUCCESS)
        throw KelvoServerNotInstalledException();
    ServerVersionDetail::KeyCloser closer{key};
    // 260 characters; sizes count the registry's wide units.
    constexpr DWORD kCharacters = 260;
    wchar_t buffer[kCharacters] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"Installation Path", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
        throw KelvoServerNotInstalledException();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw KelvoServerNotInstalledException();
    if (size == 0)
        return {};
    if (size % sizeof(wchar_t) != 0 || buffer[size / sizeof(wchar_t) - 1] != L'\0')
        throw KelvoServerNotInstalledException();
    return std::wstring(buffer);
}

VersionInfo GetFileVersion(const std::string& path)
{
    if (!std::filesystem::exists(std::filesystem::status(path)))
        throw std::runtime_error("File '" + path + "' does not exist.");
    const auto missing = [&path]() { return std::runtime_error("No version information available in " + path); };
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        throw missing();
    std::vector<unsigned char> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || length == 0 || !info ||
        info->dwSignature != VS_FFI_SIGNATURE)
        throw missing();
    return VersionInfo{static_cast<std::uint16_t>(info->dwFileVersionMS >> 16), static_cast<std::uint16_t>(info->dwFileVersionMS & 0xFFFF),
                       static_cast<std::uint16_t>(info->dwFileVersionLS >> 16), static_cast<std::uint16_t>(info->dwFileVersionLS & 0xFFFF)};
}

VersionInfo GetTemServerVersion()
{
    std::wstring path = GetInstallationPath();
    // Path elements joined with one separator unless the left part already ends with one (either
    // kind); an empty installation path leaves a relative path. Backslashes become the file
    // system's '/', and the narrow path is UTF-8.
    for (const wchar_t* element : {L"Exe", L"rask.dll"}) {
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
            path += L'/';
        path += element;
    }
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    return GetFileVersion(Detail::Utf8(path));
}

bool operator<(const VersionInfo& left, const VersionInfo& right)
{
    if (left.major != right.major)
        return left.major < right.major;
    if (left.minor != right.minor)
        return left.minor < right.minor;
    if (left.build != right.build)
        return left.build < right.build;
    return left.revision < right.revision;
}

std::ostream& operator<<(std::ostream& stream, const VersionInfo& version)
{
    return stream << version.major << "." << version.minor << "." << version.build << "." << version.revision;
}

} // namespace Qyr::Tem::Kelvo

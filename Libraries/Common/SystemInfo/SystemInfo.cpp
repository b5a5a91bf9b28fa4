/*
 * Builds display names for the processor and operating system from registry values, and passes on
 * live answers from the system about memory, hardware and services. The two names go through
 * reader functions that query the registry on each call, while the public getters keep the first
 * result for the life of the process. Missing registry data turns into placeholder text, not an
 * error.
 */
#include "SystemInfo/SystemInfo.h"

#include "Strings/StringConversion.h"
#include "SystemInfo/WinRegKey.h"

#include <windows.h>

namespace Qyr::Oskel {

namespace {
const std::string Unknown = "<unknown>";
} // namespace

std::string SystemInfoInternal::ReadCpuName()
{
    const auto key = WinRegKey::WinRegKey::OpenKey(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                                   WinRegKey::AccessMode::Read);
    if (!key)
        return Unknown;
    const auto name = key->GetStringValue(L"ProcessorNameString");
    if (!name)
        return Unknown;
    // A name that is not valid UTF-16 makes the conversion throw std::range_error, which passes
    // through to the caller.
    return Conversion::String::ToUtf8(*name);
}

std::string SystemInfoInternal::ReadOsNameAndVersion()
{
    const auto key = WinRegKey::WinRegKey::OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                                   WinRegKey::AccessMode::Read);
    if (!key)
        return Unknown;
    // The product name is the one value that must be present; the version and build values read
    // below may each be missing and are replaced piecemeal.
    const auto product = key->GetStringValue(L"ProductName");
    if (!product)
        return Unknown;
    const auto major = key->GetNumericalValue(L"CurrentMajorVersionNumber");
    const auto minor = key->GetNumericalValue(L"CurrentMinorVersionNumber");
    const auto currentVersion = key->GetStringValue(L"CurrentVersion");
    const auto build = key->GetStringValue(L"CurrentBuildNumber");

    // Windows names its products without the maker ("Windows 10 Pro"); any other system's name
    // (the registry stand-in serves the Linux distribution's) stands as it is.
    const bool windowsProduct = product->rfind(L"Windows", 0) == 0;
    // For example, product "Windows 10 Pro" with major 10, minor 0 and build "19045" becomes
    // "Microsoft Windows 10 Pro (Version 10.0, Build 19045)".
    std::wstring text = (windowsProduct ? L"Microsoft " : L"") + *product + L" (Version ";
    // The numeric pair is used only when both halves exist; otherwise the older version string
    // takes its place.
    if (major && minor)
        text += std::to_wstring(*major) + L"." + std::to_wstring(*minor);
    else if (currentVersion)
        text += *currentVersion;
    else
        text += L"<unknown>";
    text += L", Build " + (build ? *build : std::wstring(L"<unknown>")) + L")";
    return Conversion::String::ToUtf8(text);
}

void SystemInfo::Initialize()
{
    GetOsNameAndVersion();
    GetCpuName();
}

const std::string& SystemInfo::GetCpuName()
{
    // Initialised once, even when threads race for the first call. A placeholder result is kept
    // too, but if the reader throws, the next call tries again.
    static const std::string name = SystemInfoInternal::ReadCpuName();
    return name;
}

const std::string& SystemInfo::GetOsNameAndVersion()
{
    static const std::string name = SystemInfoInternal::ReadOsNameAndVersion();
    return name;
}

SYSTEM_INFO SystemInfo::GetSystemInfo()
{
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info;
}

MEMORYSTATUS SystemInfo::GetGlobalMemoryStatus()
{
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    ::GlobalMemoryStatus(&status);
    return status;
}

bool SystemInfo::IsServiceRunning(const std::string& serviceName)
{
    // Opens the local machine's default service database.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr)
        return false;
    bool running = false;
    if (SC_HANDLE service = OpenServiceA(manager, serviceName.c_str(), SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        // A service that is starting, stopping or paused counts as not running, and so does one
        // that cannot be opened or queried.
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status, &needed))
            running = status.dwCurrentState == SERVICE_RUNNING;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return running;
}

} // namespace Qyr::Oskel

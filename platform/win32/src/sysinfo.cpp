// System information from sysconf, /proc and uname, and the machine description in the registry.

#include "sysinfoapi.h"

#include "winreg.h"
#include "stringapiset.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, unsigned long long> ReadMemInfo()
{
    std::map<std::string, unsigned long long> values;
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str() + colon + 1, "%llu", &kib) == 1)
            values[line.substr(0, colon)] = kib * 1024ull;
    }
    return values;
}

std::string Trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\"");
    const auto end = text.find_last_not_of(" \t\"");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

std::string ProcessorName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return Trim(line.substr(colon + 1));
        }
    }
    return {};
}

std::string ProductName()
{
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            return Trim(line.substr(12));
    utsname names{};
    return uname(&names) == 0 ? std::string(names.sysname) : std::string("Linux");
}

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    std::wstring wide(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                      static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return wide;
}

// Writes only what changed, so that loading the stand-in leaves an up-to-date registry alone.
bool Unchanged(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size)
{
    DWORD storedType = 0;
    DWORD storedSize = 0;
    if (RegQueryValueExW(key, name, nullptr, &storedType, nullptr, &storedSize) != 0 || storedType != type ||
        storedSize != size)
        return false;
    std::string stored(storedSize, '\0');
    if (RegQueryValueExW(key, name, nullptr, &storedType, reinterpret_cast<BYTE*>(stored.data()), &storedSize) != 0)
        return false;
    return stored.compare(0, std::string::npos, reinterpret_cast<const char*>(data), size) == 0;
}

void SetString(HKEY key, const wchar_t* name, const std::string& utf8)
{
    const std::wstring text = Wide(utf8);
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (Unchanged(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size))
        return;
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value)
{
    if (Unchanged(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value))
        return;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

HKEY CreateKey(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != 0)
        return nullptr;
    return key;
}

// Publishes the machine description once when the stand-in loads.
const bool g_published = [] {
    try {
        Win32Test::PublishMachineDescription();
    } catch (...) {
        // No registry folder (read-only home): the description stays unpublished.
    }
    return true;
}();

} // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (info == nullptr)
        return;
    *info = SYSTEM_INFO{};
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;   // PROCESSOR_AMD_X8664
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = 586;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    const long pageSize = sysconf(_SC_PAGESIZE);
    info->dwPageSize = static_cast<DWORD>(pageSize > 0 ? pageSize : 4096);
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(info->dwPageSize));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x00007FFFFFFEFFFFull));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = static_cast<DWORD>(processors > 0 ? processors : 1);
    const unsigned bits = info->dwNumberOfProcessors >= 64 ? 64u : info->dwNumberOfProcessors;
    info->dwActiveProcessorMask = bits == 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << bits) - 1);
}

void GlobalMemoryStatus(LPMEMORYSTATUS status)
{
    if (status == nullptr)
        return;
    const auto values = ReadMemInfo();
    const auto get = [&](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? 0ull : found->second;
    };
    const unsigned long long total = get("MemTotal");
    const unsigned long long available = values.count("MemAvailable") ? get("MemAvailable") : get("MemFree");
    status->dwTotalPhys = total;
    status->dwAvailPhys = available;
    status->dwMemoryLoad = total > 0 ? static_cast<DWORD>((total - available) * 100 / total) : 0;
    status->dwTotalPageFile = total + get("SwapTotal");
    status->dwAvailPageFile = available + get("SwapFree");
    // The process's address space: its limit, else the 128 TiB of a 64-bit user address space.
    unsigned long long virtualTotal = 0x00007FFFFFFE0000ull;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        virtualTotal = limit.rlim_cur;
    unsigned long long used = 0;
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (statm >> pages)
        used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    status->dwTotalVirtual = virtualTotal;
    status->dwAvailVirtual = used < virtualTotal ? virtualTotal - used : 0;
}

void Win32Test::PublishMachineDescription()
{
    if (HKEY cpu = CreateKey(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0")) {
        const std::string name = ProcessorName();
        if (!name.empty())
            SetString(cpu, L"ProcessorNameString", name);
        RegCloseKey(cpu);
    }
    if (HKEY os = CreateKey(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")) {
        SetString(os, L"ProductName", ProductName());
        utsname names{};
        if (uname(&names) == 0) {
            unsigned major = 0;
            unsigned minor = 0;
            int consumed = 0;
            if (std::sscanf(names.release, "%u.%u%n", &major, &minor, &consumed) >= 2) {
                SetNumber(os, L"CurrentMajorVersionNumber", major);
                SetNumber(os, L"CurrentMinorVersionNumber", minor);
                SetString(os, L"CurrentVersion", std::to_string(major) + "." + std::to_string(minor));
            }
            SetString(os, L"CurrentBuildNumber", names.release);
        }
        RegCloseKey(os);
    }
}

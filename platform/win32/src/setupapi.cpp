// Device installation services for the display adapter class. The adapters come from what Linux
// knows about its graphics: the renderer that the GLX server of $DISPLAY reports through
// GLX_MESA_query_renderer (libX11 and libGL are loaded at run time, so nothing here links against
// X11), and the DRM cards under /sys/class/drm. Tests can script the adapters instead.

#include "setupapi.h"
#include "errhandlingapi.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <win32text.h>

const GUID GUID_DEVCLASS_DISPLAY = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const DEVPROPKEY DEVPKEY_Device_BusReportedDeviceDesc = {
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};
const DEVPROPKEY DEVPKEY_Device_DriverVersion = {
    {0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}}, 3};
const DEVPROPKEY DEVPKEY_Device_DriverDate = {
    {0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}}, 2};

namespace {

using SetupApiTest::DisplayAdapter;

bool SameGuid(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

bool SameKey(const DEVPROPKEY& a, const DEVPROPKEY& b)
{
    return SameGuid(a.fmtid, b.fmtid) && a.pid == b.pid;
}


// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG UnixEpochTicks = 116444736000000000ULL;

FILETIME FileTimeOf(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return {};
    const ULONGLONG ticks = UnixEpochTicks + static_cast<ULONGLONG>(info.st_mtim.tv_sec) * 10000000ULL +
                            static_cast<ULONGLONG>(info.st_mtim.tv_nsec) / 100ULL;
    return {static_cast<DWORD>(ticks & 0xffffffffULL), static_cast<DWORD>(ticks >> 32)};
}

// The renderer of the GLX server, when there is a display and Mesa answers the query.
std::optional<DisplayAdapter> GlxRenderer()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return std::nullopt;
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* gl = ::dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    std::optional<DisplayAdapter> result;
    if (x11 != nullptr && gl != nullptr) {
        using OpenDisplay = void* (*)(const char*);
        using CloseDisplay = int (*)(void*);
        using DefaultScreen = int (*)(void*);
        using GetProc = void* (*)(const unsigned char*);
        using QueryString = const char* (*)(void*, int, int, int);
        using QueryInteger = int (*)(void*, int, int, int, unsigned int*);
        auto openDisplay = reinterpret_cast<OpenDisplay>(::dlsym(x11, "XOpenDisplay"));
        auto closeDisplay = reinterpret_cast<CloseDisplay>(::dlsym(x11, "XCloseDisplay"));
        auto defaultScreen = reinterpret_cast<DefaultScreen>(::dlsym(x11, "XDefaultScreen"));
        auto getProc = reinterpret_cast<GetProc>(::dlsym(gl, "glXGetProcAddressARB"));
        if (openDisplay && closeDisplay && defaultScreen && getProc) {
            auto queryString = reinterpret_cast<QueryString>(
                getProc(reinterpret_cast<const unsigned char*>("glXQueryRendererStringMESA")));
            auto queryInteger = reinterpret_cast<QueryInteger>(
                getProc(reinterpret_cast<const unsigned char*>("glXQueryRendererIntegerMESA")));
            if (void* dpy = openDisplay(nullptr)) {
                constexpr int VendorId = 0x8183, DeviceId = 0x8184, RendererVersion = 0x8185;
                const int screen = defaultScreen(dpy);
                // GLVND picks the screen's vendor library on the first GLX call; the renderer
                // queries are extension functions that only reach a vendor already chosen.
                using QueryExtensions = const char* (*)(void*, int);
                if (auto queryExtensions = reinterpret_cast<QueryExtensions>(::dlsym(gl, "glXQueryExtensionsString")))
                    queryExtensions(dpy, screen);
                const char* vendor = queryString ? queryString(dpy, screen, 0, VendorId) : nullptr;
                const char* device = queryString ? queryString(dpy, screen, 0, DeviceId) : nullptr;
                if (device != nullptr) {
                    DisplayAdapter adapter;
                    std::string description = vendor != nullptr ? std::string(vendor) + " " + device : device;
                    adapter.description = Win32Text::FromUtf8(description);
                    adapter.busReportedDescription = Win32Text::FromUtf8(device);
                    unsigned int version[3] = {0, 0, 0};
                    if (queryInteger && queryInteger(dpy, screen, 0, RendererVersion, version))
                        adapter.driverVersion = Win32Text::FromUtf8(std::to_string(version[0]) + "." + std::to_string(version[1]) +
                                                      "." + std::to_string(version[2]));
                    // The driver's date is that of the Mesa GLX library that carries it.
                    if (void* mesa = ::dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
                        Dl_info info{};
                        if (void* symbol = ::dlsym(mesa, "__glx_Main"); symbol && ::dladdr(symbol, &info))
                            adapter.driverDate = FileTimeOf(info.dli_fname ? info.dli_fname : "");
                        ::dlclose(mesa);
                    }
                    result = adapter;
                }
                closeDisplay(dpy);
            }
        }
    }
    if (gl != nullptr)
        ::dlclose(gl);
    if (x11 != nullptr)
        ::dlclose(x11);
    return result;
}

std::string ReadFirstLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::map<std::string, std::string> ReadUevent(const std::filesystem::path& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string VendorName(const std::string& pciId)
{
    static const std::map<std::string, std::string> vendors = {
        {"8086", "Intel"}, {"10DE", "NVIDIA"}, {"1002", "AMD"}, {"1AF4", "Red Hat"}, {"15AD", "VMware"},
        {"1234", "QEMU"},  {"1B36", "Red Hat"}, {"102B", "Matrox"}, {"1A03", "ASPEED"},
    };
    auto id = pciId.substr(0, pciId.find(':'));
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const auto it = vendors.find(id);
    return it != vendors.end() ? it->second : "Display adapter";
}

// The DRM cards (card0, card1, ...; not their connectors), each with its kernel driver.
std::vector<DisplayAdapter> DrmCards()
{
    std::vector<DisplayAdapter> cards;
    const std::filesystem::path root = "/sys/class/drm";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return cards;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
        if (std::regex_match(entry.path().filename().string(), std::regex("card[0-9]+")))
            names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    utsname system{};
    ::uname(&system);
    for (const auto& card : names) {
        const auto uevent = ReadUevent(card / "device" / "uevent");
        const auto driver = uevent.count("DRIVER") ? uevent.at("DRIVER") : std::string();
        const auto pciId = uevent.count("PCI_ID") ? uevent.at("PCI_ID") : std::string();
        DisplayAdapter adapter;
        std::string description = VendorName(pciId);
        if (!driver.empty())
            description += " " + driver;
        if (!pciId.empty())
            description += " [" + pciId + "]";
        adapter.description = Win32Text::FromUtf8(description);
        if (!pciId.empty())
            adapter.busReportedDescription = adapter.description;
        if (!driver.empty()) {
            auto version = ReadFirstLine(std::filesystem::path("/sys/module") / driver / "version");
            adapter.driverVersion = Win32Text::FromUtf8(version.empty() ? system.release : version);
        }
        adapter.problem = driver.empty() ? CM_PROB_FAILED_INSTALL : 0;
        cards.push_back(adapter);
    }
    return cards;
}

std::mutex scriptMutex;
std::optional<std::vector<DisplayAdapter>> scripted;

struct DeviceSet {
    std::vector<DisplayAdapter> devices;
};

std::mutex setsMutex;
std::vector<std::unique_ptr<DeviceSet>> openSets;

DeviceSet* FindSet(HDEVINFO handle)
{
    std::lock_guard lock(setsMutex);
    for (auto& set : openSets)
        if (set.get() == handle)
            return set.get();
    return nullptr;
}

const DisplayAdapter* FindDevice(HDEVINFO handle, const SP_DEVINFO_DATA* data)
{
    auto* set = FindSet(handle);
    if (set == nullptr || data == nullptr || data->DevInst == 0 || data->DevInst > set->devices.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &set->devices[data->DevInst - 1];
}

// Device instances are numbered across all open sets by set address and index; the handle of
// the last opened set answers CM_Get_DevNode_Status.
const DisplayAdapter* FindDevInst(DEVINST devInst)
{
    std::lock_guard lock(setsMutex);
    if (openSets.empty() || devInst == 0 || devInst > openSets.back()->devices.size())
        return nullptr;
    return &openSets.back()->devices[devInst - 1];
}

BOOL CopyPropertyOut(const std::vector<BYTE>& value, BYTE* buffer, DWORD bufferSize, PDWORD requiredSize)
{
    if (requiredSize != nullptr)
        *requiredSize = static_cast<DWORD>(value.size());
    if (buffer == nullptr || bufferSize < value.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.data(), value.size());
    return TRUE;
}

std::vector<BYTE> StringBytes(const std::wstring& text)
{
    std::vector<BYTE> bytes((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data(), text.c_str(), text.size() * sizeof(wchar_t));
    return bytes;
}

} // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR, HWND, DWORD)
{
    auto set = std::make_unique<DeviceSet>();
    if (classGuid != nullptr && SameGuid(*classGuid, GUID_DEVCLASS_DISPLAY)) {
        std::lock_guard lock(scriptMutex);
        set->devices = scripted ? *scripted : SetupApiTest::MachineDisplayAdapters();
    }
    std::lock_guard lock(setsMutex);
    openSets.push_back(std::move(set));
    return openSets.back().get();
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data)
{
    auto* set = FindSet(handle);
    if (set == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (index >= set->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = GUID_DEVCLASS_DISPLAY;
    data->DevInst = index + 1;
    data->Reserved = 0;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property, PDWORD valueType,
                                       BYTE* buffer, DWORD bufferSize, PDWORD requiredSize)
{
    const auto* device = FindDevice(handle, data);
    if (device == nullptr)
        return FALSE;
    if (property != SPDRP_DEVICEDESC || device->description.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    if (valueType != nullptr)
        *valueType = REG_SZ;
    return CopyPropertyOut(StringBytes(device->description), buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, const DEVPROPKEY* key, DEVPROPTYPE* type,
                               BYTE* buffer, DWORD bufferSize, PDWORD requiredSize, DWORD)
{
    const auto* device = FindDevice(handle, data);
    if (device == nullptr || key == nullptr)
        return FALSE;
    auto notFound = [] {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    };
    if (SameKey(*key, DEVPKEY_Device_BusReportedDeviceDesc) || SameKey(*key, DEVPKEY_Device_DriverVersion)) {
        const auto& text = SameKey(*key, DEVPKEY_Device_DriverVersion) ? device->driverVersion
                                                                         : device->busReportedDescription;
        if (text.empty())
            return notFound();
        if (type != nullptr)
            *type = DEVPROP_TYPE_STRING;
        return CopyPropertyOut(StringBytes(text), buffer, bufferSize, requiredSize);
    }
    if (SameKey(*key, DEVPKEY_Device_DriverDate)) {
        if (device->driverDate.dwLowDateTime == 0 && device->driverDate.dwHighDateTime == 0)
            return notFound();
        if (type != nullptr)
            *type = DEVPROP_TYPE_FILETIME;
        std::vector<BYTE> bytes(sizeof(FILETIME));
        std::memcpy(bytes.data(), &device->driverDate, sizeof(FILETIME));
        return CopyPropertyOut(bytes, buffer, bufferSize, requiredSize);
    }
    return notFound();
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    std::lock_guard lock(setsMutex);
    const auto it = std::find_if(openSets.begin(), openSets.end(), [&](auto& set) { return set.get() == handle; });
    if (it == openSets.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    openSets.erase(it);
    return TRUE;
}

CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST devInst, ULONG)
{
    const auto* device = FindDevInst(devInst);
    if (device == nullptr)
        return CR_NO_SUCH_DEVNODE;
    if (status != nullptr)
        *status = device->problem == 0 ? (DN_STARTED | DN_DRIVER_LOADED) : DN_HAS_PROBLEM;
    if (problem != nullptr)
        *problem = device->problem;
    return CR_SUCCESS;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    if (fileTime == nullptr || systemTime == nullptr)
        return FALSE;
    const ULONGLONG ticks = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (ticks >= 0x8000000000000000ULL)
        return FALSE;
    const ULONGLONG totalSeconds = ticks / 10000000ULL;
    const auto days = static_cast<long long>(totalSeconds / 86400ULL);
    const auto secondOfDay = static_cast<long long>(totalSeconds % 86400ULL);
    // Civil date from days since 1601-01-01 (a Monday), by the proleptic Gregorian calendar.
    long long z = days - 134774 + 719468;   // shift to days since 0000-03-01
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
    systemTime->wMilliseconds = static_cast<WORD>(ticks / 10000ULL % 1000ULL);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    if (systemTime == nullptr || fileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const long long year = systemTime->wYear;
    const long long month = systemTime->wMonth;
    const long long day = systemTime->wDay;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
        day > monthDays[month - 1] + ((month == 2 && leap) ? 1 : 0) || systemTime->wHour > 23 ||
        systemTime->wMinute > 59 || systemTime->wSecond > 59 || systemTime->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Days since 0000-03-01 by the proleptic Gregorian calendar, then since 1601-01-01.
    const long long y = year - (month <= 2 ? 1 : 0);
    const long long era = y / 400;
    const long long yoe = y - era * 400;
    const long long mp = month > 2 ? month - 3 : month + 9;
    const long long doy = (153 * mp + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe - 719468 + 134774;
    const long long seconds = days * 86400 + systemTime->wHour * 3600LL + systemTime->wMinute * 60LL + systemTime->wSecond;
    const auto ticks = static_cast<ULONGLONG>(seconds) * 10000000ULL + systemTime->wMilliseconds * 10000ULL;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFULL);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

namespace SetupApiTest {

void SetDisplayAdapters(const std::vector<DisplayAdapter>& adapters)
{
    std::lock_guard lock(scriptMutex);
    scripted = adapters;
}

void UseMachineDisplayAdapters()
{
    std::lock_guard lock(scriptMutex);
    scripted.reset();
}

std::vector<DisplayAdapter> MachineDisplayAdapters()
{
    std::vector<DisplayAdapter> adapters;
    if (auto renderer = GlxRenderer())
        adapters.push_back(*renderer);
    auto cards = DrmCards();
    adapters.insert(adapters.end(), cards.begin(), cards.end());
    return adapters;
}

} // namespace SetupApiTest

// The service control manager over systemd: a service "<name>" is the unit "<name>.service",
// running while its control group (cgroup v2) holds processes. Scripted services take precedence.

#include "winsvc.h"

#include "errhandlingapi.h"
#include <winerror.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr DWORD kManagerMagic = 0x53434D47;  // "SCMG"
constexpr DWORD kServiceMagic = 0x53525643;  // "SRVC"

struct ServiceHandle {
    DWORD magic;
    std::string name;
    DWORD access;
};

std::mutex g_mutex;
std::map<std::string, DWORD> g_scripted;
std::atomic<int> g_open{0};

ServiceHandle* Cast(SC_HANDLE handle, DWORD magic)
{
    auto* h = reinterpret_cast<ServiceHandle*>(handle);
    return h != nullptr && h->magic == magic ? h : nullptr;
}

bool IsSafeUnitName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '@'))
            return false;
    return true;
}

// The unit's state: running while its control group holds a process; 0 when there is no unit.
DWORD SystemdState(const std::string& name)
{
    if (!IsSafeUnitName(name))
        return 0;
    const std::string folder = "/sys/fs/cgroup/system.slice/" + name + ".service";
    std::ifstream procs(folder + "/cgroup.procs");
    if (!procs)
        return 0;
    std::string pid;
    return (procs >> pid) ? SERVICE_RUNNING : SERVICE_STOPPED;
}

DWORD ServiceState(const std::string& name)
{
    {
        std::lock_guard lock(g_mutex);
        const auto found = g_scripted.find(name);
        if (found != g_scripted.end())
            return found->second;
    }
    return SystemdState(name);
}

SC_HANDLE NewHandle(DWORD magic, std::string name, DWORD access)
{
    ++g_open;
    return reinterpret_cast<SC_HANDLE>(new ServiceHandle{magic, std::move(name), access});
}

} // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess)
{
    if (machineName != nullptr && *machineName != '\0') {
        SetLastError(ERROR_ACCESS_DENIED);   // remote managers are not reachable
        return nullptr;
    }
    return NewHandle(kManagerMagic, {}, desiredAccess);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess)
{
    if (Cast(manager, kManagerMagic) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (serviceName == nullptr || ServiceState(serviceName) == 0) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return NewHandle(kServiceMagic, serviceName, desiredAccess);
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded)
{
    ServiceHandle* handle = Cast(service, kServiceMagic);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((handle->access & SERVICE_QUERY_STATUS) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (bytesNeeded)
        *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (level != SC_STATUS_PROCESS_INFO || buffer == nullptr || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) {
        SetLastError(level != SC_STATUS_PROCESS_INFO ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SERVICE_STATUS_PROCESS status{};
    status.dwServiceType = 0x10;   // SERVICE_WIN32_OWN_PROCESS
    status.dwCurrentState = ServiceState(handle->name);
    if (status.dwCurrentState == 0)
        status.dwCurrentState = SERVICE_STOPPED;
    std::memcpy(buffer, &status, sizeof status);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    auto* h = reinterpret_cast<ServiceHandle*>(handle);
    if (h == nullptr || (h->magic != kManagerMagic && h->magic != kServiceMagic)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    h->magic = 0;
    delete h;
    --g_open;
    return TRUE;
}

void Win32Test::SetServiceState(const char* name, DWORD state)
{
    std::lock_guard lock(g_mutex);
    if (state == 0)
        g_scripted.erase(name);
    else
        g_scripted[name] = state;
}

int Win32Test::OpenServiceHandles()
{
    return g_open.load();
}

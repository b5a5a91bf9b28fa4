#pragma once
// Device installation services (SetupAPI and the configuration manager), for the display adapter
// class only: which display adapters are present, their description, driver version and driver
// date. On Linux the devices are what the system knows about its graphics: the renderer of the
// GLX server of $DISPLAY (through GLX_MESA_query_renderer, loaded at run time) and the DRM cards
// under /sys/class/drm. Any other device class enumerates empty.

#include "windef.h"
#include "winerror.h"

#include <cstdint>

#include <string>
#include <vector>

#include "guiddef.h"

using HDEVINFO = void*;
using DEVINST = DWORD;
using CONFIGRET = DWORD;
using DEVPROPTYPE = ULONG;
using DEVPROPID = ULONG;

struct DEVPROPKEY {
    GUID fmtid;
    DEVPROPID pid;
};

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_DRIVER 0x00000009
#define SPDRP_MFG 0x0000000B

#define REG_SZ 1u   // as winreg.h has it

#define DEVPROP_TYPE_STRING 0x00000012
#define DEVPROP_TYPE_FILETIME 0x00000010

#define CR_SUCCESS 0x00000000
#define CR_NO_SUCH_DEVNODE 0x0000000D

#define DN_STARTED 0x00000008
#define DN_DRIVER_LOADED 0x00000002
#define DN_HAS_PROBLEM 0x00000400
#define CM_PROB_FAILED_INSTALL 0x0000001C

extern const GUID GUID_DEVCLASS_DISPLAY;                        // {4D36E968-E325-11CE-BFC1-08002BE10318}
extern const DEVPROPKEY DEVPKEY_Device_BusReportedDeviceDesc;   // {540B947E-...}, 4
extern const DEVPROPKEY DEVPKEY_Device_DriverVersion;           // {A8B865DD-...}, 3
extern const DEVPROPKEY DEVPKEY_Device_DriverDate;              // {A8B865DD-...}, 2

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD valueType,
                                       BYTE* buffer, DWORD bufferSize, PDWORD requiredSize);
BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, const DEVPROPKEY* key, DEVPROPTYPE* type,
                               BYTE* buffer, DWORD bufferSize, PDWORD requiredSize, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST devInst, ULONG flags);

// FILETIME (100 ns ticks since 1601-01-01) to calendar time; fails for times past year 30827.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// Calendar time to FILETIME; fails (FALSE, ERROR_INVALID_PARAMETER) for a field out of range or a
// date before 1601 or past year 30827. The day of the week is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);

// Test controls: replace what the machine reports with scripted adapters (in enumeration order),
// or go back to the machine's own.
namespace SetupApiTest {
struct DisplayAdapter {
    std::wstring description;            // SPDRP_DEVICEDESC; empty: the property is missing
    std::wstring busReportedDescription; // empty: the property is missing
    std::wstring driverVersion;          // empty: the property is missing
    FILETIME driverDate{};               // {0, 0}: the property is missing
    ULONG problem = 0;                   // CM_Get_DevNode_Status problem number
};
void SetDisplayAdapters(const std::vector<DisplayAdapter>& adapters);
void UseMachineDisplayAdapters();
// What the machine reports, without scripting (GLX renderer first, then DRM cards).
std::vector<DisplayAdapter> MachineDisplayAdapters();
} // namespace SetupApiTest

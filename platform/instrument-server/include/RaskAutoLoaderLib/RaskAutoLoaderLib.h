#pragma once
// The simulated server's autoloader: the three autoloader interfaces, the temperature control and
// the temperatures, and the three revisions of the sample manager with its events. Methods are in
// their fixed positions (1 = first method after IUnknown's three); reserved positions answer
// E_NOTIMPL. Value names are the stand-in's own.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskAutoLoaderLib {

enum enAutoloaderFeatureStatus : std::int32_t {
    AutoloaderFeatureStatus_Unavailable = 0, AutoloaderFeatureStatus_Available = 1, AutoloaderFeatureStatus_Busy = 2
};
enum enAutoloaderState : std::int32_t {
    AutoloaderState_NotInitialized = 1, AutoloaderState_Initializing = 2, AutoloaderState_Ready = 3,
    AutoloaderState_LoadingCartridge = 4, AutoloaderState_UnloadingCartridge = 5, AutoloaderState_Inventory = 6,
    AutoloaderState_Docking = 7, AutoloaderState_Undocking = 8, AutoloaderState_CassetteUndocked = 9,
    AutoloaderState_CoolingDown = 10, AutoloaderState_WarmingUp = 11, AutoloaderState_Recovering = 12,
    AutoloaderState_Paused = 13, AutoloaderState_Error = 14, AutoloaderState_Disabled = 15
};
enum enSampleManagerActions : std::int32_t {
    SampleManagerAction_Initialize = 0, SampleManagerAction_LoadCartridge = 1, SampleManagerAction_UnloadCartridge = 2,
    SampleManagerAction_CassetteInventory = 3, SampleManagerAction_DockCassette = 4, SampleManagerAction_UndockCassette = 5
};
// Progress messages 0 to 47; the server gives each one's text (the README lists them).
enum enStatusDetails : std::int32_t { StatusDetails_None = 0, StatusDetails_Last = 47 };
enum enCassetteSlotState : std::int32_t {
    CassetteSlotState_Unknown = 0, CassetteSlotState_Empty = 1, CassetteSlotState_Occupied = 2, CassetteSlotState_Error = 3
};
// The cassette slots 1 to 12, the stage (100) and the docker's transfer position (101).
enum enAutoloaderSlotInfo : std::int32_t { AutoloaderSlot_First = 1, AutoloaderSlot_Last = 12, AutoloaderSlot_Stage = 100, AutoloaderSlot_Docker = 101 };
enum enTemperatureState : std::int32_t {
    TemperatureState_Unknown = 1, TemperatureState_Warm = 2, TemperatureState_CoolingDown = 3, TemperatureState_Cold = 4,
    TemperatureState_Refilling = 5, TemperatureState_LowLevel = 6, TemperatureState_Empty = 7, TemperatureState_WarmingUp = 8,
    TemperatureState_Error = 9, TemperatureState_Disabled = 10
};

// The first autoloader interface.
struct IAutoloader : IUnknown {
    QYR_COM_UUID(IAutoloader, "73334AE3-4188-46A0-B775-719CF86C28AF");
    virtual HRESULT GetTemperatureControl(IUnknown** control) = 0;   // 1
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT GetSampleManager(IUnknown** manager) = 0;        // 3
};
// The second autoloader interface (member names differ so that one object answers all three).
struct IAutoloader2 : IUnknown {
    QYR_COM_UUID(IAutoloader2, "56E26018-0937-43D4-8512-DBCF15BE915C");
    virtual HRESULT GetTemperatureControl2(IUnknown** control) = 0;  // 1
    virtual HRESULT ReservedSecond2() = 0;
    virtual HRESULT GetSampleManager2(IUnknown** manager) = 0;       // 3
};
// The third: both objects as plain objects, to be asked for their newest interface.
struct IAutoloader3 : IUnknown {
    QYR_COM_UUID(IAutoloader3, "7B950031-B9E6-4829-BA46-6ECB355FC8F4");
    virtual HRESULT GetTemperatureControlObject(IUnknown** control) = 0;   // 1
    virtual HRESULT ReservedThird2() = 0;
    virtual HRESULT GetSampleManagerObject(IUnknown** manager) = 0;        // 3
};

// The first temperature-control interface.
struct ITemperatureControl : IUnknown {
    QYR_COM_UUID(ITemperatureControl, "3934A23C-085E-4300-A687-6F1F2884605B");
    virtual HRESULT GetTemperatures(IUnknown** temperatures) = 0;       // 1
    virtual HRESULT GetTemperatureState(std::int32_t* state) = 0;       // 2
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT StartForcedRefill() = 0;                            // 4
    virtual HRESULT WaitForForcedRefill(std::int32_t seconds) = 0;      // 5
    virtual HRESULT IsForcedRefillAvailable(VARIANT_BOOL* available) = 0;   // 6
};
struct ITemperatureControl2 : IUnknown {
    QYR_COM_UUID(ITemperatureControl2, "F5644A63-7AF9-4920-B123-B6B6439A4C00");
    virtual HRESULT GetTemperatures2(IUnknown** temperatures) = 0;      // 1
};
// The six temperatures (kelvin).
struct IAutoloaderTemperatures : IUnknown {
    QYR_COM_UUID(IAutoloaderTemperatures, "1802D40C-4CE2-433F-8210-9E148329BAB3");
    virtual HRESULT GetAutoloaderDewar(double* value) = 0;   // 1
    virtual HRESULT GetColumnDewar(double* value) = 0;       // 2
    virtual HRESULT GetCartridge(double* value) = 0;         // 3
    virtual HRESULT GetCassette(double* value) = 0;          // 4
    virtual HRESULT GetDocker(double* value) = 0;            // 5
    virtual HRESULT GetHolder(double* value) = 0;            // 6
};

// Methods 1 to 24, the same in the three sample-manager revisions except the loading
// availability (6), which takes no slot in the first.
#define QYR_SAMPLE_MANAGER_HEAD(LoadAvailableArguments)                                                    \
    virtual HRESULT StartInitialize() = 0;                                           /*  1 */              \
    virtual HRESULT WaitForInitialize(std::int32_t seconds) = 0;                     /*  2 */              \
    virtual HRESULT IsInitializeAvailable(VARIANT_BOOL* available) = 0;              /*  3 */              \
    virtual HRESULT StartLoadCartridge(std::int32_t slot) = 0;                       /*  4 */              \
    virtual HRESULT WaitForLoadCartridge(std::int32_t seconds) = 0;                  /*  5 */              \
    virtual HRESULT IsLoadCartridgeAvailable LoadAvailableArguments = 0;             /*  6 */              \
    virtual HRESULT StartUnloadCartridge() = 0;                                      /*  7 */              \
    virtual HRESULT WaitForUnloadCartridge(std::int32_t seconds) = 0;                /*  8 */              \
    virtual HRESULT IsUnloadCartridgeAvailable(VARIANT_BOOL* available) = 0;         /*  9 */              \
    virtual HRESULT StartCassetteInventory() = 0;                                    /* 10 */              \
    virtual HRESULT WaitForCassetteInventory(std::int32_t seconds) = 0;              /* 11 */              \
    virtual HRESULT IsCassetteInventoryAvailable(VARIANT_BOOL* available) = 0;       /* 12 */              \
    virtual HRESULT StartDockCassette() = 0;                                         /* 13 */              \
    virtual HRESULT IsDockCassetteAvailable(VARIANT_BOOL* available) = 0;            /* 14 */              \
    virtual HRESULT WaitForDockCassette(std::int32_t seconds) = 0;                   /* 15 */              \
    virtual HRESULT StartUndockCassette() = 0;                                       /* 16 */              \
    virtual HRESULT WaitForUndockCassette(std::int32_t seconds) = 0;                 /* 17 */              \
    virtual HRESULT IsUndockCassetteAvailable(VARIANT_BOOL* available) = 0;          /* 18 */              \
    virtual HRESULT GetNumberOfCassetteSlots(std::int32_t* count) = 0;               /* 19 */              \
    virtual HRESULT GetSlotState(std::int32_t slot, std::int32_t* state) = 0;        /* 20 */              \
    virtual HRESULT GetDockCassetteState(std::int32_t* status, VARIANT_BOOL* available) = 0;     /* 21 */  \
    virtual HRESULT GetUndockCassetteState(std::int32_t* status, VARIANT_BOOL* available) = 0;   /* 22 */  \
    virtual HRESULT IsCassetteInDocker(VARIANT_BOOL* inDocker) = 0;                  /* 23 */              \
    virtual HRESULT GetAutoloaderState(std::int32_t* state) = 0                      /* 24 */

// The methods after the 24th (25 to 30 in the first and second revisions, 26 to 31 in the third).
#define QYR_SAMPLE_MANAGER_TAIL                                                                            \
    virtual HRESULT GetProgressString(std::int32_t details, BSTR* text) = 0;                                \
    virtual HRESULT GetLeaveCartridgeOnStage(VARIANT_BOOL* leave) = 0;                                     \
    virtual HRESULT SetLeaveCartridgeOnStage(VARIANT_BOOL leave) = 0;                                      \
    virtual HRESULT GetStageCartridgeOriginSlot(std::int32_t* slot) = 0;                                   \
    virtual HRESULT GetCassetteSlotDescription(std::int32_t slot, BSTR* text) = 0;                         \
    virtual HRESULT GetLastCassetteLoad(std::int64_t* time) = 0

// The first sample-manager revision.
struct ISampleManager : IUnknown {
    QYR_COM_UUID(ISampleManager, "81C06065-473C-4680-ADC9-0916E5A7F282");
    QYR_SAMPLE_MANAGER_HEAD((VARIANT_BOOL * available));
    QYR_SAMPLE_MANAGER_TAIL;
};
struct ISampleManager2 : IUnknown {
    QYR_COM_UUID(ISampleManager2, "64ADD335-CB51-423E-A8AC-BCD6160FEC90");
    QYR_SAMPLE_MANAGER_HEAD((std::int32_t slot, VARIANT_BOOL * available));
    QYR_SAMPLE_MANAGER_TAIL;
};
struct ISampleManager3 : IUnknown {
    QYR_COM_UUID(ISampleManager3, "31277E7F-DFBC-4AA6-A9A6-DA91F4BBA974");
    QYR_SAMPLE_MANAGER_HEAD((std::int32_t slot, VARIANT_BOOL * available));
    virtual HRESULT GetProgress(std::int32_t* details) = 0;   // 25
    QYR_SAMPLE_MANAGER_TAIL;
};

#undef QYR_SAMPLE_MANAGER_HEAD
#undef QYR_SAMPLE_MANAGER_TAIL

// The sample manager's outgoing events (an IUnknown-derived interface).
struct ISampleManagerEvents : IUnknown {
    QYR_COM_UUID(ISampleManagerEvents, "B309E705-3543-4C6A-BB58-33FB4DA3311E");
    virtual HRESULT OnDockCassetteStateChanged(std::int32_t status, VARIANT_BOOL available) = 0;     // 1
    virtual HRESULT OnUndockCassetteStateChanged(std::int32_t status, VARIANT_BOOL available) = 0;   // 2
    virtual HRESULT OnCassetteInDockerChanged(VARIANT_BOOL inDocker) = 0;                            // 3
    virtual HRESULT OnProgressDetailsChanged(std::int32_t details) = 0;                              // 4
    virtual HRESULT OnProgressChanged(std::int32_t details) = 0;                                     // 5
    virtual HRESULT OnAutoloaderStateChanged(std::int32_t state) = 0;                                // 6
    virtual HRESULT LeaveCartridgeOnStageChanged(VARIANT_BOOL leave) = 0;                            // 7
    virtual HRESULT onLastCassetteLoadChanged(std::int64_t time) = 0;                                // 8
    virtual HRESULT onAsyActionFinished(std::int32_t action, HRESULT result) = 0;                    // 9
};

} // namespace Qyr::Tem::Rask4::Com::RaskAutoLoaderLib

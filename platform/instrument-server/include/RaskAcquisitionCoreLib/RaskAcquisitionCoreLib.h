#pragma once
// The generic insertable detector of the acquisition core library: its name (1) and its insertion
// members (3 to 15; member 2 is not used by the plug-in); its notifications; the generic
// acquisition task and its notifications.

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib {

struct IDetector : IUnknown {
    QYR_COM_UUID(IDetector, "ACF5A3E5-D67C-47E7-B583-6241FF68DB8D");
    virtual HRESULT GetDetectorName(BSTR* name) = 0;                // 1
    virtual HRESULT DetectorReserved2() = 0;                        // 2
    virtual HRESULT GetRetractable(VARIANT_BOOL* retractable) = 0;  // 3
    virtual HRESULT GetInsertionState(LONG* state) = 0;             // 4
    virtual HRESULT Insert() = 0;                                   // 5
    virtual HRESULT BeginInsert() = 0;                              // 6
    virtual HRESULT WaitForInsert() = 0;                            // 7
    virtual HRESULT Retract() = 0;                                  // 8
    virtual HRESULT BeginRetract() = 0;                             // 9
    virtual HRESULT WaitForRetract() = 0;                           // 10
    virtual HRESULT WaitForSettling() = 0;                          // 11
    virtual HRESULT GetAvailable(VARIANT_BOOL* available) = 0;      // 12
    virtual HRESULT GetEnabled(VARIANT_BOOL* enabled) = 0;          // 13
    virtual HRESULT Enable() = 0;                                   // 14
    virtual HRESULT Disable() = 0;                                  // 15
};

// The detector's notifications: two flags and the insertion state. The detector-specific event
// interfaces extend it; nothing advises it on its own.
struct IDetector2Events : IUnknown {
    virtual HRESULT DetectorEvent1(VARIANT_BOOL value) = 0;         // 1
    virtual HRESULT DetectorEvent2(VARIANT_BOOL value) = 0;         // 2
    virtual HRESULT InsertionStateChanged(LONG state) = 0;          // 3
};

// An acquisition task's state: idle, acquiring, stopping.
enum enTaskState : std::int32_t {
    TaskState_Idle = 0,
    TaskState_Active = 1,
    TaskState_Stopping = 2,
};

// The generic acquisition task: state, whether it can start, and its commands.
struct IAcquisitionTask : IUnknown {
    QYR_COM_UUID(IAcquisitionTask, "91C6BB9E-B96F-4767-BC45-9E6D6B7F82AB");
    virtual HRESULT GetState(enTaskState* state) = 0;               // 1
    virtual HRESULT GetIsStartable(VARIANT_BOOL* startable) = 0;    // 2
    virtual HRESULT Start() = 0;                                    // 3
    virtual HRESULT Stop() = 0;                                     // 4
    virtual HRESULT Abort() = 0;                                    // 5
    virtual HRESULT Wait() = 0;                                     // 6
};

// A task's notifications: state changed, a notification without arguments, task failed (the
// HRESULT and a description). The task-specific event interfaces extend it.
struct ITaskEvents : IUnknown {
    virtual HRESULT StateChanged(enTaskState state) = 0;            // 1
    virtual HRESULT Notified() = 0;                                 // 2
    virtual HRESULT TaskFailed(HRESULT hr, BSTR description) = 0;   // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib

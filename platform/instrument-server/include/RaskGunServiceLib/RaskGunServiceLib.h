/*
 * Declares the enumerations and the COM interface for switching the gun's safety monitors and for
 * ramping without flashing. The interface comes after the enumerations because its signatures use
 * them.
 */
#pragma once
// The simulated server's gun-service type library: the enumerations of the gun's state service.

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskGunServiceLib {

enum enSafetyMonitor : std::int32_t { SafetyMonitor_Vacuum = 0, SafetyMonitor_Emission = 1 };
enum enSafetyMonitorStatus : std::int32_t { SafetyMonitorStatus_Disabled = 0, SafetyMonitorStatus_Enabled = 1 };
enum enRampingAlgorithm : std::int32_t { RampingAlgorithm_Normal = 0, RampingAlgorithm_Slow = 1, RampingAlgorithm_Fast = 2 };

} // namespace Qyr::Tem::Rask4::Com::RaskGunServiceLib

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskGunServiceLib {

struct IFieldEmissionGunStateService : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunStateService, "48B5D7B5-14D9-4C66-8AD3-89D4AB2FEA05");
    virtual HRESULT GetSafetyMonitorStatus(enSafetyMonitor monitor, enSafetyMonitorStatus* status) = 0;   // 1
    // Addresses one monitor per call, so changing both vacuum and emission takes two calls.
    virtual HRESULT SetSafetyMonitorStatus(enSafetyMonitor monitor, enSafetyMonitorStatus status) = 0;    // 2
    virtual HRESULT StartRampingNoFlashing(enRampingAlgorithm algorithm, double value) = 0;               // 3
    // Takes no argument to identify a ramp; it is the counterpart of StartRampingNoFlashing,
    // separate from the waits of IFieldEmissionGunState.
    virtual HRESULT WaitForRampingNoFlashingCompleted() = 0;                                              // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskGunServiceLib

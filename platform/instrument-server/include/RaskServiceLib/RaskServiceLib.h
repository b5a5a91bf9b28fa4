#pragma once
// The server's older service library: the thermionic source's service interface and its dispatch
// events. The type library (described to the COM stand-in while the server is installed) holds the
// events interface; its one event, dispatch identifier 1, carries the measured high tension.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask::Com::RASKServiceLib {

// The library's tag (its LIBID), version 1.0.
struct RASKServiceLibrary {
    QYR_COM_UUID(RASKServiceLibrary, "E106F237-30AE-4DF5-B411-1DC2EDD612DD");
};

enum enFilamentControlState : std::int32_t {
    FilamentControlState_Unknown = 0,
    FilamentControlState_Off = 1,
    FilamentControlState_Current = 2,
    FilamentControlState_Power = 3
};

// Answered by the gun object of a thermionic microscope.
struct IThermionicSourceService : IUnknown {
    QYR_COM_UUID(IThermionicSourceService, "6F09CC5D-A349-4555-8032-BD616D72D70C");
    virtual HRESULT SetFilamentPower(double power) = 0;                               // 1
    virtual HRESULT GetFilamentPower(double* power) = 0;                              // 2
    virtual HRESULT GetActualEmissionCurrent(double* current) = 0;                    // 3
    virtual HRESULT GetFilamentControlState(enFilamentControlState* state) = 0;       // 4
    virtual HRESULT SetFilamentControlState(enFilamentControlState state) = 0;        // 5
};

// Dispatch events: 1 MeasuredHighVoltageChanged(double volts).
struct _IThermionicSourceServiceEvents : IDispatch {
    QYR_COM_UUID(_IThermionicSourceServiceEvents, "A27E5ABC-7A64-4945-83CA-4347AD7E7B27");
};
constexpr DISPID DISPID_MeasuredHighVoltageChanged = 1;

} // namespace Qyr::Tem::Rask::Com::RASKServiceLib

#pragma once
// The simulated server's detectors, calibrations, autoloader and vacuum objects:
// bare objects whose methods come with their devices. Identifiers of the two detector interfaces
// are the stand-in's own.

#include <objbase.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskCameraLib {

struct IDetectors : IUnknown {
    QYR_COM_UUID(IDetectors, "9A0B7C32-1D2E-4F60-8B71-2C3D4E5F6A70");
};
struct IDetectors2 : IUnknown {
    QYR_COM_UUID(IDetectors2, "9A0B7C33-1D2E-4F60-8B71-2C3D4E5F6A70");
};
// The camera position factors, one per camera name.
struct ICalibrations : IUnknown {
    QYR_COM_UUID(ICalibrations, "F8CCE15B-5FF2-4E8E-8ABE-EDD0F3DA7B60");
    virtual HRESULT GetPositionFactor(BSTR camera, VARIANT_BOOL* available, double* factor) = 0;   // 1
    virtual HRESULT SetPositionFactor(BSTR camera, double factor) = 0;                             // 2
    virtual HRESULT RemoveAllPositionFactors() = 0;                                                // 3
};
struct IAutoloader2 : IUnknown {
    QYR_COM_UUID(IAutoloader2, "56E26018-0937-43D4-8512-DBCF15BE915C");
};
struct IAutoloader : IUnknown {
    QYR_COM_UUID(IAutoloader, "73334AE3-4188-46A0-B775-719CF86C28AF");
};
struct IVacuum2 : IUnknown {
    QYR_COM_UUID(IVacuum2, "95554AC7-FDD8-46FB-BC9C-3ADCF1C4AB57");
};
struct IVacuum : IUnknown {
    QYR_COM_UUID(IVacuum, "4CB8FC50-BA4C-4A60-BDD4-3E1D8E57D103");
};

} // namespace Qyr::Tem::Rask4::Com::RaskCameraLib

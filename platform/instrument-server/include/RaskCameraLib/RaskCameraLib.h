#pragma once
// The simulated server's detectors and calibrations objects:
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
} // namespace Qyr::Tem::Rask4::Com::RaskCameraLib

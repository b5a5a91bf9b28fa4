#pragma once
// The server's detector root as the core type library declares it: member 1 hands out the second
// acquisition-object list, member 2 the camera list, member 4 the STEM detectors and member 5 the
// X-ray detectors (all IAcquisitionObjectCollection); member 3 is not used.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskCoreLib {

struct IDetectors4 : IUnknown {
    QYR_COM_UUID(IDetectors4, "461D3CEE-C4C9-449E-89C6-EA03A55A03A9");
    virtual HRESULT GetAcquisitionObjects(IUnknown** list) = 0;   // 1
    virtual HRESULT GetCameras(IUnknown** list) = 0;              // 2
    virtual HRESULT Reserved3() = 0;                              // 3
    virtual HRESULT GetStemDetectors(IUnknown** list) = 0;        // 4
    virtual HRESULT GetXrayDetectors(IUnknown** list) = 0;        // 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskCoreLib

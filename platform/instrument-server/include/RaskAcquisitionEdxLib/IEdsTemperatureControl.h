#pragma once
// The older temperature-control interface of the X-ray detector: the highest temperature of its
// segments (1, degrees Celsius) only.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsTemperatureControl : IUnknown {
    QYR_COM_UUID(IEdsTemperatureControl, "A3D57E12-6C90-4F1B-8E24-1B7F9D3C5A61");
    virtual HRESULT GetTemperature(double* temperature) = 0;   // 1
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

#pragma once
// The newer temperature-control interface of the X-ray detector: its state (1, an
// enEdsTemperatureControlState), the highest temperature of its segments (2, degrees Celsius), an
// entry the clients do not use (3), go to the operating temperature (4) and start defrosting (5).
// Both return at once; the temperature moves over the server's clock.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsTemperatureControl2 : IUnknown {
    QYR_COM_UUID(IEdsTemperatureControl2, "C81F4B26-9E35-4A7D-B0C3-5D2A8E6F1B94");
    virtual HRESULT GetState(LONG* state) = 0;                               // 1
    virtual HRESULT GetHighestSegmentTemperature(double* temperature) = 0;   // 2
    virtual HRESULT GetTargetTemperature(double* temperature) = 0;           // 3
    virtual HRESULT GotoOperationalTemperature() = 0;                        // 4
    virtual HRESULT StartDefrosting() = 0;                                   // 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

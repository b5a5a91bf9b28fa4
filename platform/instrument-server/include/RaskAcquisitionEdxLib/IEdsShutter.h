#pragma once
// The X-ray detector's shutter: its state (1, an enEdsShutterState), open (2) and close (3). Open
// and close return at once; the shutter moves over the server's clock.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsShutter : IUnknown {
    QYR_COM_UUID(IEdsShutter, "5E1C7A93-2D48-4B06-8F3A-9C4E6B1D7A20");
    virtual HRESULT GetState(LONG* state) = 0;   // 1
    virtual HRESULT Open() = 0;                  // 2
    virtual HRESULT Close() = 0;                 // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

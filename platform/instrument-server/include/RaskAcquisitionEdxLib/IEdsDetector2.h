#pragma once
// The X-ray detector, second version: the first version's entries, then a new detector context
// (24, the older form, answering the context interfaces of versions 1 and 2), whether the detector
// is connected (25), its shutter (26, IEdsShutter), its temperature control (27) and its segment
// collection (28, IEdsDetectorSegmentCollection).

#include <RaskAcquisitionEdxLib/IEdsDetector.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetector2 : IEdsDetector {
    QYR_COM_UUID(IEdsDetector2, "69BEBA2D-13F2-4BB3-8828-192BB9FF0B13");
    virtual HRESULT CreateContext(IUnknown** context) = 0;             // 24
    virtual HRESULT GetIsConnected(VARIANT_BOOL* connected) = 0;       // 25
    virtual HRESULT GetShutter(IUnknown** shutter) = 0;                // 26
    virtual HRESULT GetTemperatureControl(IUnknown** control) = 0;     // 27
    virtual HRESULT GetSegments(IUnknown** segments) = 0;              // 28
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

#pragma once
// A segment's setting within an X-ray detector's context (the object also answers
// IDetectorSegmentContext for its segment): an entry the plug-in does not use (1), whether the
// segment takes part (2), enable (3) and disable (4).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorSegmentContext : IUnknown {
    QYR_COM_UUID(IEdsDetectorSegmentContext, "F4CBFED4-8A36-44B1-93E4-B229DD10EE3D");
    virtual HRESULT EdsDetectorSegmentContextReserved1() = 0;   // 1
    virtual HRESULT GetIsEnabled(VARIANT_BOOL* enabled) = 0;    // 2
    virtual HRESULT Enable() = 0;                               // 3
    virtual HRESULT Disable() = 0;                              // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

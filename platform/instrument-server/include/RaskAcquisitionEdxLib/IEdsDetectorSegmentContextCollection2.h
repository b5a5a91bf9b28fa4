#pragma once
// A context's segment contexts, newer form (handed out by IEdsDetectorContext3), with the same
// entries at the same places as the older form.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorSegmentContextCollection2 : IUnknown {
    QYR_COM_UUID(IEdsDetectorSegmentContextCollection2, "F530DF91-25A9-445D-A8C9-C617A46D7BC1");
    virtual HRESULT EdsDetectorSegmentContextCollection2Reserved1() = 0;   // 1
    virtual HRESULT GetItem(LONG index, IUnknown** segmentContext) = 0;    // 2
    virtual HRESULT GetCount(LONG* count) = 0;                             // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

#pragma once
// An X-ray detector's segments: an entry the plug-in does not use (1), the segment at an index (2)
// and the number of segments (3, signed).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorSegmentCollection : IUnknown {
    QYR_COM_UUID(IEdsDetectorSegmentCollection, "D94D2881-085B-484C-9D01-7841756AB19C");
    virtual HRESULT EdsDetectorSegmentCollectionReserved1() = 0;   // 1
    virtual HRESULT GetItem(LONG index, IUnknown** segment) = 0;   // 2
    virtual HRESULT GetCount(LONG* count) = 0;                     // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

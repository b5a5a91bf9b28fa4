#pragma once
// A segmented STEM detector's segments: the number of segments (1) and the segment at an index
// (2, an object answering IDetectorSegment).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetectorSegmentCollection : IUnknown {
    QYR_COM_UUID(IStemDetectorSegmentCollection, "8E2B5D17-4A93-4F6C-B071-2D9C6E3A5F18");
    virtual HRESULT GetCount(LONG* count) = 0;                    // 1
    virtual HRESULT GetItem(LONG index, IUnknown** segment) = 0;  // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

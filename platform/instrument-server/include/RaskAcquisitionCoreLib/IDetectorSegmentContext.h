#pragma once
// A segment's settings within a detector context: the segment it refers to (1, an object
// answering IDetectorSegment).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib {

struct IDetectorSegmentContext : IUnknown {
    QYR_COM_UUID(IDetectorSegmentContext, "A83D5E17-6C2F-4B90-9D41-7E3B0C5F2A68");
    virtual HRESULT GetSegment(IUnknown** segment) = 0;   // 1
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib

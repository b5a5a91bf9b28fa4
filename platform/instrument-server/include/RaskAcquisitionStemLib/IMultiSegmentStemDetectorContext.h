#pragma once
// A context of a segmented STEM detector: its segment-context collection (1, an object answering
// IStemDetectorSegmentContextCollection).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IMultiSegmentStemDetectorContext : IUnknown {
    QYR_COM_UUID(IMultiSegmentStemDetectorContext, "F0A86C32-5E19-4B7D-A2D4-9C61E3B8F705");
    virtual HRESULT GetSegmentContexts(IUnknown** contexts) = 0;   // 1
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

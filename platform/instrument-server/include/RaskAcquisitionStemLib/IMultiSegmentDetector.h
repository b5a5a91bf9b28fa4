#pragma once
// The segmented STEM detector (answered by the entries of the STEM list that have segments): a
// new segmented context (1, answering the STEM context interfaces and the segmented context
// interface) and the segment collection (2, IStemDetectorSegmentCollection).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IMultiSegmentDetector : IUnknown {
    QYR_COM_UUID(IMultiSegmentDetector, "5B8E3A41-7C2D-4F19-9E60-3A1D2C4B5E71");
    virtual HRESULT CreateMultiSegmentContext(IUnknown** context) = 0;   // 1
    virtual HRESULT GetSegments(IUnknown** segments) = 0;                // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

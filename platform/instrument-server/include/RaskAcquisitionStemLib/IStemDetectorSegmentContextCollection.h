#pragma once
// A segmented context's segment contexts: the number (1) and the segment context at an index (2,
// an object answering IDetectorSegmentContext and IStemDetectorSegmentContext).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetectorSegmentContextCollection : IUnknown {
    QYR_COM_UUID(IStemDetectorSegmentContextCollection, "3A7F91C4-6D28-4E5B-8C13-F0B2A4D69E57");
    virtual HRESULT GetCount(LONG* count) = 0;                    // 1
    virtual HRESULT GetItem(LONG index, IUnknown** context) = 0;  // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

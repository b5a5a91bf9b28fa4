#pragma once
// A context's segment contexts, older form (handed out by IEdsDetectorContext2): an entry the
// plug-in does not use (1), the segment context at an index (2) and their number (3, signed).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorSegmentContextCollection : IUnknown {
    QYR_COM_UUID(IEdsDetectorSegmentContextCollection, "97FDF02C-C3B8-4688-B19C-81F7322F9EB6");
    virtual HRESULT EdsDetectorSegmentContextCollectionReserved1() = 0;   // 1
    virtual HRESULT GetItem(LONG index, IUnknown** segmentContext) = 0;   // 2
    virtual HRESULT GetCount(LONG* count) = 0;                            // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

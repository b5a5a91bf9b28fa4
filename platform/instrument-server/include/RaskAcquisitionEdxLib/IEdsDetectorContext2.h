#pragma once
// An X-ray detector's context, second version: the first version's entries, then the segment
// contexts (10, IEdsDetectorSegmentContextCollection).

#include <RaskAcquisitionEdxLib/IEdsDetectorContext.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorContext2 : IEdsDetectorContext {
    QYR_COM_UUID(IEdsDetectorContext2, "A251F991-6CC4-4F8B-B8CB-BD597046CDB4");
    virtual HRESULT GetSegmentContexts(IUnknown** segmentContexts) = 0;   // 10
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

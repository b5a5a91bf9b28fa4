#pragma once
// An X-ray detector's context, third version: the first version's entries, an entry the plug-in
// does not use (10), then the segment contexts (11, IEdsDetectorSegmentContextCollection2).

#include <RaskAcquisitionEdxLib/IEdsDetectorContext.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorContext3 : IEdsDetectorContext {
    QYR_COM_UUID(IEdsDetectorContext3, "613DAEB1-AD29-4994-AEE4-61F0B94EE0A9");
    virtual HRESULT EdsDetectorContext3Reserved10() = 0;                       // 10
    virtual HRESULT GetSegmentContextCollection(IUnknown** segmentContexts) = 0;   // 11
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

#pragma once
// An X-ray acquisition: the generic task's entries (1 to 6), its detector contexts (7,
// IEdsDetectorContextCollection), two entries the plug-in does not use (8, 9), and the stop
// criterion (10 read, 11 write; an object answering IRealTimeCriterion or ILiveTimeCriterion, null
// for none).

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdxTask : RaskAcquisitionCoreLib::IAcquisitionTask {
    QYR_COM_UUID(IEdxTask, "0C10674A-4F59-490C-9884-833D625E795C");
    virtual HRESULT GetDetectorContexts(IUnknown** contexts) = 0;   // 7
    virtual HRESULT EdxTaskReserved8() = 0;                         // 8
    virtual HRESULT EdxTaskReserved9() = 0;                         // 9
    virtual HRESULT GetStopCriterion(IUnknown** criterion) = 0;     // 10
    virtual HRESULT SetStopCriterion(IUnknown* criterion) = 0;      // 11
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

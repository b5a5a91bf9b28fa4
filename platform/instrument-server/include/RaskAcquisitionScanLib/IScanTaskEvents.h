#pragma once
// A scan task's events: its task state (1), a notification without content (2), its scan state
// (3) and a failure (4, the code and its description).

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

struct IScanTaskEvents : IUnknown {
    QYR_COM_UUID(IScanTaskEvents, "7B15D8C2-3E94-4A60-B2F7-58C0E9A1D3B6");
    virtual HRESULT TaskStateChanged(RaskAcquisitionCoreLib::enTaskState state) = 0;   // 1
    virtual HRESULT Notified() = 0;                                                     // 2
    virtual HRESULT ScanStateChanged(LONG state) = 0;                                   // 3
    virtual HRESULT TaskFailed(HRESULT hr, BSTR description) = 0;                       // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib

#pragma once
// A scan task's detector contexts: the number (1, signed 32-bit), clear (2), add (3) and remove
// (4) a context (an object answering IScanningDetectorContext).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

struct IScanningDetectorContextCollection : IUnknown {
    QYR_COM_UUID(IScanningDetectorContextCollection, "62E0B4D9-8A17-4F3C-95B2-7C4E1D8A3F06");
    virtual HRESULT GetCount(LONG* count) = 0;       // 1
    virtual HRESULT Clear() = 0;                     // 2
    virtual HRESULT Add(IUnknown* context) = 0;      // 3
    virtual HRESULT Remove(IUnknown* context) = 0;   // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib

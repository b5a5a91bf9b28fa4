#pragma once
// An EDS task's detector contexts: the number (1, signed), clear (2), add (3, a context answering
// IEdsDetectorContext) and remove (4, that context).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorContextCollection : IUnknown {
    QYR_COM_UUID(IEdsDetectorContextCollection, "48FA2A97-3560-4035-A857-72D2AE7E2379");
    virtual HRESULT GetCount(LONG* count) = 0;      // 1
    virtual HRESULT Clear() = 0;                    // 2
    virtual HRESULT Add(IUnknown* context) = 0;     // 3
    virtual HRESULT Remove(IUnknown* context) = 0;  // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

#pragma once
// The acquisition connection's list of acquisition objects (cameras and the screen camera):
// member 1 the number of items, member 2 the item at a 0-based index.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionConnectionLib {

struct IAcquisitionObjectCollection : IUnknown {
    QYR_COM_UUID(IAcquisitionObjectCollection, "8FD770AA-C98D-4F83-9621-DA591605EFE3");
    virtual HRESULT GetCount(LONG* count) = 0;                   // 1
    virtual HRESULT GetItem(LONG index, IUnknown** item) = 0;    // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionConnectionLib

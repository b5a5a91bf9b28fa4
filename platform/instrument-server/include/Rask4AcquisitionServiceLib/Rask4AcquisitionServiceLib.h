#pragma once
// The acquisition object-model service: member 5 hands out the list of reference-image
// acquisition items, whose member 1 gives an item by index and member 2 the number of items.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib {

struct IAcquisitionObjectmodelService : IUnknown {
    QYR_COM_UUID(IAcquisitionObjectmodelService, "A17625EB-22A5-4F2A-B3A6-8B01D1D0A31F");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT GetReferenceImageItems(IUnknown** list) = 0;   // 5
};

// The reference-image item list, used as the service hands it out (its identifier is the
// stand-in's own).
struct IReferenceImageItemList : IUnknown {
    QYR_COM_UUID(IReferenceImageItemList, "3F6A1C22-5B7E-4D89-A1C2-6E0B9D4F7A11");
    virtual HRESULT GetItem(LONG index, IUnknown** item) = 0;   // 1
    virtual HRESULT GetCount(LONG* count) = 0;                  // 2
};

} // namespace Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib

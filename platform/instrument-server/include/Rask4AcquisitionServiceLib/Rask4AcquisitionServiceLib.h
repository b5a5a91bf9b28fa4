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

// A reference-image item's acquisition control: start (1), wait (2), store (3, 0 drops and 1
// keeps the average as the camera's reference) and the output (4, a pipeline output end).
struct IReferenceImageAcquisitionControl : IUnknown {
    QYR_COM_UUID(IReferenceImageAcquisitionControl, "4C3267C8-E824-4531-A526-D611281C10BC");
    virtual HRESULT Start() = 0;                          // 1
    virtual HRESULT Wait() = 0;                           // 2
    virtual HRESULT StoreReferenceImage(LONG store) = 0;  // 3
    virtual HRESULT GetOutput(IUnknown** output) = 0;     // 4
};

// A reference-image item's context: the exposure time (1 read, 2 write, 3 default) and the
// number of images to average (4 read, 5 write, 6 default).
struct IReferenceImageContext : IUnknown {
    QYR_COM_UUID(IReferenceImageContext, "65CD2FF4-C176-498E-B6D4-1F126ECE5DFC");
    virtual HRESULT GetExposureTime(double* seconds) = 0;          // 1
    virtual HRESULT PutExposureTime(double seconds) = 0;           // 2
    virtual HRESULT GetDefaultExposureTime(double* seconds) = 0;   // 3
    virtual HRESULT GetImagesToAverage(LONG* count) = 0;           // 4
    virtual HRESULT PutImagesToAverage(LONG count) = 0;            // 5
    virtual HRESULT GetDefaultImagesToAverage(LONG* count) = 0;    // 6
};

// A reference-image item's target intensity limits: the lowest (1) and highest (2) mean.
struct IReferenceImageTargetLimitIntensity : IUnknown {
    QYR_COM_UUID(IReferenceImageTargetLimitIntensity, "FF7B671B-75C0-4996-92F2-75938DC038AE");
    virtual HRESULT GetMin(LONG* value) = 0;   // 1
    virtual HRESULT GetMax(LONG* value) = 0;   // 2
};

} // namespace Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib

#pragma once
// A detector segment (of a segmented STEM detector or an EDS detector): its name (1).

#include <objbase.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib {

struct IDetectorSegment : IUnknown {
    QYR_COM_UUID(IDetectorSegment, "5F7A2C84-3B9E-4D16-A0C5-8E2F4B6D1A39");
    virtual HRESULT GetName(BSTR* name) = 0;   // 1
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib

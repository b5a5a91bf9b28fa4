#pragma once
// A segment's settings within a STEM context: enabled (1 read, 2 enable, 3 disable) and the sign of
// its signal (4 read, 5 write: 1 positive, -1 negative).

#include <objbase.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetectorSegmentContext : IUnknown {
    QYR_COM_UUID(IStemDetectorSegmentContext, "C5D2E8A9-1B47-4F30-9A6E-7D3C8B2F0E14");
    virtual HRESULT GetEnabled(VARIANT_BOOL* enabled) = 0;   // 1
    virtual HRESULT Enable() = 0;                            // 2
    virtual HRESULT Disable() = 0;                           // 3
    virtual HRESULT GetPolarity(LONG* polarity) = 0;         // 4
    virtual HRESULT SetPolarity(LONG polarity) = 0;          // 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

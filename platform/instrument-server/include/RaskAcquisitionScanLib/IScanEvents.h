#pragma once
// The scan engine's events: a 16-bit value (1) and a new idle pattern (2, the server's pattern
// object, or null).

#include <Velloran/Velloran.h>
#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

struct IScanEvents : IUnknown {
    QYR_COM_UUID(IScanEvents, "B4A7E209-6C31-4D8E-9F52-0E3D7A1C8B95");
    virtual HRESULT ScanEvent1(short value) = 0;                      // 1
    virtual HRESULT PatternChanged(Velloran::IPattern* pattern) = 0;  // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib

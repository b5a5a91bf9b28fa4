#pragma once
// A detector context that a scan takes: the detector it belongs to (1) and its output, a
// pipeline source (2).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

struct IScanningDetectorContext : IUnknown {
    QYR_COM_UUID(IScanningDetectorContext, "B7D40E62-19A3-4C5F-8E27-4F6A1C9D3B80");
    virtual HRESULT GetDetector(IUnknown** detector) = 0;   // 1
    virtual HRESULT GetOutput(IUnknown** output) = 0;       // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib

#pragma once
// An X-ray detector's context, first version: its detector (1), its output (2, an
// IPipelineSource), the bin count (3 read, 4 write), the dispersion (5, 6; eV per channel), the
// shaping time (7, 8; seconds) and the offset (9; eV at the lower edge of channel 0). A value the
// detector does not list is refused.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorContext : IUnknown {
    QYR_COM_UUID(IEdsDetectorContext, "650AE7F3-45F7-4C27-A949-734D3FE1D7CE");
    virtual HRESULT GetDetector(IUnknown** detector) = 0;       // 1
    virtual HRESULT GetOutput(IUnknown** output) = 0;           // 2
    virtual HRESULT GetBinCount(LONG* binCount) = 0;            // 3
    virtual HRESULT SetBinCount(LONG binCount) = 0;             // 4
    virtual HRESULT GetDispersion(double* dispersion) = 0;      // 5
    virtual HRESULT SetDispersion(double dispersion) = 0;       // 6
    virtual HRESULT GetShapingTime(double* shapingTime) = 0;    // 7
    virtual HRESULT SetShapingTime(double shapingTime) = 0;     // 8
    virtual HRESULT GetOffset(double* offset) = 0;              // 9
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

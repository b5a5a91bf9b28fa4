#pragma once
// The STEM detector's notifications: the generic detector's three, then gain changed (4), offset
// changed (5) and a pointer-sized notification (6).

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetectorEvents : RaskAcquisitionCoreLib::IDetector2Events {
    QYR_COM_UUID(IStemDetectorEvents, "8E2B6D17-4A3C-4F58-B90E-1D6C2A7F5B38");
    virtual HRESULT GainChanged(double gain) = 0;          // 4
    virtual HRESULT OffsetChanged(double offset) = 0;      // 5
    virtual HRESULT StemEvent6(LONG_PTR value) = 0;        // 6
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

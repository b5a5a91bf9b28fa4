#pragma once
// The X-ray detector, first version: the generic detector's entries (1 to 15), then the bin
// counts (16), shaping times (17) and dispersions (18) it offers (SAFEARRAYs of VT_I4, VT_R8 and
// VT_R8), the dead-time fraction (19), the input and output count rates (20, 21; per second),
// the current shaping time (22) and a new acquisition task (23, answering IEdxTask).

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

#include <objbase.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetector : RaskAcquisitionCoreLib::IDetector {
    QYR_COM_UUID(IEdsDetector, "F10D2BE1-3FB2-4659-A437-6323819AAD51");
    virtual HRESULT GetBinCounts(SAFEARRAY** binCounts) = 0;         // 16
    virtual HRESULT GetShapingTimes(SAFEARRAY** shapingTimes) = 0;   // 17
    virtual HRESULT GetDispersions(SAFEARRAY** dispersions) = 0;     // 18
    virtual HRESULT GetDeadTimeFraction(double* fraction) = 0;       // 19
    virtual HRESULT GetInputCountRate(LONG* rate) = 0;               // 20
    virtual HRESULT GetOutputCountRate(LONG* rate) = 0;              // 21
    virtual HRESULT GetShapingTime(double* shapingTime) = 0;         // 22
    virtual HRESULT CreateTask(IUnknown** task) = 0;                 // 23
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

#pragma once
// A segment of an X-ray detector (the object also answers IDetectorSegment for its name): an entry
// the plug-in does not use (1), availability (2), identifier (3), temperature (4; degrees
// Celsius), input and output count rates (5, 6; per second) and dead-time fraction (7).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetectorSegment : IUnknown {
    QYR_COM_UUID(IEdsDetectorSegment, "99DB74F3-F126-4E99-B69F-CF2DCF830D8F");
    virtual HRESULT EdsDetectorSegmentReserved1() = 0;             // 1
    virtual HRESULT GetIsAvailable(VARIANT_BOOL* available) = 0;   // 2
    virtual HRESULT GetSegmentId(LONG* id) = 0;                    // 3
    virtual HRESULT GetTemperature(double* temperature) = 0;       // 4
    virtual HRESULT GetInputCountRate(LONG* rate) = 0;             // 5
    virtual HRESULT GetOutputCountRate(LONG* rate) = 0;            // 6
    virtual HRESULT GetDeadTimeFraction(double* fraction) = 0;     // 7
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib

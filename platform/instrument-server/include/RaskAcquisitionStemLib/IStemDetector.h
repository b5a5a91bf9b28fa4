#pragma once
// The server's STEM detector: the generic detector members (1 to 15), then gain (16, 17), offset
// (18, 19), the gain, offset and collection-angle range objects (20 to 22, IRange of the
// energy-filter library), the geometry object (23) and a new detector context (24).

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetector : RaskAcquisitionCoreLib::IDetector {
    QYR_COM_UUID(IStemDetector, "3C4F1A52-8D6E-4B71-A2C9-5E0D7F1B3A64");
    virtual HRESULT GetGain(double* gain) = 0;                          // 16
    virtual HRESULT SetGain(double gain) = 0;                           // 17
    virtual HRESULT GetOffset(double* offset) = 0;                      // 18
    virtual HRESULT SetOffset(double offset) = 0;                       // 19
    virtual HRESULT GetGainRange(IUnknown** range) = 0;                 // 20
    virtual HRESULT GetOffsetRange(IUnknown** range) = 0;               // 21
    virtual HRESULT GetCollectionAngleRange(IUnknown** range) = 0;      // 22
    virtual HRESULT GetGeometry(IUnknown** geometry) = 0;               // 23
    virtual HRESULT CreateContext(IUnknown** context) = 0;              // 24
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

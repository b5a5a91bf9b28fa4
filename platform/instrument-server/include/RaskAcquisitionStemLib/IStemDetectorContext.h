#pragma once
// A STEM detector context: the bit depth of its frames, 8 or 16 (1 read, 2 write).

#include <objbase.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

enum enStemDetectorBitDepth : std::int32_t { StemDetectorBitDepth_8 = 8, StemDetectorBitDepth_16 = 16 };

struct IStemDetectorContext : IUnknown {
    QYR_COM_UUID(IStemDetectorContext, "E42C9B15-7F3A-4D68-A1B0-5C8E2D7F6A93");
    virtual HRESULT GetBitDepth(enStemDetectorBitDepth* bitDepth) = 0;   // 1
    virtual HRESULT SetBitDepth(enStemDetectorBitDepth bitDepth) = 0;    // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib

#pragma once
// A point in the repetition of a scan pattern (class ScanPosition): the pattern repeat cycle
// (1 read, 2 write), the sub-pattern index (3, 4; signed) and the sub-pattern repeat cycle (5, 6).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

inline constexpr CLSID CLSID_ScanPosition = QyrCom::GuidFromLiteral("4D2B8E71-93A5-4C0F-B6E8-1F7A3C5D9B24");

struct IScanPosition : IUnknown {
    QYR_COM_UUID(IScanPosition, "9C61F3A8-2E7D-4B54-8A09-D3E5B7C1F682");
    virtual HRESULT GetPatternRepeatCycle(ULONG* count) = 0;      // 1
    virtual HRESULT SetPatternRepeatCycle(ULONG count) = 0;       // 2
    virtual HRESULT GetSubPatternIndex(LONG* index) = 0;          // 3
    virtual HRESULT SetSubPatternIndex(LONG index) = 0;           // 4
    virtual HRESULT GetSubPatternRepeatCycle(ULONG* count) = 0;   // 5
    virtual HRESULT SetSubPatternRepeatCycle(ULONG count) = 0;    // 6
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib

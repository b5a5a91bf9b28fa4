#pragma once
// The scan engine's members, in their order: availability flag (1), dwell-time range (2, a range
// object), aligned raster sizes (3, an IAlignedRasterSizeList of RaskAcquisitionLib), write and
// read the idle pattern (4, 5; a Velloran pattern or null), scan range (6, a matrix object of six
// values), create a task (7, answering IScanTask).

#include <objbase.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

struct IScan : IUnknown {
    QYR_COM_UUID(IScan, "6FC71C28-0730-4D92-B675-F491E26F48DD");
    virtual HRESULT GetAvailable(VARIANT_BOOL* available) = 0;       // 1
    virtual HRESULT GetDwellTimeRange(IUnknown** range) = 0;         // 2
    virtual HRESULT GetAlignedRasterSizes(IUnknown** sizes) = 0;     // 3
    virtual HRESULT SetIdlePattern(IUnknown* pattern) = 0;           // 4
    virtual HRESULT GetIdlePattern(IUnknown** pattern) = 0;          // 5
    virtual HRESULT GetScanRange(IUnknown** matrix) = 0;             // 6
    virtual HRESULT CreateTask(IUnknown** task) = 0;                 // 7
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib

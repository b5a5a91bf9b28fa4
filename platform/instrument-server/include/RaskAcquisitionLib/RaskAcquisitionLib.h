#pragma once
// The simulated server's acquisition objects: the acquisition-object collection of the acquisition
// connection, the scan engine and the CMOS protector, and the detectors' insertion states. Their
// methods come with their devices.

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionLib {

// The state of an acquisition task.
enum enAcquisitionTaskState : std::int32_t { AcquisitionTaskState_Idle = 0, AcquisitionTaskState_Active = 1, AcquisitionTaskState_Stopping = 2 };

enum enInsertionState : std::int32_t {
    InsertionState_Unknown = 0,
    InsertionState_Inserted = 1,
    InsertionState_Retracted = 2,
    InsertionState_Moving = 3,
    InsertionState_Error = 4,
};

struct IAcquisitionObjects : IUnknown {
    QYR_COM_UUID(IAcquisitionObjects, "9A0B7C31-1D2E-4F60-8B71-2C3D4E5F6A70");
};

// The scan engine's members, in their order: availability flag, dwell-time range, aligned raster
// sizes, write and read the idle pattern, scan range, create a task.
struct IScan : IUnknown {
    QYR_COM_UUID(IScan, "6FC71C28-0730-4D92-B675-F491E26F48DD");
    virtual HRESULT GetAvailable(VARIANT_BOOL* available) = 0;       // 1
    virtual HRESULT GetDwellTimeRange(IUnknown** range) = 0;         // 2
    virtual HRESULT GetAlignedRasterSizes(IUnknown** sizes) = 0;     // 3: IAlignedRasterSizeList
    virtual HRESULT SetIdlePattern(IUnknown* pattern) = 0;           // 4
    virtual HRESULT GetIdlePattern(IUnknown** pattern) = 0;          // 5
    virtual HRESULT GetScanRange(IUnknown** matrix) = 0;             // 6
    virtual HRESULT CreateTask(IUnknown** task) = 0;                 // 7
};

// The scan engine's list of aligned raster sizes: member 2 the size object (ISize2DInt) at an
// index, member 3 the number of items.
struct IAlignedRasterSizeList : IUnknown {
    QYR_COM_UUID(IAlignedRasterSizeList, "E9AB80BF-9508-40A6-BDE4-27FC6CAF67EE");
    virtual HRESULT AlignedRasterSizeListReserved1() = 0;
    virtual HRESULT GetItem(LONG index, IUnknown** size) = 0;   // 2
    virtual HRESULT GetCount(LONG* count) = 0;                  // 3
};

// The CMOS protector's state (0 to 3; 1 lets dose-sensitive acquisitions go ahead).
enum enCmosProtectorState : std::int32_t {
    CmosProtectorState_NotCalibrated = 0,
    CmosProtectorState_Ready = 1,
    CmosProtectorState_Protecting = 2,
    CmosProtectorState_Failure = 3,
};

// The dose protector of the dose-sensitive cameras: member 1 reads its state (0 to 3; 1 lets
// dose-sensitive acquisitions go ahead).
struct ICmosProtector : IUnknown {
    QYR_COM_UUID(ICmosProtector, "1604A112-8154-496D-B6B0-580A19A61A6A");
    virtual HRESULT GetState(LONG* state) = 0;   // 1
};

// The segmented STEM detector (answered by the entries of the STEM list that have segments): a
// new segmented context (1, answering the STEM context interfaces and the segmented context
// interface) and the segment collection (2, RaskAcquisitionStemLib's IStemDetectorSegmentCollection).
struct IMultiSegmentDetector : IUnknown {
    QYR_COM_UUID(IMultiSegmentDetector, "5B8E3A41-7C2D-4F19-9E60-3A1D2C4B5E71");
    virtual HRESULT CreateMultiSegmentContext(IUnknown** context) = 0;   // 1
    virtual HRESULT GetSegments(IUnknown** segments) = 0;                // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionLib

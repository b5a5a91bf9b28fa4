#pragma once
// The simulated server's acquisition objects: the acquisition-object collection of the acquisition
// connection, the scan engine's aligned raster sizes and the CMOS protector, and the detectors'
// insertion states. Their methods come with their devices. (The scan engine is in
// RaskAcquisitionScanLib, the segmented STEM detector in RaskAcquisitionStemLib.)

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

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionLib

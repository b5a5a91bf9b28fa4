#pragma once
// The simulated server's acquisition objects: the acquisition-object collection of the acquisition
// connection, the scan engine and the CMOS protector, and the detectors' insertion states. Their
// methods come with their devices.

#include <objbase.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionLib {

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

struct IScan : IUnknown {
    QYR_COM_UUID(IScan, "6FC71C28-0730-4D92-B675-F491E26F48DD");
};

struct ICmosProtector : IUnknown {
    QYR_COM_UUID(ICmosProtector, "1604A112-8154-496D-B6B0-580A19A61A6A");
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionLib

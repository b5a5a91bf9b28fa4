#pragma once
// The simulated server's detectors and calibrations objects:
// bare objects whose methods come with their devices. Identifiers of the two detector interfaces
// are the stand-in's own.

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskCameraLib {

struct IDetectors : IUnknown {
    QYR_COM_UUID(IDetectors, "9A0B7C32-1D2E-4F60-8B71-2C3D4E5F6A70");
};
struct IDetectors2 : IUnknown {
    QYR_COM_UUID(IDetectors2, "9A0B7C33-1D2E-4F60-8B71-2C3D4E5F6A70");
};
struct ICalibrations : IUnknown {
    QYR_COM_UUID(ICalibrations, "F8CCE15B-5FF2-4E8E-8ABE-EDD0F3DA7B60");
};
} // namespace Qyr::Tem::Rask4::Com::RaskCameraLib

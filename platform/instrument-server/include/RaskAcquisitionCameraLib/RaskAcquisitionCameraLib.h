#pragma once
// The acquisition-camera type library's enumerations that the plug-in converts: dose-fractionation
// types (0 to 3), the states of a recording task (0 to 2), the image file formats (0 to 3) and the
// data formats of stored dose fractions (0 to 2).

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib {

enum enFractionationType : std::int32_t {
    FractionationType_None = 0,
    FractionationType_Frames = 1,
    FractionationType_Dose = 2,
    FractionationType_Time = 3,
};

enum enRecordingTaskState : std::int32_t {
    RecordingTaskState_Idle = 0,
    RecordingTaskState_Running = 1,
    RecordingTaskState_Finished = 2,
};

// A camera temperature control's state (0 to 3).
enum enCameraTemperatureControlState : std::int32_t {
    CameraTemperatureControlState_Off = 0,
    CameraTemperatureControlState_Cooling = 1,
    CameraTemperatureControlState_Stable = 2,
    CameraTemperatureControlState_Failure = 3,
};

enum enImageFileFormat : std::int32_t {
    ImageFileFormat_Mrc = 0,
    ImageFileFormat_Tiff = 1,
    ImageFileFormat_Dm4 = 2,
    ImageFileFormat_MrcStacked = 3,
};

enum enDoseFractionsDataFormat : std::int32_t {
    DoseFractionsDataFormat_Uncorrected = 0,
    DoseFractionsDataFormat_UncorrectedPacked = 1,
    DoseFractionsDataFormat_Corrected = 2,
};

// The camera's location (0 to 3), shutters (0 to 3) and correction modes (0 to 2).
enum enCameraLocation : std::int32_t {};
enum enCameraShutter : std::int32_t {};
enum enCameraCorrectionMode : std::int32_t {};
// Single 0, continuous 1.
enum enCameraAcquisitionMode : std::int32_t {};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib

#pragma once
// Enumerations of the lenses and cameras that the core's conversions carry over from the server:
// lens identifiers, dose-fractionation types and recording-task states (32-bit).

#include <cstdint>

namespace Qyr::Tem::Kelvo {

enum class LensId : std::int32_t {
    C1 = 0, C2 = 1, C3 = 2, Lorentz = 3, MiniCondenser = 4, Objective = 5, Diffraction = 6, Intermediate = 7, P1 = 8, P2 = 9
};
enum class CameraFractionationType : std::int32_t { None = 0, Frames = 1, Dose = 2, Time = 3 };
enum class CameraRecordingTaskState : std::int32_t { Idle = 0, Running = 1, Finished = 2 };

} // namespace Qyr::Tem::Kelvo

#pragma once
// Enumerations of the lenses and cameras that the core's conversions carry over from the server:
// lens identifiers, dose-fractionation types and recording-task states (32-bit).

#include <cstdint>

namespace Qyr::Tem::Kelvo {

enum class LensId : std::int32_t {
    C1 = 0, C2 = 1, C3 = 2, Lorentz = 3, MiniCondenser = 4, Objective = 5, Diffraction = 6, Intermediate = 7, P1 = 8, P2 = 9
};
// 0 to 3 equal the server's kinds: 0 and 1 are kinds the object model does not offer (0 the server's
// unspecified kind, 1 its frame-count kind), 2 the varidistant and 3 the server's default
// fractionation. 4 is the type with no fractionation, which the server never reports.
enum class CameraFractionationType : std::int32_t { Unspecified = 0, Frames = 1, Varidistant = 2, ServerDefault = 3, None = 4 };
enum class CameraRecordingTaskState : std::int32_t { Idle = 0, Running = 1, Finished = 2 };

} // namespace Qyr::Tem::Kelvo

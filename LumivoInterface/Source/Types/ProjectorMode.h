#pragma once
// The projector mode a contrast-mode capability reports: 1 diffraction, 2 imaging, 0 unset.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class ProjectorMode : std::int32_t { Undefined = 0, Diffraction = 1, Imaging = 2 };
} // namespace Qyr::Oskel::Types

#pragma once
// The scale bar and data bar settings of image displays. The values are stored in the
// application settings as integers ("ImageDisplay/<id>/ScaleBarVisibility", ...) and passed on
// unchanged; the displays give them their look.
#include <cstdint>

namespace Qyr::Oskel::Types {

enum class ScaleBarVisibility : std::int32_t { Hidden = 0, Visible = 1 };

// 0 is the default corner; the displays define the others.
enum class ScaleBarAlignment : std::int32_t { Default = 0 };

enum class DataBarVisibility : std::int32_t { Hidden = 0, Visible = 1 };

} // namespace Qyr::Oskel::Types

#pragma once
// The stored display of one image of a feature: the display it is shown in (whose image member
// names the image), the settings of its display-levels operation and its rotation.

#include "Displays/DisplayContexts.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/RotationSettings.h"

#include <optional>

namespace Qyr::Oskel::DataModel {

struct DisplayGroupContext
{
    ImageDisplayContext imageDisplayContext;
    DisplayLevelsSettings levels;
    std::optional<RotationSettings> rotation;
};

} // namespace Qyr::Oskel::DataModel

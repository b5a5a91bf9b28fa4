#pragma once
// What the acquisition window hands the imaging features and their operation groups: the
// callback for a closed detector display, the beam-state and reduced-area overlays for new
// single-frame displays (each may be null) and a mode (1 switches off the decoupling of the DPC
// inputs).
#include "Types/DetectorType.h"

#include <cstdint>
#include <functional>

namespace Qyr::Oskel::Widgets {
class IBeamStateProvider;
class AreaModel;
} // namespace Qyr::Oskel::Widgets

namespace Qyr::Oskel::DataModel {

struct HackWorkflowSettings {
    std::function<void(const Types::DetectorType&)> detectorClosed;
    Widgets::IBeamStateProvider* beamStateOverlay = nullptr;
    Widgets::AreaModel* reducedAreaOverlay = nullptr;
    std::uint32_t mode = 0;
};

} // namespace Qyr::Oskel::DataModel

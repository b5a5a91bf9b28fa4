/*
 * Gives four interface types of the widget and display layers their destructor definitions, all
 * defaulted.
 */
#include "Widgets/Interfaces.h"

namespace Qyr::Oskel {
Widgets::IBeamStateProvider::~IBeamStateProvider() = default;
Widgets::AreaModel::~AreaModel() = default;
Widgets::IOverlayCanvas::~IOverlayCanvas() = default;
Display::ITarget::~ITarget() = default;
} // namespace Qyr::Oskel

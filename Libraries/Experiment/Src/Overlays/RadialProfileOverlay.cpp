#include "Overlays/RadialProfileOverlay.h"

namespace Qyr::Oskel::DataModel {

RadialProfileOverlay::RadialProfileOverlay(RadialProfile& arc) : m_arc(arc) {}

RadialProfileOverlay::~RadialProfileOverlay() = default;

fastsignals::connection RadialProfileOverlay::ConnectCenterOnImageRequestSignal(fastsignals::function<void()> slot)
{
    return m_centerOnImage.connect(std::move(slot));
}

fastsignals::connection RadialProfileOverlay::ConnectCenterOnDiffractionPatternRequestSignal(
    fastsignals::function<void()> slot)
{
    return m_centerOnDiffractionPattern.connect(std::move(slot));
}

void RadialProfileOverlay::CenterOnImage()
{
    m_centerOnImage();
}

void RadialProfileOverlay::CenterOnDiffractionPattern()
{
    m_centerOnDiffractionPattern();
}

void RadialProfileOverlay::SetDiffractionPatternMode(bool on)
{
    m_diffractionPatternMode = on;
}

bool RadialProfileOverlay::GetDiffractionPatternMode() const
{
    return m_diffractionPatternMode;
}

} // namespace Qyr::Oskel::DataModel

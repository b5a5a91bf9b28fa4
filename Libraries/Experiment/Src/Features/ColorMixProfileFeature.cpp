#include "Features/ColorMixProfileFeature.h"

namespace Qyr::Oskel::DataModel {

ColorMixProfileFeature::ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker)
{
}

ColorMixProfileFeature::~ColorMixProfileFeature() = default;

void ColorMixProfileFeature::Connect()
{
    m_connected = true;
}

void ColorMixProfileFeature::Disconnect()
{
    m_connected = false;
}

void ColorMixProfileFeature::Reconnect()
{
    m_connected = true;
    ++m_reconnects;
}

} // namespace Qyr::Oskel::DataModel

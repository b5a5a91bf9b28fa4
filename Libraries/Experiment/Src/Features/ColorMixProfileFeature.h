#pragma once
// The colour-mix profile feature as far as the element-map producers ask of it: it can be
// detached from the element-map outputs while they are rewired and attached again afterwards.
// The spectra features complete it (the profile itself and its displays).

#include "ExperimentExport.h"
#include "Features/Feature.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ColorMixProfileFeature : public Feature
{
public:
    ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~ColorMixProfileFeature() override;

    // Attaches the profile to the element-map outputs again.
    virtual void Connect();
    // Detaches the profile from the element-map outputs.
    void Disconnect() override;
    // Rebuilds the attachment (the outputs were fed anew).
    virtual void Reconnect();

    bool IsConnected() const { return m_connected; }
    // How often the attachment was rebuilt.
    int GetReconnectCount() const { return m_reconnects; }

private:
    bool m_connected = true;
    int m_reconnects = 0;
};

} // namespace Qyr::Oskel::DataModel

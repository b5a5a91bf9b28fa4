#pragma once
// A plot display of a spectrum profile: it carries the presenter of the quantification settings
// the profile was made with, and turns every position marker placed on it into a point of the
// experiment's point-spectra feature.

#include "ExperimentExport.h"

#include "Displays/PlotDisplay.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class PointSpectraFeature;
class PositionMarker;

class EXPERIMENT_EXPORT SpectrumProfileDisplay : public PlotDisplay
{
public:
    // A display restored from its settings context: its saved markers are made before the
    // point-spectra handlers are connected, and it adopts the experiment's existing feature.
    SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                           const PlotDisplaySettingsContext& context, QuantificationSettingsModel* settings);
    // A new display: its first marker always creates a new point-spectra feature.
    SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& label,
                           int priority, bool closable, const std::string& id, QuantificationSettingsModel* settings);
    ~SpectrumProfileDisplay() override;

    // The settings' presenter; empty when the display was made without settings.
    std::shared_ptr<Presenter::QuantificationSettings> GetQuantSettingsPresenter() const
    {
        return m_settingsPresenter;
    }
    // The point-spectra feature the display feeds, or null.
    PointSpectraFeature* GetPointSpectraFeature() const { return m_pointSpectra; }

private:
    void Initialize(bool restored);
    void AdoptRestoredFeature();
    void OnPositionMarkerAdded(PositionMarker* marker);
    void OnPositionMarkerRemoved(PositionMarker* marker);

    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
    PointSpectraFeature* m_pointSpectra = nullptr;
    bool m_restored = false;
    fastsignals::scoped_connection m_addConnection;
    fastsignals::scoped_connection m_removeConnection;
    // Lets go of the feature when the experiment removes it (another display may do so).
    fastsignals::scoped_connection m_featureRemovedConnection;
};

} // namespace Qyr::Oskel::DataModel

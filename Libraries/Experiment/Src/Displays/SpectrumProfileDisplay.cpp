/*
 * Feeds the experiment's point-spectra feature from the position markers of a plot. Initialize
 * connects the marker signals to two handlers that add or remove a point, and both first call
 * AdoptRestoredFeature, so a restored display picks up an existing feature at its first marker
 * event. The feature belongs to the experiment; the display holds a plain pointer and drops it
 * when the feature is removed.
 */
#include "Displays/SpectrumProfileDisplay.h"

#include "Experiment/Experiment.h"
#include "Features/Feature.h"
#include "Features/SpectroscopyFeatures.h"
#include "Overlays/MarkerOverlays.h"
#include "Settings/QuantificationSettingsModel.h"

namespace Qyr::Oskel::DataModel {

namespace SpectrumProfileDisplayDetail {
std::shared_ptr<Presenter::QuantificationSettings> SettingsPresenter(QuantificationSettingsModel* settings)
{
    return settings != nullptr ? settings->Presenter() : nullptr;
}
} // namespace SpectrumProfileDisplayDetail

SpectrumProfileDisplay::SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                               const PlotDisplaySettingsContext& context,
                                               QuantificationSettingsModel* settings)
    : PlotDisplay(parent, worker, context)
    , m_settingsPresenter(SpectrumProfileDisplayDetail::SettingsPresenter(settings))
{
    Initialize(true);
}

SpectrumProfileDisplay::SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                               const std::wstring& label, int priority, bool closable,
                                               const std::string& id, QuantificationSettingsModel* settings)
    : PlotDisplay(parent, worker, MakePlotDisplayContext(label, priority, closable, id))
    , m_settingsPresenter(SpectrumProfileDisplayDetail::SettingsPresenter(settings))
{
    Initialize(false);
}

SpectrumProfileDisplay::~SpectrumProfileDisplay()
{
    // The slots capture this, so they are cut before any member is destroyed.
    m_featureRemovedConnection.disconnect();
    m_addConnection.disconnect();
    m_removeConnection.disconnect();
    m_settingsPresenter.reset();
}

void SpectrumProfileDisplay::Initialize(bool restored)
{
    m_restored = restored;
    m_addConnection = ConnectAddPositionMarkerSignal([this](PositionMarker* const& marker) {
        OnPositionMarkerAdded(marker);
    });
    m_removeConnection = ConnectRemovePositionMarkerSignal([this](PositionMarker* const& marker) {
        OnPositionMarkerRemoved(marker);
    });
    if (Experiment* experiment = GetExperiment()) {
        m_featureRemovedConnection = experiment->ConnectFeatureRemovedSignal([this](Feature& feature) {
            if (m_pointSpectra != nullptr && static_cast<Feature*>(m_pointSpectra) == &feature)
                m_pointSpectra = nullptr;
        });
    }
}

// A restored display stays marked as restored, so after losing its feature it looks for an
// existing one again before a new one is created.
void SpectrumProfileDisplay::AdoptRestoredFeature()
{
    if (m_restored && m_pointSpectra == nullptr)
        m_pointSpectra = RequireExperiment().GetPointSpectra();
}

void SpectrumProfileDisplay::OnPositionMarkerAdded(PositionMarker* marker)
{
    AdoptRestoredFeature();
    if (m_pointSpectra == nullptr)
        m_pointSpectra = RequireExperiment().CreatePointSpectra();
    m_pointSpectra->AddPoint(marker);
}

void SpectrumProfileDisplay::OnPositionMarkerRemoved(PositionMarker* marker)
{
    AdoptRestoredFeature();
    // The feature may already have been removed elsewhere, and then there is no point left to take
    // out.
    if (m_pointSpectra == nullptr)
        return;
    m_pointSpectra->RemovePoint(marker);
    if (m_pointSpectra->IsEmpty()) {
        // The member is cleared before the removal, so the feature-removed handler finds null and
        // no pointer to a destroyed feature stays behind.
        PointSpectraFeature* feature = m_pointSpectra;
        m_pointSpectra = nullptr;
        RequireExperiment().RemovePointSpectra(feature);
    }
}

} // namespace Qyr::Oskel::DataModel

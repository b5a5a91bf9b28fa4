#pragma once
// A plot display of spectra, with the quantification settings it shows.

#include "ExperimentExport.h"

#include "Displays/PlotDisplay.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumDisplay : public PlotDisplay
{
public:
    // The capabilities every spectrum display has besides those its creator gives.
    static const std::set<Types::DisplayCapability> g_spectrumDisplayCapabilities;

    SpectrumDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                    const SpectrumDisplaySettingsContext& context,
                    const std::set<Types::DisplayCapability>& capabilities);
    SpectrumDisplay(ModifiableNode& parent, QuantificationSettingsModel* settings, Threading::BackgroundWorker& worker,
                    const std::wstring& name, int priority, bool closable,
                    const std::set<Types::DisplayCapability>& capabilities);
    ~SpectrumDisplay() override;

    std::shared_ptr<Presenter::PlotDisplay> PlotDisplayPresenter() const { return Presenter(); }
    std::shared_ptr<Presenter::SpectrumDisplay> SpectrumDisplayPresenter() const { return m_spectrumPresenter; }
    std::shared_ptr<Presenter::QuantificationSettings> QuantificationSettingsPresenter() const
    {
        return m_settingsPresenter;
    }

private:
    QuantificationSettingsModel* m_settings;
    std::shared_ptr<Presenter::SpectrumDisplay> m_spectrumPresenter;
    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
};

} // namespace Qyr::Oskel::DataModel

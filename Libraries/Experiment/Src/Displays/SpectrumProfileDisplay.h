#pragma once
// A plot display of a spectrum profile, with its quantification settings.

#include "ExperimentExport.h"

#include "Displays/PlotDisplay.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumProfileDisplay : public PlotDisplay
{
public:
    SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                           const PlotDisplaySettingsContext& context, QuantificationSettingsModel* settings);
    SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name,
                           int priority, bool closable, const std::string& id, QuantificationSettingsModel* settings);
    ~SpectrumProfileDisplay() override;

    std::shared_ptr<Presenter::QuantificationSettings> GetQuantSettingsPresenter() const
    {
        return m_settingsPresenter;
    }

private:
    QuantificationSettingsModel* m_settings;
    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
};

} // namespace Qyr::Oskel::DataModel

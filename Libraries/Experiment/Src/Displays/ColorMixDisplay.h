#pragma once
// An image display that mixes element maps in colour, with the quantification settings it uses.

#include "ExperimentExport.h"

#include "Displays/ImageDisplay.h"
#include "presenters/QuantificationSettings.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ColorMixDisplay : public ImageDisplay
{
public:
    ColorMixDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ColorMixDisplayContext& context);
    ~ColorMixDisplay() override;

    std::shared_ptr<Presenter::QuantificationSettings> GetSettingsPresenter() const { return m_settingsPresenter; }
    QuantificationSettingsModel* GetSettingsModel() const { return m_settings; }

private:
    QuantificationSettingsModel* m_settings;
    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
};

} // namespace Qyr::Oskel::DataModel

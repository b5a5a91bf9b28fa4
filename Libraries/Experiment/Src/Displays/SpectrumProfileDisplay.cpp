#include "Displays/SpectrumProfileDisplay.h"

namespace Qyr::Oskel::DataModel {

SpectrumProfileDisplay::SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                               const PlotDisplaySettingsContext& context,
                                               QuantificationSettingsModel* settings)
    : PlotDisplay(parent, worker, context)
    , m_settings(settings)
    , m_settingsPresenter(std::make_shared<Presenter::QuantificationSettings>())
{
}

SpectrumProfileDisplay::SpectrumProfileDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                               const std::wstring& name, int priority, bool closable,
                                               const std::string& id, QuantificationSettingsModel* settings)
    : SpectrumProfileDisplay(parent, worker, MakePlotDisplayContext(name, priority, closable, id), settings)
{
}

SpectrumProfileDisplay::~SpectrumProfileDisplay() = default;

} // namespace Qyr::Oskel::DataModel

#include "Displays/ColorMixDisplay.h"

namespace Qyr::Oskel::DataModel {

ColorMixDisplay::ColorMixDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                 const ColorMixDisplayContext& context)
    : ImageDisplay(parent, worker, static_cast<const ImageDisplayContext&>(context))
    , m_settings(context.settings)
    , m_settingsPresenter(std::make_shared<Presenter::QuantificationSettings>())
{
}

ColorMixDisplay::~ColorMixDisplay() = default;

} // namespace Qyr::Oskel::DataModel

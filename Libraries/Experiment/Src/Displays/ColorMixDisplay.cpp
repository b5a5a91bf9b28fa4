/*
 * Extends the image display with a settings model and that model's presenter, fetched during
 * construction and held until the display goes. Both constructors leave the picture, overlays and
 * capabilities to the base class; they differ in that the one with separate arguments adds
 * ElementMap to the set first. The settings model itself is not owned.
 */
#include "Displays/ColorMixDisplay.h"

#include "Settings/QuantificationSettingsModel.h"

namespace Qyr::Oskel::DataModel {

ColorMixDisplay::ColorMixDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                 const ColorMixDisplayContext& context)
    : ImageDisplay(parent, worker, static_cast<const ImageDisplayContext&>(context)),
      m_settings(context.settings),
      m_settingsPresenter(PresenterOf(context.settings))
{
}

ColorMixDisplay::ColorMixDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                                 const std::wstring& label, Image* image, int priority, bool closable, bool vibrant,
                                 Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                                 Types::DataBarVisibility dataBar,
                                 const std::set<Types::DisplayCapability>& capabilities, const DisplayView& panZoom,
                                 QuantificationSettingsModel* settings,
                                 const std::vector<Types::Annotation>& annotations)
    : ImageDisplay(parent, worker, id, label, image, priority, closable, vibrant, scaleBar, alignment, dataBar,
                   WithElementMap(capabilities), panZoom, annotations),
      m_settings(settings),
      m_settingsPresenter(PresenterOf(settings))
{
}

// The share in the presenter is given up before the base display is torn down.
ColorMixDisplay::~ColorMixDisplay()
{
    m_settingsPresenter.reset();
}

// Accepts null, so a display without settings simply holds an empty presenter.
std::shared_ptr<Presenter::QuantificationSettings> ColorMixDisplay::PresenterOf(QuantificationSettingsModel* settings)
{
    return settings ? settings->Presenter() : nullptr;
}

// Static because it runs while the base class's arguments are prepared, before the object exists.
// It works on its own copy: an empty set becomes {ElementMap}, a set that already has it stays the
// same, and the caller's set is untouched.
std::set<Types::DisplayCapability> ColorMixDisplay::WithElementMap(std::set<Types::DisplayCapability> capabilities)
{
    capabilities.insert(Types::DisplayCapability::ElementMap);
    return capabilities;
}

} // namespace Qyr::Oskel::DataModel

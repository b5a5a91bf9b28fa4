#pragma once
// An image display that shows the colour mix of the element maps of a spectrum image. The mixed
// picture comes from a mixing operation upstream; the display adds the presenter of the
// quantification settings behind the element colours, which the view shows beside the picture.

#include "ExperimentExport.h"

#include "Displays/ImageDisplay.h"
#include "presenters/QuantificationSettings.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ColorMixDisplay : public ImageDisplay
{
public:
    // Keeps the context's capabilities as they are.
    ColorMixDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ColorMixDisplayContext& context);
    // Always has ElementMap, besides the given capabilities; the view is disabled while the
    // experiment is busy (as for the image display's explicit constructor).
    ColorMixDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                    const std::wstring& label, Image* image, int priority, bool closable, bool vibrant,
                    Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                    Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                    const DisplayView& panZoom, QuantificationSettingsModel* settings,
                    const std::vector<Types::Annotation>& annotations);
    ~ColorMixDisplay() override;

    // The presenter of the settings model the display was made with; empty without one. Taken once.
    std::shared_ptr<Presenter::QuantificationSettings> GetSettingsPresenter() const { return m_settingsPresenter; }
    QuantificationSettingsModel* GetSettingsModel() const { return m_settings; }

private:
    static std::shared_ptr<Presenter::QuantificationSettings> PresenterOf(QuantificationSettingsModel* settings);
    static std::set<Types::DisplayCapability> WithElementMap(std::set<Types::DisplayCapability> capabilities);

    QuantificationSettingsModel* m_settings;
    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// A display of one image. Its presenter goes to the document window; the display subsystem gives
// it overlays, levels and the rest.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Presenter/DisplayPresenters.h"

#include "Types/ComplexRenderingMode.h"
#include "Types/CropMode.h"

#include <fastsignals/signal.h>

#include <memory>
#include <optional>

namespace Qyr::Oskel::Presenter {
class IPlotPresenter;
}

namespace Qyr::Oskel::Widgets {
class IBeamStateProvider;
class AreaModel;
} // namespace Qyr::Oskel::Widgets

namespace Qyr::Oskel::DataModel {

class DisplayGroup;
struct DisplayGroupSettings;
class ITextureOutput;
class IImageOutput;

class EXPERIMENT_EXPORT ImageDisplay : public Display
{
public:
    ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ImageDisplayContext& context);
    ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                 const std::wstring& name, Image* image, int priority, bool closable, bool flag,
                 Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                 Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                 const DisplayView& view, const std::vector<Types::Annotation>& annotations);
    ~ImageDisplay() override;

    std::shared_ptr<Presenter::ImageDisplay> Presenter() const { return m_presenter; }
    Image* GetImage() const { return m_context.image; }
    const ImageDisplayContext& GetContext() const { return m_context; }

    // The rendered texture chain the display shows.
    void Connect(ITextureOutput& output);
    ITextureOutput* GetTextureOutput() const { return GetConnectedOutput() ? m_texture : nullptr; }
    // The raw image source behind the texture, kept for export and data access.
    void ConnectRaw(IImageOutput& output);
    IImageOutput* GetRawOutput() const { return m_raw; }
    // The histogram scope shown beside the image.
    void ConnectScope(std::shared_ptr<Presenter::IPlotPresenter> scope);
    std::shared_ptr<Presenter::IPlotPresenter> GetScope() const { return m_scope; }

    // The beam-state and reduced-area overlays shown over the image (not owned), passed on to
    // the view.
    void SetBeamStateOverlay(Widgets::IBeamStateProvider* provider);
    void SetReducedAreaOverlay(Widgets::AreaModel* area);
    Widgets::IBeamStateProvider* GetBeamStateOverlay() const { return m_beamState; }
    Widgets::AreaModel* GetReducedAreaOverlay() const { return m_reducedArea; }
    // The display group that feeds the display (not owned; null when none).
    void SetDisplayGroup(DisplayGroup* group) { m_group = group; }
    DisplayGroup* GetDisplayGroup() const { return m_group; }
    // The group's settings; empty without a group.
    std::optional<DisplayGroupSettings> GetDisplayGroupSettings() const;

    // The rotation and crop mode of the auxiliary display (the overview beside the image).
    void RotateAuxiliaryDisplay(const double& rotation);
    void SetCropModeForAuxiliaryDisplay(const double& rotation, Types::CropMode mode);
    double GetAuxiliaryRotation() const { return m_auxiliaryRotation; }
    Types::CropMode GetAuxiliaryCropMode() const { return m_auxiliaryCropMode; }

    // Stores the mode and signals it.
    void NotifyComplexRenderingModeChanged(Types::ComplexRenderingMode mode);
    Types::ComplexRenderingMode GetComplexRenderingMode() const { return m_complexMode; }
    fastsignals::connection ConnectComplexRenderingModeChanged(fastsignals::function<void(Types::ComplexRenderingMode)> slot);

private:
    ImageDisplayContext m_context;
    std::shared_ptr<Presenter::ImageDisplay> m_presenter;
    ITextureOutput* m_texture = nullptr;
    IImageOutput* m_raw = nullptr;
    std::shared_ptr<Presenter::IPlotPresenter> m_scope;
    DisplayGroup* m_group = nullptr;
    Widgets::IBeamStateProvider* m_beamState = nullptr;
    Widgets::AreaModel* m_reducedArea = nullptr;
    double m_auxiliaryRotation = 0.0;
    Types::CropMode m_auxiliaryCropMode{};
    Types::ComplexRenderingMode m_complexMode{};
    fastsignals::signal<void(Types::ComplexRenderingMode)> m_complexModeChanged;
};

} // namespace Qyr::Oskel::DataModel

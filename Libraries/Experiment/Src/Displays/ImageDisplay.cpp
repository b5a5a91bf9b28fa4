#include "Displays/ImageDisplay.h"

#include "Operations/DisplayGroup.h"
#include "Operations/TypedOutputs.h"

namespace Qyr::Oskel::DataModel {

ImageDisplay::ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                           const ImageDisplayContext& context)
    : Display(parent, worker, context.id, context.name, context.priority, context.closable, context.capabilities)
    , m_context(context)
    , m_presenter(std::make_shared<Presenter::ImageDisplay>())
{
    m_context.id = Id();
}

ImageDisplay::ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                           const std::wstring& name, Image* image, int priority, bool closable, bool flag,
                           Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                           Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                           const DisplayView& view, const std::vector<Types::Annotation>& annotations)
    : ImageDisplay(parent, worker,
                   ImageDisplayContext{id, name, image, 0, priority, closable, flag, scaleBar, alignment, dataBar,
                                       capabilities, view, annotations})
{
}

ImageDisplay::~ImageDisplay() = default;

void ImageDisplay::Connect(ITextureOutput& output)
{
    Display::Connect(output);
    m_texture = &output;
}

void ImageDisplay::SetBeamStateOverlay(Widgets::IBeamStateProvider* provider)
{
    m_beamState = provider;
    m_presenter->GetViewSource().SetBeamStateOverlay(provider);
}

void ImageDisplay::SetReducedAreaOverlay(Widgets::AreaModel* area)
{
    m_reducedArea = area;
    m_presenter->GetViewSource().SetReducedAreaOverlay(area);
}

void ImageDisplay::ConnectRaw(IImageOutput& output)
{
    m_raw = &output;
}

void ImageDisplay::ConnectScope(std::shared_ptr<Presenter::IPlotPresenter> scope)
{
    m_scope = std::move(scope);
}

std::optional<DisplayGroupSettings> ImageDisplay::GetDisplayGroupSettings() const
{
    if (!m_group)
        return std::nullopt;
    return m_group->GetDisplayGroupSettings();
}

void ImageDisplay::RotateAuxiliaryDisplay(const double& rotation)
{
    m_auxiliaryRotation = rotation;
}

void ImageDisplay::SetCropModeForAuxiliaryDisplay(const double& rotation, Types::CropMode mode)
{
    m_auxiliaryRotation = rotation;
    m_auxiliaryCropMode = mode;
}

void ImageDisplay::NotifyComplexRenderingModeChanged(Types::ComplexRenderingMode mode)
{
    m_complexMode = mode;
    m_complexModeChanged(mode);
}

fastsignals::connection ImageDisplay::ConnectComplexRenderingModeChanged(
    fastsignals::function<void(Types::ComplexRenderingMode)> slot)
{
    return m_complexModeChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel

/*
 * Shows an image in a view and turns the view's commands into overlays, settings and new features
 * of the experiment. Two inputs feed it: a texture output supplies what is drawn, while a raw
 * image output serves export, the auxiliary FFT view and the commands that compute from pixels.
 * Overlays are owned by the display base; the methods here pair each with the view call that suits
 * its kind. Commands build a feature, hand it to the experiment's feature network and announce it
 * there. Calls that come from the view update the model, and mostly do not echo back.
 */
#include "Displays/ImageDisplay.h"

#include "Annotations/Annotation.h"
#include "Displays/AuxiliaryFftView.h"
#include "Features/ColorMixProfileFeature.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ImageFilteringFeature.h"
#include "Features/InverseFftFeature.h"
#include "Features/ProfileFeatures.h"
#include "Features/SpectroscopyFeatures.h"
#include "Logic/ILogicModel.h"
#include "Operations/FFTOperation.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Export/Raw.h"
#include "Overlays/LabelOverlay.h"
#include "Overlays/LineProfileOverlay.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Settings/MultiImageModel.h"
#include "Strings/StringConversion.h"
#include "Diagnostics/Exception.h"
#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Image/Image.h"
#include "Operations/DisplayGroup.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/RotationOperation.h"
#include "Operations/TypedOutputs.h"

#include "Diagnostics/Logger.h"

#include <boost/log/sources/record_ostream.hpp>
#include "Threading/BackgroundWorker.h"
#include "Types/Shape.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ImageDisplayDetail {

// The last component is opacity, so both colours are opaque. The band-pass overlay further down
// uses the same blue with an opacity of 64.
constexpr Imaging::rgba_type<unsigned char> g_cropColor{0, 148, 255, 255};
constexpr Imaging::rgba_type<unsigned char> g_areaColor{255, 255, 0, 255};

bool SamePanZoom(const DisplayView& a, const DisplayView& b)
{
    // NaN never equals anything, so a NaN component always counts as a change.
    for (std::size_t i = 0; i < 3; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace ImageDisplayDetail

// Builds the display from a stored record. The base gets priority 0 and not closable as
// placeholders; the setters in the body then apply the record's values, and SetId settles the id
// against the layout. Unlike the constructor below, this one enables the view at once, whether or
// not the experiment is busy.
ImageDisplay::ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                           const ImageDisplayContext& context)
    : Display(parent, worker, context.id, context.label, 0, false, context.capabilities),
      Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>(std::make_shared<Presenter::ImageDisplay>()),
      m_image(context.image),
      m_vibrant(context.vibrant),
      m_input(std::make_unique<SingleInput<ImageDisplay, ITextureOutput>>(*this)),
      m_interpolationMode(context.interpolationMode),
      m_scaleBarVisibility(context.scaleBarVisibility),
      m_scaleBarAlignment(context.scaleBarAlignment),
      m_dataBarVisibility(context.dataBarVisibility),
      m_complexRenderingMode(context.complexRenderingMode),
      m_panZoom(context.panZoom)
{
    // The model is attached before anything is sent to the view, so the presenter has its model
    // when the first settings arrive.
    m_attachment = Threading::ModelSource<Model::IImageDisplay>::Attach(worker, *this);
    SetId(context.id);
    SetLabel(context.label);
    SetPriority(context.priority);
    SetClosable(context.closable);
    Initialize(context.annotations);
    View().SetEnabled(true);
}

// Takes the fields one by one. Interpolation starts as linear and no complex rendering mode is
// set. Whether the view is enabled follows the experiment's busy state rather than being set here.
ImageDisplay::ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                           const std::wstring& label, Image* image, int priority, bool closable, bool vibrant,
                           Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                           Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                           const DisplayView& panZoom, const std::vector<Types::Annotation>& annotations)
    : Display(parent, worker, id, label, 0, false, capabilities),
      Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>(std::make_shared<Presenter::ImageDisplay>()),
      m_image(image),
      m_vibrant(vibrant),
      m_input(std::make_unique<SingleInput<ImageDisplay, ITextureOutput>>(*this)),
      m_interpolationMode(Types::InterpolationMode::Linear),
      m_scaleBarVisibility(scaleBar),
      m_scaleBarAlignment(alignment),
      m_dataBarVisibility(dataBar),
      m_panZoom(panZoom)
{
    m_attachment = Threading::ModelSource<Model::IImageDisplay>::Attach(worker, *this);
    SetId(id);
    SetLabel(label);
    SetPriority(priority);
    SetClosable(closable);
    Initialize(annotations);
    if (Experiment* experiment = GetExperiment()) {
        // The view is disabled while the experiment is busy. The first report of not busy enables
        // it and ends the connection from inside its own slot, so later busy periods no longer
        // touch this view. A display that is not below an experiment gets no connection.
        m_busyConnection = experiment->ConnectBusy([this](const bool& busy) {
            View().SetEnabled(!busy);
            if (!busy)
                m_busyConnection.disconnect();
        });
    }
}

// The view and the model link go first, so no command from the view can reach a half-destroyed
// display. The busy slot captures this and is cut next. The objects built on the outputs are then
// dropped before the input itself. The overlays are still there at this point; the base destructor
// removes them.
ImageDisplay::~ImageDisplay()
{
    View().Detach();
    Threading::ModelSource<Model::IImageDisplay>::Detach(m_attachment);
    m_busyConnection.disconnect();
    m_displayRoot.reset();
    m_raw.reset();
    m_auxiliary.reset();
    m_input.reset();
}

// Sends the starting state to the view, so the members must hold their values before it is called.
// It speaks to the view directly because setters such as SetVibrant return early when the value
// equals the member, which is the case here.
void ImageDisplay::Initialize(const std::vector<Types::Annotation>& annotations)
{
    // The image may be null or still have no frame; the view then gets no size from here.
    if (m_image && m_image->GetFrameCount() > 0)
        View().SetImageSize(m_image->GetImageSize());
    View().SetPanZoom(m_panZoom);
    // Annotations are recreated in record order and none is selected. Each needs the owning
    // experiment to make its model, so a display below another kind of node must be given an empty
    // list.
    for (const auto& annotation : annotations)
        CreateAnnotation(annotation, false);
    View().SetVibrant(m_vibrant);
    View().SetScaleBarAlignment(m_scaleBarAlignment);
    View().SetScaleBarVisibility(m_scaleBarVisibility);
    View().SetDataBarVisibility(m_dataBarVisibility);
    View().SetInterpolationMode(m_interpolationMode);
}

// Sources.

void ImageDisplay::Connect(ITextureOutput& output)
{
    // A second texture output is refused rather than swapped in, and the check comes before any
    // change. To switch outputs, call Disconnect first. The base's Connect differs: it leaves the
    // old output by itself.
    m_input->ThrowIfConnected();
    m_input->Connect(output);
    m_displayRoot = output.GetDisplayRoot();
    View().SetDisplayRoot(m_displayRoot);
}

// May be called again with another output; the objects made for the earlier one are then replaced.
void ImageDisplay::ConnectRaw(IImageOutput& output)
{
    // Remembered for complex images too: the feature commands need just this pointer, while export
    // and the auxiliary view stay off for such a display.
    m_rawOutput = &output;
    if (HasCapability(Types::DisplayCapability::ComplexImage))
        return;
    // The old object is reset before the new one is made. A plain assignment would build the new
    // one first, and for a moment both would exist.
    m_auxiliary.reset();
    m_auxiliary = std::make_unique<AuxiliaryFftView>(RequireExperiment(), output, GetBackgroundWorker());
    m_raw.reset();
    m_raw = std::make_unique<Raw>(output);
    AddCapability(Types::DisplayCapability::RawData);
}

void ImageDisplay::ConnectScope(std::shared_ptr<Presenter::IPlotPresenter> scope)
{
    // The copy must be taken before the next line, which moves the pointer away.
    m_scope = scope;
    View().SetScope(std::move(scope));
}

// Lets go of the texture side: the view loses its root and scope before the input is left. The raw
// output, its exporter and the auxiliary view are kept. Without a connected texture output nothing
// happens at all, so a scope set on its own stays.
void ImageDisplay::Disconnect()
{
    if (!m_input->IsConnected())
        return;
    m_displayRoot.reset();
    View().SetDisplayRoot(nullptr);
    m_scope.reset();
    View().SetScope(nullptr);
    m_input->Disconnect();
}

// Counts the texture input alone; a connected raw output makes no difference.
std::uint64_t ImageDisplay::GetInputOperationCount() const
{
    return m_input->IsConnected() ? 1 : 0;
}

ITextureOutput* ImageDisplay::GetTextureOutput() const
{
    return m_input->IsConnected() ? &m_input->GetSource() : nullptr;
}

// The new map replaces the old one as a whole, so a step missing from it is no longer shown.
void ImageDisplay::UpdateProgress(const std::map<Types::ProcessingStep, double>& progress)
{
    // A caller may pass the display's own map to send the progress to the view again; the address
    // test then skips the pointless self-assignment.
    if (&progress != &m_progress)
        m_progress = progress;
    View().SetProgress(m_progress);
}

// Overlays.

void ImageDisplay::AddOverlay(std::unique_ptr<Overlay> overlay, bool select)
{
    if (!overlay)
        throw std::invalid_argument("ImageDisplay::AddOverlay: no overlay");
    // The presenter is fetched while the pointer still holds the overlay, since the last line
    // moves it into the base. An overlay without a presenter is kept in the list but not shown.
    if (auto presenter = overlay->GetPresenter())
        View().AddOverlay(presenter, select);
    Display::AddOverlay(std::move(overlay));
}

// The view lets go of the presenter first, while the overlay is still held by the display;
// afterwards the base takes it out of the list.
void ImageDisplay::RemoveOverlay(Overlay& overlay)
{
    if (auto presenter = overlay.GetPresenter())
        View().RemoveOverlay(presenter);
    Display::RemoveOverlay(overlay);
}

// CreateOverlay stores the overlay and fires overlay-added before the view is told, so listeners
// run before the annotation is shown. They must not expect the view to know it yet.
void ImageDisplay::CreateAnnotation(const Types::Annotation& annotation, bool select)
{
    auto model = RequireExperiment().CreateAnnotationModel(annotation);
    auto* overlay = CreateOverlay<AnnotationOverlay>(model);
    View().AddOverlay(overlay->GetAnnotationPresenter(), select);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::CreateAnnotation");
}

AnnotationOverlay* ImageDisplay::CreateFeatureAnnotation(const Types::Annotation& annotation, bool markModified)
{
    auto model = RequireExperiment().CreateAnnotationModel(annotation);
    // Set before the overlay is made, so the listeners of overlay-added already see an internal
    // annotation.
    model->SetAnnotationType(Annotation::Type::Internal);
    auto* overlay = CreateOverlay<AnnotationOverlay>(model);
    View().AddOverlay(overlay->GetAnnotationPresenter(), false);
    if (markModified)
        SetModified("Qyr::Oskel::DataModel::ImageDisplay::CreateFeatureAnnotation");
    return overlay;
}

AnnotationOverlay* ImageDisplay::CreateCropAnnotation(const Types::Annotation& annotation, bool markModified)
{
    auto model = RequireExperiment().CreateAnnotationModel(annotation);
    model->SetAnnotationType(Annotation::Type::Internal);
    auto* overlay = CreateOverlay<AnnotationOverlay>(model);
    // An annotation that already has a role, such as one restored with its data, keeps its role
    // and its colour. The crop defaults are for new ones.
    if (!overlay->GetRole()) {
        overlay->SetRole(polymorphic_value<Types::OverlayRoleBase>(
            Types::Overlay::CropRole(3, ImageDisplayDetail::g_cropColor)));
        overlay->SetColor(ImageDisplayDetail::g_cropColor);
    }
    View().AddCropOverlay(overlay->GetAnnotationPresenter(), false);
    if (markModified)
        SetModified("Qyr::Oskel::DataModel::ImageDisplay::CreateCropAnnotation");
    return overlay;
}

// Compares addresses, so an annotation with equal content but another identity is not found.
// Returns null when no overlay here shows it.
AnnotationOverlay* ImageDisplay::FindAnnotationOverlay(const Annotation* annotation) const
{
    for (const auto& overlay : GetOverlays())
        if (auto* shown = dynamic_cast<AnnotationOverlay*>(overlay.get()); shown && shown->GetAnnotationModel() == annotation)
            return shown;
    return nullptr;
}

// Shows an integration area that already exists as an annotation. The annotation must be held by a
// shared pointer, because the overlay shares ownership through shared_from_this. A rectangle gets
// its own overlay class and any other polygon a plain annotation overlay; other shapes, or none,
// throw.
AnnotationOverlay* ImageDisplay::AddIntegrationShapeOverlay(Annotation& annotation, bool notify)
{
    const bool managed = RequireExperiment().GetIntegrationOverlayManager().Add(annotation);
    // The manager's answer alone is not enough: when it returns true but this display has no
    // overlay for the annotation, the code goes on and makes one.
    if (managed) {
        if (AnnotationOverlay* existing = FindAnnotationOverlay(&annotation)) {
            // For an overlay already here, notify decides whether the view hears anything. For a
            // new one the view is told in any case and notify is passed along.
            if (notify)
                View().ShowIntegrationOverlay(existing->GetAnnotationPresenter(), false);
            return existing;
        }
    }
    // The yellow area look is a default for annotations without a role; one that brings a role
    // keeps its colour.
    if (!annotation.m_role.Get()) {
        annotation.m_role.Set(IntegrationRectangleOverlay::AreaRole());
        annotation.SetColor(ImageDisplayDetail::g_areaColor);
    }
    const polymorphic_value<Types::Shape> shape = annotation.GetGeometry();
    std::shared_ptr<Annotation> shared = annotation.shared_from_this();
    AnnotationOverlay* overlay = nullptr;
    if (shape && dynamic_cast<const Types::RectangleShape*>(&*shape)) {
        overlay = CreateOverlay<IntegrationRectangleOverlay>(shared);
        View().AddIntegrationRectangleOverlay(overlay->GetAnnotationPresenter(), notify);
    } else if (shape && dynamic_cast<const Types::PolygonShape*>(&*shape)) {
        overlay = CreateOverlay<AnnotationOverlay>(shared);
        View().AddIntegrationPolygonOverlay(overlay->GetAnnotationPresenter(), notify);
    } else {
        throw std::runtime_error("Unsupported shape type for integration area.");
    }
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::AddIntegrationShapeOverlay");
    return overlay;
}

// Shows an integration area that comes from the view as a presenter. A presenter with a model
// already belongs to an overlay, which must be in this display: it is returned, or an error is
// thrown. Without a model, an overlay is made according to the shape.
AnnotationOverlay* ImageDisplay::AddIntegrationShapeOverlay(std::shared_ptr<Presenter::Annotation> presenter)
{
    if (!presenter)
        throw std::invalid_argument("ImageDisplay::AddIntegrationShapeOverlay: no presenter");
    if (Qyr::Oskel::Model::IOverlay* model = presenter->GetModel()) {
        for (const auto& overlay : GetOverlays())
            if (auto* shown = dynamic_cast<AnnotationOverlay*>(overlay.get());
                shown && static_cast<Qyr::Oskel::Model::IOverlay*>(static_cast<Qyr::Oskel::Model::IAnnotation*>(shown)) == model)
                return shown;
        QYR_THROW(Exception::Error("ImageDisplay : integration overlay not found."));
    }
    // The shape comes from the annotation behind the presenter's data presenter: an overlay over the
    // presenter finds (or makes) that annotation. It is let go before the kept overlay is made.
    polymorphic_value<Types::Shape> shape;
    {
        AnnotationOverlay probe(RequireExperiment(), GetBackgroundWorker(), presenter);
        shape = probe.GetShape();
    }
    AnnotationOverlay* overlay = nullptr;
    if (shape && dynamic_cast<const Types::RectangleShape*>(&*shape))
        overlay = CreateOverlay<IntegrationRectangleOverlay>(presenter);
    else if (shape && dynamic_cast<const Types::PolygonShape*>(&*shape))
        overlay = CreateOverlay<AnnotationOverlay>(presenter);
    else
        throw std::runtime_error("Unsupported shape type.");
    View().ShowIntegrationOverlay(presenter, false);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::AddIntegrationShapeOverlay");
    return overlay;
}

LineProfileOverlay* ImageDisplay::AddLineProfileOverlay(LineProfile& line, bool select)
{
    auto* overlay = CreateOverlay<LineProfileOverlay>(line);
    View().AddLineProfileOverlay(overlay->Presenter(), select);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::AddLineProfileOverlay");
    return overlay;
}

RadialProfileOverlay* ImageDisplay::AddRadialProfileOverlay(RadialProfile& arc, bool select)
{
    auto* overlay = CreateOverlay<RadialProfileOverlay>(arc);
    View().AddRadialProfileOverlay(overlay->Presenter(), select);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::AddRadialProfileOverlay");
    return overlay;
}

// Makes one label for all image contexts. It is filled from the contexts as they are now, then
// connected to the models for later changes, and handed to the view last, so the view starts with
// a complete label.
LabelOverlay* ImageDisplay::CreateLabel(MultiImageModel& multiImage, PeriodicTableModel& periodicTable,
                                        EdsElementSettingsModel& eds, EelsElementSettingsModel* eels,
                                        TrivaneSettingsModel& trivane, bool visible)
{
    Types::Label label;
    label.SetVisible(visible);
    for (const auto& [id, context] : multiImage.GetImageContexts())
        label.SetElement(context.name, context.type, context.color, context.selected);
    auto* overlay = CreateOverlay<LabelOverlay>(label);
    overlay->ConnectToMultiImageAreaModel(multiImage);
    overlay->ConnectToElementSettingsModel(periodicTable, eds, eels);
    overlay->ConnectToTrivaneSettingsModel(trivane);
    View().AddLabelOverlay(overlay->GetLabelPresenter());
    return overlay;
}

// Makes a label for a single element. It follows the multi-image model for that element and,
// unlike the overload above, is not connected to the element settings or the trivane settings.
LabelOverlay* ImageDisplay::CreateLabel(MultiImageModel& multiImage, const std::string& element,
                                        Types::ElementalMapType type, const Imaging::rgb_type<unsigned char>& color,
                                        bool visible)
{
    auto* overlay = CreateOverlay<LabelOverlay>(Types::Label(element, type, color, true, visible));
    overlay->ConnectToMultiImageAreaModelForSpecificElement(multiImage, element);
    View().AddLabelOverlay(overlay->GetLabelPresenter());
    return overlay;
}

// Connects the first label overlay in list order and stops there; further labels are left as they
// are. Without a label nothing happens.
void ImageDisplay::ConnectToElementColorChanged(EelsElementSettingsModel* eels) const
{
    for (const auto& overlay : GetOverlays()) {
        if (auto* label = dynamic_cast<LabelOverlay*>(overlay.get())) {
            label->ConnectToEelsElementSettingsModel(eels);
            return;
        }
    }
}

// Picks the overlays whose annotation is among the experiment's own annotations, in overlay order.
// Other overlays, such as profiles and labels, are left out. Each returned pointer is an
// AnnotationOverlay, which GetContext relies on for its cast; the display keeps ownership.
std::vector<Overlay*> ImageDisplay::GetStoredOverlays()
{
    std::vector<Overlay*> stored;
    const auto annotations = RequireExperiment().GetAnnotations();
    for (const auto& overlay : GetOverlays())
        if (auto* shown = dynamic_cast<AnnotationOverlay*>(overlay.get());
            shown && std::find(annotations.begin(), annotations.end(), shown->GetAnnotationModel()) != annotations.end())
            stored.push_back(shown);
    return stored;
}

// Settings.

ImageDisplaySettings ImageDisplay::GetImageDisplaySettings()
{
    ImageDisplaySettings settings;
    settings.id = Id();
    settings.label = GetLabel();
    settings.priority = GetPriority();
    settings.closable = IsClosable();
    settings.frame = 0;
    settings.vibrant = m_vibrant;
    // The last pan and zoom the view reported, or the value from construction if it has reported
    // none.
    settings.panZoom = m_panZoom;
    settings.interpolationMode = m_interpolationMode;
    settings.scaleBarVisibility = m_scaleBarVisibility;
    settings.scaleBarAlignment = m_scaleBarAlignment;
    settings.dataBarVisibility = m_dataBarVisibility;
    return settings;
}

// Gathers what is needed to build this display again with the record constructor. The series index
// keeps its default of 0, and the complex rendering mode stays empty until one is given or
// reported.
ImageDisplayContext ImageDisplay::GetContext()
{
    ImageDisplayContext context;
    // Assigns through the base reference, so just the settings part of the record is filled; the
    // construction fields are set one by one below.
    static_cast<ImageDisplaySettings&>(context) = GetImageDisplaySettings();
    context.capabilities = GetCapabilities().GetCapabilities();
    context.complexRenderingMode = m_complexRenderingMode;
    context.image = m_image;
    // The static cast holds because GetStoredOverlays collects nothing but annotation overlays.
    // The annotation data is stored in overlay order, which is the order in which Initialize
    // recreates it.
    for (Overlay* overlay : GetStoredOverlays())
        context.annotations.push_back(static_cast<AnnotationOverlay*>(overlay)->GetAnnotationModel()->GetData());
    return context;
}

// The setter for callers on the model side. It stores through ScaleBarVisibilityChanged, which
// marks the document modified if the value is new, and then tells the view in either case.
// SetScaleBarAlignment works the same way.
void ImageDisplay::SetScaleBarVisibility(Types::ScaleBarVisibility visibility)
{
    ScaleBarVisibilityChanged(visibility);
    View().SetScaleBarVisibility(visibility);
}

void ImageDisplay::SetScaleBarAlignment(Types::ScaleBarAlignment alignment)
{
    ScaleBarAlignmentChanged(alignment);
    View().SetScaleBarAlignment(alignment);
}

void ImageDisplay::NotifyComplexRenderingModeChanged(Types::ComplexRenderingMode mode)
{
    // Stored before the signal fires, so a slot that asks for the context gets the new mode. The
    // signal fires for an unchanged mode too, and the document is not marked modified here.
    m_complexRenderingMode = mode;
    m_complexRenderingModeChanged(mode);
}

// The group settings exist as long as a display group is set; without one the result is empty
// rather than a set of defaults.
std::optional<DisplayGroupSettings> ImageDisplay::GetDisplayGroupSettings() const
{
    if (!m_displayGroup)
        return std::nullopt;
    return m_displayGroup->GetDisplayGroupSettings();
}

DisplayLevelsOperation* ImageDisplay::GetDisplayLevelsOperation() const
{
    // Null without a display group. The two level methods below build on this: reading then gives
    // default settings, and writing is ignored.
    return m_displayGroup ? m_displayGroup->GetLevelsOperation() : nullptr;
}

DisplayLevelsSettings ImageDisplay::GetDisplayLevelsSettings() const
{
    if (DisplayLevelsOperation* levels = GetDisplayLevelsOperation())
        return levels->GetDisplayLevelsSettings();
    return DisplayLevelsSettings{};
}

void ImageDisplay::SetDisplayLevelsSettings(const DisplayLevelsSettings& settings)
{
    if (DisplayLevelsOperation* levels = GetDisplayLevelsOperation())
        levels->SetDisplayLevelsSettings(settings);
}

std::optional<RotationSettings> ImageDisplay::GetRotationSettings() const
{
    // Both the group and its rotation operation may be absent; either way the answer is empty,
    // which differs from a rotation by zero.
    if (!m_displayGroup || !m_displayGroup->GetRotationOperation())
        return std::nullopt;
    return m_displayGroup->GetRotationOperation()->GetRotationSettings();
}

fastsignals::connection ImageDisplay::ConnectInterpolationModeChangedSignal(
    fastsignals::function<void(const Types::InterpolationMode&)> slot)
{
    return m_interpolationModeChanged.connect(std::move(slot));
}

fastsignals::connection ImageDisplay::ConnectToComplexRenderingModeChanged(
    fastsignals::function<void(const Types::ComplexRenderingMode&)> slot)
{
    return m_complexRenderingModeChanged.connect(std::move(slot));
}

fastsignals::connection ImageDisplay::ConnectSynchronizeTimestampSignal(fastsignals::function<void()> slot)
{
    return m_synchronizeTimestamp.connect(std::move(slot));
}

fastsignals::connection ImageDisplay::ConnectToggleHighResolutionDisplaySignal(fastsignals::function<void()> slot)
{
    return m_toggleHighResolution.connect(std::move(slot));
}

// Auxiliary view and view extras.

void ImageDisplay::RotateAuxiliaryDisplay(const double& angle)
{
    m_auxiliaryAngle = angle;
    if (m_auxiliary)
        m_auxiliary->Rotate(angle);
}

void ImageDisplay::SetCropModeForAuxiliaryDisplay(const double& angle, Types::CropMode mode)
{
    m_auxiliaryAngle = angle;
    m_auxiliaryCropMode = mode;
    if (m_auxiliary)
        m_auxiliary->SetCropMode(angle, mode);
}

double ImageDisplay::GetAuxiliaryDisplayAngle() const
{
    // Asks the auxiliary view itself; the answer is 0.0 while there is none.
    return m_auxiliary ? m_auxiliary->GetAngle() : 0.0;
}

Filters::ImageDataFrame ImageDisplay::GetSnapshotData() const
{
    // An empty frame means that no raw image is available, so callers must check for it.
    return m_raw ? m_raw->GetSnapshotData() : Filters::ImageDataFrame{};
}

void ImageDisplay::SetBeamStateOverlay(Widgets::IBeamStateProvider* provider)
{
    View().SetBeamStateOverlay(provider);
}

void ImageDisplay::SetReducedAreaOverlay(Widgets::AreaModel* area)
{
    View().SetReducedAreaOverlay(area);
}

void ImageDisplay::CreateFeatureSettingsView(const Types::FeatureSettings& settings)
{
    View().CreateFeatureSettingsView(settings);
}

void ImageDisplay::OnHighResolutionMrcLoadingFailed(const std::wstring& message)
{
    View().ShowHighResolutionLoadFailed(message);
}

// The model interface.

void ImageDisplay::Closing()
{
    // Cleared before the closing slots run, so a slot that looks at the flag finds the display
    // already hidden.
    m_visible = false;
    NotifyClosing();
}

// The view reports its own movement here, so nothing is sent back to it. Panning and zooming also
// do not mark the document modified; the value is simply there when the settings are next read.
void ImageDisplay::SetPanZoom(const Imaging::vector<double, 3>& panZoom)
{
    if (!ImageDisplayDetail::SamePanZoom(panZoom, m_panZoom))
        m_panZoom = panZoom;
}

// Failures end as a message in the view and do not leave this method as long as they derive from
// std::exception. Callers therefore get no result to test.
void ImageDisplay::Export(const std::wstring& path, Exporting::ExportType type)
{
    if (!m_raw) {
        // A complex image, or no raw image connected yet: there is nothing to export.
        View().ShowExportFailed(L"Export failed: this display has no raw image to export.");
        return;
    }
    try {
        m_raw->Export(path, type);
    } catch (const std::exception& error) {
        View().ShowExportFailed(Conversion::String::FromUtf8(error.what()));
    }
}

// The view adds an overlay it already shows, so the model is made without a call back to the view.
// A null pointer fails the cast as well and ends in the same error as an unknown kind of
// presenter.
void ImageDisplay::AddOverlay(std::shared_ptr<Presenter::Overlay> overlay)
{
    auto annotation = std::dynamic_pointer_cast<Presenter::Annotation>(overlay);
    if (!annotation)
        QYR_THROW(Exception::Error("Unknown overlay presenter"));
    CreateOverlay<AnnotationOverlay>(annotation);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::AddOverlay");
}

void ImageDisplay::RemoveOverlay(std::shared_ptr<Presenter::Overlay> overlay)
{
    if (!overlay)
        return;
    Qyr::Oskel::Model::IOverlay* model = overlay->GetModel();
    if (!model)
        return;
    // Calls the base version directly. The override in this class would ask the view to remove an
    // overlay that the view has just removed itself. A model that is not an Overlay makes the
    // reference cast throw std::bad_cast.
    Display::RemoveOverlay(dynamic_cast<Overlay&>(*model));
}

void ImageDisplay::ToggleHighResolutionDisplay()
{
    m_toggleHighResolution();
}

void ImageDisplay::SynchronizeTimestamp()
{
    m_synchronizeTimestamp();
}

void ImageDisplay::ShowAuxiliaryDisplay(std::shared_ptr<Presenter::AuxiliaryDisplay> display)
{
    if (!m_auxiliary)
        return;
    // A null display is the request to hide the auxiliary view.
    if (display)
        m_auxiliary->Show(std::move(display));
    else
        m_auxiliary->Hide();
}

void ImageDisplay::SetVibrant(bool vibrant)
{
    // The early return keeps an unchanged value from marking the document modified, and ends the
    // round trip should the view report the value it was just given.
    if (vibrant == m_vibrant)
        return;
    m_vibrant = vibrant;
    View().SetVibrant(vibrant);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::SetVibrant");
}

void ImageDisplay::SetInterpolationMode(Types::InterpolationMode mode)
{
    if (mode == m_interpolationMode)
        return;
    m_interpolationMode = mode;
    View().SetInterpolationMode(mode);
    // Listeners run after the member and the view have the new mode, so they can read it back from
    // the display, but before the document is marked modified.
    m_interpolationModeChanged(mode);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::SetInterpolationMode");
}

// Takes the choice made in the view, so the view is not told again. Code on the model side uses
// SetScaleBarVisibility, which goes through here and then updates the view.
void ImageDisplay::ScaleBarVisibilityChanged(Types::ScaleBarVisibility visibility)
{
    if (visibility == m_scaleBarVisibility)
        return;
    m_scaleBarVisibility = visibility;
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::ScaleBarVisibilityChanged");
}

void ImageDisplay::ScaleBarAlignmentChanged(Types::ScaleBarAlignment alignment)
{
    if (alignment == m_scaleBarAlignment)
        return;
    m_scaleBarAlignment = alignment;
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::ScaleBarAlignmentChanged");
}

void ImageDisplay::DataBarVisibilityChanged(Types::DataBarVisibility visibility)
{
    if (visibility == m_dataBarVisibility)
        return;
    m_dataBarVisibility = visibility;
    // Unlike the two scale bar handlers, this one does tell the view. The early return above stops
    // the exchange if the view answers with the same value.
    View().SetDataBarVisibility(visibility);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::DataBarVisibilityChanged");
}

// Repeated calls with one presenter add nothing once an overlay here shows it with the low-dose
// role. An overlay over the same presenter with another role, or none, does not count. A null area
// is ignored.
void ImageDisplay::AddLowDoseAreaOverlay(std::shared_ptr<Presenter::Annotation> area)
{
    if (!area)
        return;
    for (const auto& overlay : GetOverlays()) {
        auto* shown = dynamic_cast<AnnotationOverlay*>(overlay.get());
        if (shown && shown->GetAnnotationPresenter() == area && shown->GetRole()
            && dynamic_cast<const Types::Overlay::LowDoseAreaRole*>(&*shown->GetRole()))
            return;
    }
    CreateOverlay<AnnotationOverlay>(area);
}

// Feature commands.

bool ImageDisplay::HasRawOutput(const char* command) const
{
    if (m_rawOutput)
        return true;
    BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
        << "ImageDisplay::" << command << ": no raw image is connected; nothing is created";
    return false;
}

// The feature joins the network before the created signal fires, so listeners can find it there.
// The reference is taken before the move and stays valid while the network holds the feature,
// because moving the pointer does not move the object.
Feature& ImageDisplay::AddFeature(std::unique_ptr<Feature> feature)
{
    FeatureNetwork& network = RequireExperiment().GetFeatureNetwork();
    Feature& added = *feature;
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(added);
    return added;
}

Feature* ImageDisplay::GetOwningFeature() const
{
    // The cast selects the lookup by display. The network has another one by output, which the
    // band-pass command uses.
    return RequireExperiment().GetFeatureNetwork().GetFeature(static_cast<const Display&>(*this));
}

// First in the network's order when there are several; null without any, which callers must
// handle.
SIFeature* ImageDisplay::GetFirstSIFeature() const
{
    for (Feature* feature : RequireExperiment().GetFeatureNetwork().GetFeatures())
        if (auto* spectrumImage = dynamic_cast<SIFeature*>(feature))
            return spectrumImage;
    return nullptr;
}

// Makes the overlay without telling the view. The callers do that once their feature exists, each
// with the view call for its kind of area.
AnnotationOverlay* ImageDisplay::CreateAreaOverlay(const Types::Annotation& area)
{
    auto model = RequireExperiment().CreateAnnotationModel(area);
    return CreateOverlay<AnnotationOverlay>(model);
}

void ImageDisplay::CreateIntensityProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                          double width)
{
    // The new feature gets the feature that owns this display as its parent argument, whereas the
    // spectrum and colour mix profiles below get the spectrum image.
    AddFeature(std::make_unique<IntensityProfileFeature>(RequireExperiment(), GetBackgroundWorker(),
                                                         GetOwningFeature(), *this, p1, p2, width));
}

void ImageDisplay::CreateRadialProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                       double width)
{
    AddFeature(std::make_unique<RadialProfileFeature>(RequireExperiment(), GetBackgroundWorker(), GetOwningFeature(),
                                                      *this, p1, p2, width));
}

// The feature lives just for the length of this call: it is made, the logic is told of the profile
// by name, and the feature is removed again. On success and on failure alike, a document that was
// unmodified before ends unmodified.
void ImageDisplay::CreateSpectrumProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                         double width, const std::wstring& name)
{
    Experiment& experiment = RequireExperiment();
    FeatureNetwork& network = experiment.GetFeatureNetwork();
    Feature* added = nullptr;
    // Starts as true so that a failure before the real state is read, such as a missing spectrum
    // image, does not reset the modified mark of a document with unsaved changes.
    bool wasModified = true;
    try {
        const Types::ProcessingStep step = Types::ProcessingStep{8};
        // Sent straight to the view, so the progress kept from the operations is not overwritten.
        View().SetProgress(std::map<Types::ProcessingStep, double>{{step, 0.0}});
        SIFeature* spectrumImage = GetFirstSIFeature();
        if (!spectrumImage)
            throw std::runtime_error("No spectrum image is available for a spectrum profile.");
        QuantificationSettingsModel& settings = spectrumImage->GetQuantificationSettingsModel();
        EdsElementSettingsModel& eds = settings.GetEdsElementSettingsModel();
        wasModified = experiment.IsModified();
        added = &AddFeature(std::make_unique<SpectrumProfileFeature>(
            experiment, GetBackgroundWorker(), spectrumImage, p1, p2, width,
            settings.GetPeriodicTableModel().GetPeriodicTable(), eds.GetElementSettings(), eds.GetElementColors(),
            settings.GetQuantificationOptionsModel(), name));
        experiment.GetLogic().SpectrumProfileCreated(name);
        View().SetProgress(std::map<Types::ProcessingStep, double>{{step, 1.0}});
        Feature* done = added;
        // Cleared before the removal: if RemoveFeature throws, the handler below does not try to
        // remove the same feature a second time.
        added = nullptr;
        network.RemoveFeature(done);
        // Adding and removing the feature may have marked the document. With wasModified false the
        // mark is taken back; with true it is left, since it stands for earlier changes.
        if (!wasModified)
            experiment.ResetModified();
    } catch (const std::exception& error) {
        // Nothing of a failed profile stays behind: the feature goes again and an unmodified
        // document stays unmodified.
        if (added)
            network.RemoveFeature(added);
        if (!wasModified)
            experiment.ResetModified();
        View().ShowSpectrumProfileFailed(Conversion::String::FromUtf8(error.what()));
    }
}

void ImageDisplay::CreateColorMixProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                         double width)
{
    // Needs a spectrum image in the experiment, not a raw output of this display. Unlike the
    // spectrum profile, both a missing one and a failure are reported in the log and not in the
    // view.
    SIFeature* spectrumImage = GetFirstSIFeature();
    if (!spectrumImage) {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
            << "ImageDisplay::CreateColorMixProfile: no spectrum image is available; nothing is created";
        return;
    }
    try {
        AddFeature(std::make_unique<ColorMixProfileFeature>(RequireExperiment(), GetBackgroundWorker(), spectrumImage,
                                                            *this, p1, p2, width));
    } catch (const std::exception& error) {
        // The profile removed what it had made; the command ends with the reason in the log.
        BOOST_LOG_SEV(ExperimentLogger(), Logger::error)
            << "ImageDisplay::CreateColorMixProfile: " << error.what();
    }
}

// Makes a drawn area the source of integrated spectra. All steps run inside the try block, so a
// null area and a failed step are both reported in the view and not thrown at the caller.
void ImageDisplay::CreateIntegratedSpectra(std::shared_ptr<Presenter::Annotation> area)
{
    try {
        if (!area)
            throw std::invalid_argument("No integration area was given.");
        Experiment& experiment = RequireExperiment();
        // The annotation over the area's shape data: the one behind it, or a new one.
        std::shared_ptr<Annotation> annotation;
        {
            AnnotationOverlay probe(experiment, GetBackgroundWorker(), area);
            // Takes shared ownership before the probe ends, so the annotation outlives the
            // temporary overlay that found or made it.
            annotation = probe.GetAnnotationModel()->shared_from_this();
        }
        // The order counts: the experiment gets the shape first, then this display gets its
        // overlay, and the spectra features are added last, over the same annotation.
        experiment.AddIntegratedShape(annotation);
        AddIntegrationShapeOverlay(area);
        experiment.AddIntegratedSpectraFeatures(annotation);
        View().ShowIntegrationOverlay(area, false);
    } catch (const std::exception& error) {
        View().ShowIntegratedSpectraFailed(Conversion::String::FromUtf8(error.what()));
    }
}

void ImageDisplay::CreateFft(Types::WindowingMode mode, double parameter)
{
    if (!HasRawOutput("CreateFft"))
        return;
    AddFeature(std::make_unique<FFTFeature>(RequireExperiment(), GetBackgroundWorker(), m_rawOutput, mode, parameter,
                                            GetLabel()));
}

void ImageDisplay::CreateCrop(const Types::Annotation& area)
{
    if (!HasRawOutput("CreateCrop"))
        return;
    // The overlay must exist before the feature, which is given a reference to it. The view is
    // told last, so a feature that throws during construction leaves the view without a crop
    // overlay.
    AnnotationOverlay* overlay = CreateAreaOverlay(area);
    AddFeature(std::make_unique<CropFeature>(RequireExperiment(), GetBackgroundWorker(), m_rawOutput, *overlay,
                                             GetLabel()));
    View().AddCropOverlay(overlay->GetAnnotationPresenter(), true);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::CreateCrop");
}

void ImageDisplay::CreateCropFft(const Types::Annotation& area, Types::WindowingMode mode, double parameter)
{
    if (!HasRawOutput("CreateCropFft"))
        return;
    AnnotationOverlay* overlay = CreateAreaOverlay(area);
    AddFeature(std::make_unique<CropFFTFeature>(RequireExperiment(), GetBackgroundWorker(), m_rawOutput, GetLabel(),
                                                *overlay, mode, parameter));
    View().AddCropFftOverlay(overlay->GetAnnotationPresenter(), true);
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::CreateCropFft");
}

void ImageDisplay::CreateBandPassFilter(const Types::Annotation& area)
{
    if (!HasRawOutput("CreateBandPassFilter"))
        return;
    // The overload called here dereferences the raw output without a check of its own, so the test
    // above must stay in front of it.
    CreateBandPassFilter(area, true);
}

// Puts a band pass on the FFT that this display shows. If the raw output belongs to no FFT, one is
// made and the request goes to its display. A plain image called with true creates the FFT and
// calls that display with false; there the owner is an FFT, so the filter is built.
void ImageDisplay::CreateBandPassFilter(const Types::Annotation& area, bool mayCreateFft)
{
    Experiment& experiment = RequireExperiment();
    Feature* owner = experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*m_rawOutput));
    IImageOutput* source = nullptr;
    if (auto* fft = dynamic_cast<FFTFeature*>(owner))
        source = &fft->GetFftOperation().GetFoldedFftImageOutput();
    else if (auto* cropFft = dynamic_cast<CropFFTFeature*>(owner); cropFft && cropFft->GetFftOperation())
        source = &cropFft->GetFftOperation()->GetFoldedFftImageOutput();

    if (source) {
        AnnotationOverlay* overlay = CreateAreaOverlay(area);
        // Marked internal because the overlay belongs to the filter feature and is not a free
        // annotation drawn by the user.
        overlay->GetAnnotationModel()->SetAnnotationType(Annotation::Type::Internal);
        // Code 12, a translucent blue, no font, not inverted.
        Types::Overlay::InverseFFTOverlayRole role;
        role.code = 12;
        role.color = Imaging::rgba_type<unsigned char>{0, 148, 255, 64};
        overlay->SetRole(polymorphic_value<Types::OverlayRoleBase>(std::move(role)));
        AddFeature(std::make_unique<InverseFftFeature>(experiment, GetBackgroundWorker(), *m_rawOutput, *source,
                                                       GetLabel(), *overlay));
        View().AddBandPassFilterOverlay(overlay->GetAnnotationPresenter(), false);
    } else if (mayCreateFft) {
        // Not an FFT: the band pass goes onto the FFT of this image, made now.
        auto& fft = static_cast<FFTFeature&>(AddFeature(std::make_unique<FFTFeature>(
            experiment, GetBackgroundWorker(), m_rawOutput, Types::WindowingMode{0}, 1.0, GetLabel())));
        ImageDisplay* fftDisplay = fft.GetImageDisplay(fft.GetImageOutput());
        // The raw output is checked here because the call below bypasses HasRawOutput and would
        // dereference a null pointer.
        if (!fftDisplay || !fftDisplay->GetRawOutput()) {
            BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
                << "ImageDisplay::CreateBandPassFilter: the new FFT has no display; no band pass is created";
        } else {
            // At most one retry: the new display is an FFT, and if it were not, it would not make another.
            fftDisplay->CreateBandPassFilter(area, false);
        }
    } else {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
            << "ImageDisplay::CreateBandPassFilter: the display shows no FFT; no band pass is created";
    }
    SetModified("Qyr::Oskel::DataModel::ImageDisplay::CreateBandPassFilter");
}

void ImageDisplay::CreateImageFilter(const Types::ImageFilter& filter,
                                     Utility::UniqueWrapper<Types::OperationSettings> settings)
{
    if (!HasRawOutput("CreateImageFilter"))
        return;
    // Release hands the settings on to the feature, so the wrapper must not be used afterwards. It
    // is reached only once a raw output is known to exist.
    AddFeature(std::make_unique<ImageFilteringFeature>(RequireExperiment(), GetBackgroundWorker(), m_rawOutput, filter,
                                                       settings.Release(), GetLabel()));
}

} // namespace Qyr::Oskel::DataModel

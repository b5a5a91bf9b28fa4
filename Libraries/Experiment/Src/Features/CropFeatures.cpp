/*
 * Builds two kinds of display from an area drawn on a source image: the part inside the area, and
 * the Fourier transform of that part. Source data runs into a crop operation bound to the area's
 * annotation model and, for the transform, on into an FFT operation. An image storage helper
 * stands beside this chain, so a restored feature can show its stored result before it computes.
 * The constructors create the operations first, then configure the display, then set up storage,
 * and link the area's signals after that. The destructors give back the label and remove the
 * operations the experiment still holds.
 */
#include "Features/CropFeatures.h"

#include "Annotations/Annotation.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/CropOperation.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"
#include "Types/Annotation.h"
#include "presenters/FeatureSettings.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace CropFeaturesDetail {

// Serves the FFT operation as well as the crop. It compares addresses only and does not read
// through the pointer, so it also gives an answer for an operation that the network has already
// dropped.
bool HoldsCropOperation(Experiment& experiment, const Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return operation && std::find(operations.begin(), operations.end(), operation) != operations.end();
}

const Imaging::rgba_type<unsigned char> g_areaColor{0, 148, 255, 255};

// The label handed out for a crop, read back from its display label "<label>(<source>)".
std::wstring LabelOf(const std::wstring& displayLabel)
{
    // "Crop#2(Image)" gives "Crop#2". Without a parenthesis find returns npos and substr then
    // keeps the whole text.
    return displayLabel.substr(0, displayLabel.find(L'('));
}

// The stored area made again on the parent display, with `role` (set on the stored annotation
// first when it differs).
AnnotationOverlay* RestoreArea(ImageDisplay* parentDisplay, Types::Annotation* stored,
                               const polymorphic_value<Types::OverlayRoleBase>& role)
{
    // A null result is a normal outcome: the restoring constructors then create the crop operation
    // without an annotation model and rely on the display's closing alone.
    if (!parentDisplay || !stored)
        return nullptr;
    // Roles are compared by value, and the stored annotation itself is rewritten, so the caller's
    // object carries the new role afterwards.
    if (!stored->role || !(*stored->role == *role))
        stored->role = role;
    return parentDisplay->CreateCropAnnotation(*stored, false);
}

} // namespace CropFeaturesDetail

// ---- Crop -------------------------------------------------------------------------------------

CropFeature::CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                         AnnotationOverlay& area, std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, std::vector<IImageOutput*>{source})
    , m_source(source)
    , m_area(&area)
    , m_sourceLabel(std::move(sourceLabel))
{
    ArmConstructionGuard();
    // Checked before an operation is created or a label is taken, so a null source leaves neither
    // behind.
    if (!m_source)
        throw std::invalid_argument("CropFeature: no source image output");
    // The operation receives the area's model, not its overlay; this is how it follows the area
    // when the user moves it.
    m_cropOperation = experiment.GetOperationNetwork().CreateOperation<CropOperation>(area.GetAnnotationModel());
    m_label = experiment.GenerateUniqueLabel(L"Crop");
    area.SetLabel(m_label);
    area.SetRole(CropAreaRole());
    ConfigureDisplay(CreateDisplayLabel(m_label, m_sourceLabel), DisplayGroupSettings{}, {Types::DisplayCapability{7}},
                     std::nullopt);
    // The connection to the source is passed as a callback instead of being made here, which
    // leaves the storage helper in charge of when computing starts.
    InitializeImageStorage(m_cropOperation->GetImageOutput(), std::vector<IImageOutput*>{m_source},
                           [this] { m_cropOperation->Connect(*m_source); });
    // Must follow the storage setup, because it reads the storage helper's image output.
    Initialize();
    ConnectToClosureEvents(&area);
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

// Rebuilds a crop from its stored context. m_source stays null here, so GetParentImageOutput
// returns null for a restored crop; the source is looked up through GetImageSource when it is
// needed.
CropFeature::CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, CropFeatureContext& context)
    : ProcessingFeature(experiment, worker, context.processingContext)
    , m_source(nullptr)
{
    ArmConstructionGuard();
    // The area comes before the operation, which needs the area's annotation model at creation.
    m_area = CropFeaturesDetail::RestoreArea(GetParentDisplay(), context.annotation, CropAreaRole());
    m_cropOperation = experiment.GetOperationNetwork().CreateOperation<CropOperation>(
        m_area ? m_area->GetAnnotationModel() : nullptr);
    DisplayGroupContext& stored = context.processingContext.displayGroupContext;
    stored.imageDisplayContext.capabilities = {Types::DisplayCapability{7}};
    ConfigureDisplay(stored.imageDisplayContext.label, ToDisplayGroupSettings(stored), {Types::DisplayCapability{7}},
                     std::nullopt);
    // The source is looked up when the callback runs, not now. A restored crop can therefore be
    // constructed and shown without a source, and the error appears only once it has to compute.
    InitializeImageStorage(m_cropOperation->GetImageOutput(), [this] {
        IImageOutput* source = GetImageSource();
        if (!source)
            throw std::runtime_error("ProcessingFeature: the parent feature has no image source to provide");
        m_cropOperation->Connect(*source);
    });
    Initialize();
    const std::wstring& label = GetDisplay()->GetLabel();
    m_label = CropFeaturesDetail::LabelOf(label);
    // The whole display label is registered, for example "Crop#4(Image)", under the same prefix
    // and in the same form that the destructor later passes to FreeUniqueLabel. m_label keeps just
    // "Crop#4".
    experiment.RegisterUniqueLabel(L"Crop", label);
    ConnectToClosureEvents(m_area);
    DismissConstructionGuard();
}

// The order matters: the label is read while the display is still reachable, then the area's
// signals are cut so that a moving area cannot reach an operation being taken down, and the
// operation goes last.
CropFeature::~CropFeature()
{
    Experiment& experiment = GetExperiment();
    if (Display* display = GetDisplay())
        experiment.FreeUniqueLabel(L"Crop", display->GetLabel());
    else if (!m_label.empty())
        // A construction that failed before the display existed gives its number back as well.
        experiment.FreeUniqueLabel(L"Crop", CreateDisplayLabel(m_label, L"-"));
    m_areaLink.Disconnect();
    // The network may have dropped the operation already, so membership is tested before the
    // pointer is used.
    if (m_cropOperation && CropFeaturesDetail::HoldsCropOperation(experiment, m_cropOperation)) {
        ImageStorageHelper* storage = GetImageStorage();
        // The helper gets the first chance to take down a load chain. The operation is
        // disconnected directly if there is no helper or the helper returns false.
        if (!storage || !storage->DisconnectLoadChainIfNeeded())
            m_cropOperation->Disconnect();
        experiment.RemoveOperation(m_cropOperation);
    }
    m_cropOperation = nullptr;
}

IImageOutput* CropFeature::GetImageOutput() const
{
    return m_cropOperation ? &m_cropOperation->GetImageOutput() : nullptr;
}

AnnotationOverlay& CropFeature::GetArea() const
{
    if (!m_area)
        throw std::logic_error("CropFeature: a restored crop without a parent display has no area");
    return *m_area;
}

void CropFeature::OnDisconnect()
{
    // Only the link to the annotation's destruction is cut here; the other connections in
    // m_areaLink stay as they are.
    m_areaLink.annotationDestroyedConnection.disconnect();
    ProcessingFeature::OnDisconnect();
    ConnectDisplayEvent();
}

polymorphic_value<Types::OverlayRoleBase> CropFeature::CropAreaRole()
{
    return polymorphic_value<Types::OverlayRoleBase>(Types::Overlay::CropRole(3, CropFeaturesDetail::g_areaColor));
}

void CropFeature::Initialize()
{
    if (!m_cropOperation)
        throw std::runtime_error("Crop operation must be instantiated before initializing the feature");
    // The display group reads from the storage helper, not straight from the crop operation. That
    // indirection lets a stored cut appear while the operation has no source yet.
    GetDisplayGroup()->Connect(GetImageStorage()->GetImageOutput());
}

void CropFeature::ConnectToClosureEvents(AnnotationOverlay* overlay)
{
    // Without an area there is no annotation whose removal could close the feature, so the
    // display's closing event takes that part.
    if (!overlay || !overlay->GetAnnotationModel()) {
        ConnectDisplayEvent();
        return;
    }
    // The first change of the area makes a restored feature compute from its source; later
    // changes only move the crop operation's cut.
    ConnectAreaClosureEvents(*overlay, m_area, m_areaLink);
}

// ---- Crop FFT ---------------------------------------------------------------------------------

CropFFTFeature::CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                               std::wstring sourceLabel, AnnotationOverlay& area, const Types::WindowingMode& mode,
                               double parameter)
    : ProcessingFeature(experiment, worker, std::vector<IImageOutput*>{source})
    , m_source(source)
    , m_area(&area)
    , m_sourceLabel(std::move(sourceLabel))
{
    ArmConstructionGuard();
    if (!m_source)
        throw std::invalid_argument("CropFFTFeature: no source image output");
    OperationNetwork& network = experiment.GetOperationNetwork();
    // Both operations must exist before Initialize, which throws if either is missing.
    m_cropOperation = network.CreateOperation<CropOperation>(area.GetAnnotationModel());
    m_fftOperation = network.CreateOperation<FFTOperation>(mode, parameter);
    SetComplexMode(Types::ComplexRenderingMode{0});
    m_label = experiment.GenerateUniqueLabel(L"FFT");
    area.SetLabel(m_label);
    area.SetRole(CropFftAreaRole());
    ConfigureDisplay(CreateDisplayLabel(m_label, m_sourceLabel), DisplayGroupSettings{},
                     {Types::DisplayCapability{6}, Types::DisplayCapability{7}, Types::DisplayCapability{8}},
                     Types::ComplexRenderingMode{0});
    // Null means there is no stored crop, so Initialize takes its second branch. Unlike the plain
    // crop, storage is set up inside Initialize.
    Initialize(nullptr);
    ConnectToClosureEvents(&area);
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

// Rebuilds the transform from two contexts: the FFT context supplies the parent, the display and
// the window settings, while the crop context supplies just the area's annotation. storedCrop may
// be null.
CropFFTFeature::CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                               const CropFeatureContext& cropContext, const FftFeatureContext& fftContext,
                               Image* storedCrop)
    : ProcessingFeature(experiment, worker, fftContext.processingContext)
{
    ArmConstructionGuard();
    OperationNetwork& network = experiment.GetOperationNetwork();
    m_fftOperation = network.CreateOperation<FFTOperation>(fftContext.windowingMode, fftContext.windowParameter);
    SetComplexMode(Types::ComplexRenderingMode{0});
    m_area = CropFeaturesDetail::RestoreArea(GetParentDisplay(), cropContext.annotation, CropFftAreaRole());
    m_cropOperation = network.CreateOperation<CropOperation>(m_area ? m_area->GetAnnotationModel() : nullptr);
    const DisplayGroupContext& stored = fftContext.processingContext.displayGroupContext;
    ConfigureDisplay(stored.imageDisplayContext.label, ToDisplayGroupSettings(stored),
                     {Types::DisplayCapability{6}, Types::DisplayCapability{7}, Types::DisplayCapability{8}},
                     Types::ComplexRenderingMode{0});
    Initialize(storedCrop);
    // The label is read back from the display that was just configured: "FFT#3(Image)" is
    // registered whole and shortened to "FFT#3" for m_label.
    const std::wstring& label = GetDisplay()->GetLabel();
    m_label = CropFeaturesDetail::LabelOf(label);
    experiment.RegisterUniqueLabel(L"FFT", label);
    ConnectToClosureEvents(m_area);
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

CropFFTFeature::~CropFFTFeature()
{
    Experiment& experiment = GetExperiment();
    if (Display* display = GetDisplay())
        experiment.FreeUniqueLabel(L"FFT", display->GetLabel());
    // Both memberships are taken before anything is disconnected or removed, so the later steps
    // work from one consistent answer.
    const bool fftHeld = CropFeaturesDetail::HoldsCropOperation(experiment, m_fftOperation);
    const bool cropHeld = CropFeaturesDetail::HoldsCropOperation(experiment, m_cropOperation);
    ImageStorageHelper* storage = GetImageStorage();
    if (storage && !storage->DisconnectLoadChainIfNeeded()) {
        // The FFT reads from the crop, so it is detached and removed ahead of the operation that
        // feeds it.
        if (fftHeld)
            m_fftOperation->Disconnect();
        if (cropHeld)
            m_cropOperation->Disconnect();
    }
    if (fftHeld)
        experiment.RemoveOperation(m_fftOperation);
    if (cropHeld)
        experiment.RemoveOperation(m_cropOperation);
    m_fftOperation = nullptr;
    m_cropOperation = nullptr;
    m_areaLink.Disconnect();
    m_storedCropLoader.reset();
}

IImageOutput* CropFFTFeature::GetImageOutput() const
{
    return m_fftOperation ? &m_fftOperation->GetImageOutput() : nullptr;
}

AnnotationOverlay& CropFFTFeature::GetArea() const
{
    if (!m_area)
        throw std::logic_error("CropFFTFeature: a restored crop FFT without a parent display has no area");
    return *m_area;
}

void CropFFTFeature::OnDisconnect()
{
    m_areaLink.annotationDestroyedConnection.disconnect();
    ProcessingFeature::OnDisconnect();
    ConnectDisplayEvent();
}

polymorphic_value<Types::OverlayRoleBase> CropFFTFeature::CropFftAreaRole()
{
    return polymorphic_value<Types::OverlayRoleBase>(
        Types::Overlay::CropFFTRole(11, CropFeaturesDetail::g_areaColor));
}

void CropFFTFeature::ConnectCrop()
{
    // Callers give the crop operation its input first and then call this, so the transform is
    // attached to a crop that already has something to cut.
    m_fftOperation->ConnectToUnfoldedFft(m_cropOperation->GetImageOutput());
}

// Separates three cases. A stored crop with a source is computed from the source, a stored crop
// without one is transformed from the stored image, and with no stored crop the storage helper's
// working mode decides between loading and computing.
void CropFFTFeature::Initialize(Image* storedCrop)
{
    if (!m_fftOperation || !m_cropOperation)
        throw std::runtime_error("Crop and FFT operations must be instantiated before initializing the feature");
    // A source found through the parent replaces the one passed to the constructor; if none is
    // found, the constructor's pointer is kept.
    if (IImageOutput* source = GetImageSource())
        m_source = source;
    std::vector<IImageOutput*> sources;
    // A missing source gives an empty list, not a list holding a null pointer.
    if (m_source)
        sources.push_back(m_source);
    if (storedCrop) {
        m_storedCropLoader = std::make_unique<ImageRetrievalSource>(GetExperiment(), storedCrop);
        auto computeFromStore = [this] {
            // This callback makes the switch to computing, so the shape link is dropped and
            // further moves of the area do not come back through it.
            m_areaLink.shapeChangedConnection.disconnect();
            if (IImageOutput* source = GetImageSource())
                m_source = source;
            // A real source wins over the stored crop. The loader is tested because it is released
            // at the end of this branch, while the callback can outlive it.
            if (m_source)
                m_cropOperation->Connect(*m_source);
            else if (m_storedCropLoader)
                static_cast<IPipelineOutput&>(m_cropOperation->GetImageOutput()).SetSource(m_storedCropLoader->GetSource());
            ConnectCrop();
        };
        InitializeImageStorage(m_fftOperation->GetFoldedFftImageOutput(), sources, computeFromStore);
        // With a source the helper is asked to switch to computing; without one the callback is
        // run directly, which feeds the stored crop into the FFT.
        if (m_source)
            GetImageStorage()->SwitchToComputeModeIfNeeded();
        else
            computeFromStore();
        // The flush has to precede the reset: without a source the crop output is still fed by the
        // loader that the next line destroys.
        m_fftOperation->Flush(true);
        m_storedCropLoader.reset();
    } else {
        InitializeImageStorage(m_fftOperation->GetFoldedFftImageOutput(), sources, [this] {
            m_areaLink.shapeChangedConnection.disconnect();
            if (!m_source)
                throw std::runtime_error("CropFFTFeature: the parent feature has no image source to provide");
            m_cropOperation->Connect(*m_source);
            ConnectCrop();
        });
        ImageStorageHelper& storage = *GetImageStorage();
        // In load mode the stored folded transform is handed to the FFT operation, whose unfolded
        // output then supplies the display below.
        if (storage.GetWorkingMode() == ImageStorageHelper::WorkingMode::Load)
            m_fftOperation->LoadFoldedFft(storage.GetImageOutput());
    }
    // Storage holds the folded transform while the display shows the unfolded one, so the group
    // connects to the FFT operation here and not to the storage helper as the plain crop does.
    GetDisplayGroup()->Connect(m_fftOperation->GetUnfoldedFftImageOutput());
    if (DisplayLevelsOperation* levels = GetDisplayGroup()->GetLevelsOperation()) {
        DisplayLevelsSettings settings = levels->GetDisplayLevelsSettings();
        // A stored display with gamma 1.0 is changed to 2.0 as well; its other level settings are
        // kept, and nothing is written when the value already matches.
        if (settings.gamma != 2.0) {
            settings.gamma = 2.0;
            levels->SetDisplayLevelsSettings(settings);
        }
    }
    std::vector<std::unique_ptr<Types::OperationSettings>> entries;
    // The flag passed is true only when the feature has a parent display.
    entries.push_back(m_fftOperation->GetUserOperationSettings(GetParentDisplay() != nullptr));
    static_cast<ImageDisplay*>(GetDisplay())
        ->CreateFeatureSettingsView(
            Types::FeatureSettings(std::string(FFTFeature::g_FFTPropertyName), std::move(entries), nullptr));
}

void CropFFTFeature::ConnectToClosureEvents(AnnotationOverlay* overlay)
{
    if (!overlay || !overlay->GetAnnotationModel()) {
        ConnectDisplayEvent();
        return;
    }
    // The first change of the area makes a restored feature compute from its source; later
    // changes only move the crop operation's cut.
    ConnectAreaClosureEvents(*overlay, m_area, m_areaLink);
}

} // namespace Qyr::Oskel::DataModel

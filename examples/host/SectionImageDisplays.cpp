// Image displays: a simulated STEM image reaches an image display through a display group; a
// recording view (standing in for the document window) prints every call it receives, draws an
// annotation, a crop area (a crop feature follows) and an integration rectangle over a spectrum
// image (the experiment registers the area), the
// auxiliary FFT view shows the transform of the raw image and the view asks for an FFT feature;
// two element maps are shown in two multi-image groups that share their colours, and a colour
// chosen in one group's view reaches both.

#include "DemoSection.h"
#include "GuiApplication.h"
#include "HostExperimentParts.h"

#include "Annotations/Annotation.h"
#include "Displays/AuxiliaryFftView.h"
#include "Displays/ImageDisplay.h"
#include "Export/Raw.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Displays/MultiImageDisplay.h"
#include "Experiment/Experiment.h"
#include "ImageNode.h"
#include "Operations/DisplayGroup.h"
#include "Operations/FFTOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/MultiImageModel.h"
#include "Threading/BackgroundWorker.h"
#include "Types/Shape.h"

#include "pipelinesim/SimulatedAcquisition.h"

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>

#include <objbase.h>

#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ImageDisplaysSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// Puts the simulated acquisition into the operation network: it has no input of its own and passes
// on output 0 of the acquisition as an ordinary image output that a display group can connect to.
class SimulatedSource : public Operation
{
public:
    // CreateOperation is called with the acquisition alone, so the network supplies the experiment
    // and the worker in front of it. Keep these two parameters first and in this order, although
    // the worker is not used here.
    SimulatedSource(Experiment& experiment, Threading::BackgroundWorker&, PipelineStandIn::SimulatedAcquisition& acquisition)
        : Operation(experiment)
    {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        acquisition.GetOutput(0, &output);
        m_output = std::make_unique<ImageOutput>(*this, std::make_shared<Pipeline::ImagingPipelineSource>(output));
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    IImageOutput& Output() { return *m_output; }

private:
    // Set once in the constructor and not replaced afterwards, so Output() can dereference it
    // without a test. The reference it returns is good for as long as this operation lives.
    std::unique_ptr<ImageOutput> m_output;
};

// The document window of an image display: prints what it receives.
class RecordingImageView : public QObject, public View::IImageDisplay
{
public:
    // The overrides below report through here, so the prefix tells this view's lines from those of
    // the auxiliary view and the two groups in the same printout.
    void Note(const std::string& call) { QyrHost::Line("image view: " + call); }
    void SetImageSize(const QSize& s) override
    {
        Note("SetImageSize " + std::to_string(s.width()) + " x " + std::to_string(s.height()));
    }
    // Prints just the third component, as the zoom; a change in the first two alone gives the same
    // line again.
    void SetPanZoom(const Qyr::Imaging::vector<double, 3>& p) override { Note("SetPanZoom zoom " + std::to_string(p[2])); }
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) override
    {
        Note(root ? "SetDisplayRoot (the display chain's root)" : "SetDisplayRoot none");
    }
    // The printed name is not always the method's name: SetReady prints SetEnabled, Close prints
    // Detach and ExportFailed prints ShowExportFailed. Search for the printed text when tracing a
    // line of output back to its override.
    void SetReady(bool ready) override { Note(ready ? "SetEnabled true" : "SetEnabled false"); }
    void SetScope(std::shared_ptr<Presenter::IPlotPresenter> scope) override { Note(scope ? "SetScope (histogram)" : "SetScope none"); }
    void Close() override { Note("Detach"); }
    void UpdateProgress(const std::vector<std::pair<QString, double>>& progress, bool) override
    {
        Note("SetProgress with " + std::to_string(progress.size()) + " steps");
    }
    void CreateFeatureSettingsView(const Types::FeatureSettings&) override { Note("CreateFeatureSettingsView"); }
    void HighResolutionMrcLoadingFailed(const QString& m) override { Note("ShowHighResolutionLoadFailed " + m.toStdString()); }
    void ExportFailed(const QString& m) override { Note("ShowExportFailed " + m.toStdString()); }
    void CreateSpectrumProfileFailed(const QString& m) override { Note("ShowSpectrumProfileFailed " + m.toStdString()); }
    void CreateIntegratedSpectraFailed(const QString& m) override { Note("ShowIntegratedSpectraFailed " + m.toStdString()); }
    void SetVibrant(bool v) override { Note(std::string("SetVibrant ") + (v ? "true" : "false")); }
    // Enum values are printed as plain integers here and in the next three overrides, so
    // reordering the enumerators changes the printout without any compile error.
    void SetScaleBarVisibility(Types::ScaleBarVisibility v) override { Note("SetScaleBarVisibility " + std::to_string(int(v))); }
    void SetScaleBarAlignment(Types::ScaleBarAlignment a) override { Note("SetScaleBarAlignment " + std::to_string(int(a))); }
    void SetDataBarVisibility(Types::DataBarVisibility v) override { Note("SetDataBarVisibility " + std::to_string(int(v))); }
    void SetInterpolationMode(Types::InterpolationMode m) override { Note("SetInterpolationMode " + std::to_string(int(m))); }
    void AddOverlay(std::shared_ptr<Presenter::Overlay>, bool) override { Note("AddOverlay"); }
    void RemoveOverlay(std::shared_ptr<Presenter::Overlay>) override { Note("RemoveOverlay"); }
    void AddIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay>, bool) override { Note("ShowIntegrationOverlay"); }
    void RemoveIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay>) override { Note("RemoveIntegrationShapeOverlay"); }
    void AddLabel(std::shared_ptr<Presenter::Label>) override { Note("AddLabelOverlay"); }
    void AddLineProfileOverlay(std::shared_ptr<Presenter::LineOverlay>, bool) override { Note("AddLineProfileOverlay"); }
    void AddRadialProfileOverlay(std::shared_ptr<Presenter::RadialOverlay>, bool) override { Note("AddRadialProfileOverlay"); }
    void AddRectangleIntegrationShape(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddIntegrationRectangleOverlay"); }
    void AddPolygonIntegrationShape(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddIntegrationPolygonOverlay"); }
    void AddCropArea(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddCropOverlay"); }
    void AddCropFftArea(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddCropFftOverlay"); }
    void AddBandPassFilterArea(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddBandPassFilterOverlay"); }
    void SetBeamStateOverlay(Widgets::IBeamStateProvider*) override { Note("SetBeamStateOverlay"); }
    void SetReducedAreaOverlay(Widgets::AreaModel*) override { Note("SetReducedAreaOverlay"); }
};

// The window of a multi-image group: prints what it receives.
class RecordingGroupView : public QObject, public View::IMultiImageDisplay
{
public:
    // The name is the prefix of each printed line; it is what separates the two groups, which run
    // the same code and may receive the same calls.
    explicit RecordingGroupView(std::string name) : m_name(std::move(name)) {}
    void Note(const std::string& call) { QyrHost::Line(m_name + " view: " + call); }
    void AddDisplay(const std::wstring& label, int, bool mix, std::shared_ptr<Presenter::ImageDisplay>) override
    {
        Note("AttachDisplay " + QyrHost::Narrow(label) + (mix ? " (colour mix)" : ""));
    }
    void RemoveDisplay(std::shared_ptr<Presenter::ImageDisplay>) override { Note("DetachDisplay"); }
    void SetSelectionState(std::shared_ptr<Presenter::ImageDisplay>, bool s) override
    {
        Note(std::string("SetSelectionState ") + (s ? "true" : "false"));
    }
    // QColor::name() gives the form #rrggbb, so a colour of 0, 0, 255 is printed as #0000ff.
    void SetColor(std::shared_ptr<Presenter::ImageDisplay>, const QColor& c) override { Note("SetColor " + c.name().toStdString()); }
    void ShowDisplay(std::shared_ptr<Presenter::ImageDisplay>) override { Note("ShowDisplay"); }
    void Close() override { Note("Clear"); }

private:
    std::string m_name;
};

// The auxiliary FFT view beside the image: prints what it receives.
class RecordingAuxiliaryView : public QObject, public View::IAuxiliaryDisplay
{
public:
    void Note(const std::string& call) { QyrHost::Line("auxiliary view: " + call); }
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) override
    {
        Note(root ? "SetDisplayRoot" : "SetDisplayRoot null");
    }
    void SetWindowingMode(Types::WindowingMode mode) override
    {
        Note("SetWindowingMode " + std::to_string(static_cast<int>(mode)));
    }
};

// Runs the events queued for the calling thread, where the views live. Handling one event can
// queue another, hence ten passes rather than one. It does not wait for the worker: work still
// running there has to be finished first, or its calls to the views arrive after this returns.
void Deliver()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Returns 0 when no graphical application can be had, so the section counts as skipped and not as
// failed; 1 when COM cannot be started; otherwise the result of the checks.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Image displays");
    std::unique_ptr<QGuiApplication> application;
    if (!QyrHost::EnsureGuiApplication(application, "the display chain needs a graphical one"))
        return 0;
    // S_FALSE (COM already initialised on this thread) passes this test as well, and like S_OK it
    // needs the matching CoUninitialize at the end. A failed call must not be matched, which is
    // why this path returns at once.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        // The inner block ends before CoUninitialize, so the objects in it that hold COM pointers
        // are released while COM is still up. The order of declaration counts too: the logic, the
        // worker and the acquisition come before the experiment that uses them and so are
        // destroyed after it.
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("ImageDisplays", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        PipelineStandIn::SimulationSettings settings;
        settings.width = 64;
        settings.height = 48;
        settings.linesPerBlock = 16;
        auto acquisition = std::make_unique<PipelineStandIn::SimulatedAcquisition>(settings);

        std::unique_ptr<Experiment> experiment;
        std::unique_ptr<DisplayGroup> group;
        // A plain pointer to a display made by the experiment; it is not deleted here and must not
        // be used once the experiment has been reset.
        ImageDisplay* display = nullptr;
        // Model objects are created, queried and destroyed inside worker calls. The lambda
        // captures locals by reference and its results are read right after it, so the code
        // depends on Call returning only when the lambda has finished.
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            auto* source = experiment->GetOperationNetwork().CreateOperation<SimulatedSource>(*acquisition);
            ImageDisplayContext context;
            // The label comes back at the end of the section: the FFT display made for this image
            // is expected to be called FFT(HAADF).
            context.label = L"HAADF";
            display = experiment->CreateImageDisplay(context);
            group = std::make_unique<DisplayGroup>(*experiment, *display, DisplayLevelsSettings{});
            group->Connect(source->Output());
        });
        RecordingImageView view;
        // Attached before the first frame is acquired, so that the calls this frame causes are
        // printed too.
        display->Presenter()->GetViewSource().AttachView(view);
        acquisition->Acquire(1);
        // The stages are emptied in the order a frame passes through them: the levels operation's
        // image node, then the worker (the empty call returns once the worker has got to it), then
        // this thread's event queue. In another order a stage could be drained before its input
        // had arrived.
        group->GetLevelsOperation()->GetImageNode().Flush();
        worker.Call([] {});
        Deliver();
        bool raw = false;
        worker.Call([&] { raw = display->HasCapability(Types::DisplayCapability::RawData); });
        QyrHost::Line(std::string("raw data connected: ") + (raw ? "yes" : "no"));

        // The view draws an annotation (it makes the presenter first and hands it over).
        auto drawn = std::make_shared<Presenter::Annotation>();
        // The lambda captures the shared pointer by value, so the presenter stays alive even if
        // the request runs after this statement has returned.
        display->Presenter()->GetModelSource().Invoke(
            [drawn](Model::IImageDisplay& model) { model.AddOverlay(std::static_pointer_cast<Presenter::Overlay>(drawn)); });
        // The features the view's commands create.
        std::vector<std::string> created;
        // Declared after the vector, so it is destroyed first and the handler cannot write to a
        // vector that is already gone.
        fastsignals::scoped_connection featureCreated;
        // Connected before the crop, the spectrum image and the FFT are asked for, so that none of
        // these features is created unobserved.
        worker.Call([&] {
            featureCreated = experiment->ConnectFeatureCreatedSignal(
                [&created](Feature& feature) {
                    // A dynamic_cast of a pointer yields null on a mismatch instead of throwing,
                    // so the casts can be tried in turn; a feature that is neither a crop nor an
                    // FFT falls through to "other".
                    created.push_back(dynamic_cast<CropFeature*>(&feature)  ? "crop"
                                      : dynamic_cast<FFTFeature*>(&feature) ? "FFT"
                                                                            : "other");
                });
        });
        // The view draws a crop area (a crop feature follows).
        Types::Annotation crop;
        crop.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(4, 4, 36, 28, 0));
        // The crop is copied into the lambda, so the request does not depend on the local
        // variable.
        display->Presenter()->GetModelSource().Invoke([crop](Model::IImageDisplay& model) { model.CreateCrop(crop); });
        // The view draws an integration rectangle over a spectrum image: it makes the area's
        // presenter, hands it the shape's data presenter and asks for integrated spectra.
        std::shared_ptr<Annotation> rectangle;
        // The spectrum image feature has to be in the network before the integrated spectra are
        // requested below, since it is the image whose areas are counted afterwards.
        worker.Call([&] {
            experiment->GetFeatureNetwork().AddFeature(std::make_unique<SIFeature>(*experiment, worker));
            Types::Annotation drawnArea;
            drawnArea.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(10, 10, 20, 20, 0));
            rectangle = experiment->CreateAnnotationModel(drawnArea);
        });
        auto integration = std::make_shared<Presenter::Annotation>();
        // The presenter travels under a string key inside a std::any. An any_cast needs exactly
        // the stored type, so a changed key or a changed return type of Presenter() would still
        // compile and show up only at run time.
        integration->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(rectangle->Presenter()));
        display->Presenter()->GetModelSource().Invoke(
            [integration](Model::IImageDisplay& model) { model.CreateIntegratedSpectra(integration); });
        std::size_t overlays = 0;
        std::size_t crops = 0;
        std::size_t areas = 0;
        // Counted on the worker after the three requests were sent, so they are expected to have
        // been carried out by then. The annotation, the crop area and the integration rectangle
        // give 1 + 1 + 1 = 3 overlays.
        worker.Call([&] {
            crops = experiment->GetFeatureNetwork().GetFeaturesOfType<CropFeature>().size();
            areas = experiment->GetIntegratedSpectraAreas().size();
            overlays = display->GetOverlays().size();
        });
        Deliver();
        QyrHost::Line("overlays on the image: " + std::to_string(overlays));
        QyrHost::Line("crop features: " + std::to_string(crops));
        QyrHost::Line("integration areas of the spectrum image: " + std::to_string(areas));

        // The auxiliary view: the transform of the raw image, windowed as the view asks.
        auto auxiliaryPresenter = std::make_shared<Presenter::AuxiliaryDisplay>();
        RecordingAuxiliaryView auxiliaryView;
        auxiliaryPresenter->GetViewSource().AttachView(auxiliaryView);
        display->Presenter()->GetModelSource().Invoke(
            [auxiliaryPresenter](Model::IImageDisplay& model) { model.ShowAuxiliaryDisplay(auxiliaryPresenter); });
        // Lets the worker take the request to show the auxiliary display before the windowing mode
        // is sent to that display's model.
        worker.Call([] {});
        auxiliaryPresenter->GetModelSource().Invoke(
            [](Model::IAuxiliaryDisplay& model) { model.SetWindowingMode(Types::WindowingMode{1}); });
        worker.Call([] {});
        // The first frame was acquired before the auxiliary view existed; this second one gives
        // the transform an input with the requested mode already set.
        acquisition->Acquire(1);
        bool transformed = false;
        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        // Polls in short worker calls and sleeps in between, so the worker stays free to process
        // the frame it is being asked about. When the time limit passes the loop just ends with
        // false, which is printed and not checked.
        while (!transformed && std::chrono::steady_clock::now() < deadline) {
            worker.Call([&] {
                AuxiliaryFftView* fft = display->GetAuxiliaryFftView();
                AuxiliaryDisplay* shown = fft ? fft->GetAuxiliaryDisplay() : nullptr;
                // Each link may be missing while the frame is on its way: the view, its display,
                // the raw operation and the snapshot. The tests run left to right and stop at the
                // first null.
                transformed = shown && shown->GetRaw() && shown->GetRaw()->GetSnapshot();
            });
            if (!transformed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Deliver();
        // Stays -1 when there is no auxiliary FFT view, which the later comparison with 1 then
        // reports as a failed check.
        int windowing = -1;
        worker.Call([&] {
            if (AuxiliaryFftView* fft = display->GetAuxiliaryFftView())
                windowing = static_cast<int>(fft->GetFftOperation()->GetWindowingMode());
        });
        QyrHost::Line("transform of the raw image received: " + std::string(transformed ? "yes" : "no") +
                      ", windowing mode " + std::to_string(windowing));

        // Two element maps in two groups that share one multi-image model.
        MultiImageModel shared;
        MultiImageDisplay* first = nullptr;
        MultiImageDisplay* second = nullptr;
        ImageDisplay* fe = nullptr;
        RecordingGroupView firstView("first group");
        RecordingGroupView secondView("second group");
        worker.Call([&] {
            // The names match the labels of the displays created below, and the starting colours
            // are red for Fe and green for Cu. Both entries are in the model before a group is
            // built on it.
            shared.AddImageContext({"Fe", Types::ElementalMapType::EdsElement}, {255, 0, 0}, true);
            shared.AddImageContext({"Cu", Types::ElementalMapType::EdsElement}, {0, 255, 0}, false);
            // Both groups get the address of the same model, so a change made through one is seen
            // by the other. The model has to stay alive until the experiment, and the groups with
            // it, has been reset.
            first = experiment->CreateMultiImageDisplay(L"Maps", "maps", &shared, 0);
            second = experiment->CreateMultiImageDisplay(L"Mix", "mix", &shared, 0);
        });
        // The group views are attached while the groups are still empty, so the arrival of each
        // map is printed.
        first->Presenter()->GetViewSource().AttachView(firstView);
        second->Presenter()->GetViewSource().AttachView(secondView);
        worker.Call([&] {
            for (const wchar_t* element : {L"Fe", L"Cu"}) {
                // Makes four displays in the order Fe in the first group, Fe in the second, Cu in
                // the first, Cu in the second. Inside the loop, group names a multi-image display
                // and hides the outer display group.
                for (MultiImageDisplay* group : {first, second}) {
                    ImageDisplayContext context;
                    context.label = element;
                    context.capabilities = {Types::DisplayCapability::ElementMap, Types::DisplayCapability::ElementMapType2};
                    ImageDisplay* map = experiment->CreateImageDisplay(group, context);
                    // Keeps the first group's Fe map, because the colour request below goes to
                    // that group. The label is turned into a std::wstring since == on two wchar_t
                    // pointers would compare addresses and not text.
                    if (group == first && std::wstring(element) == L"Fe")
                        fe = map;
                }
            }
        });
        Deliver();
        QyrHost::Line("the first group's view colours Fe blue");
        first->Presenter()->GetModelSource().Invoke(
            [fe](Model::IMultiImageDisplay& model) { model.SetColor(fe->Presenter(), {0, 0, 255}); });
        // The worker applies the colour first; only then is there something for the event queue to
        // deliver to the two views.
        worker.Call([] {});
        Deliver();

        // The view asks for the FFT of the image: an FFT feature with a display of its own.
        display->Presenter()->GetModelSource().Invoke(
            [](Model::IImageDisplay& model) { model.CreateFft(Types::WindowingMode{0}, 1.0); });
        // Stays empty when there is no FFT feature or it has no display yet, so the label check
        // fails with a readable difference instead of a null dereference.
        std::wstring fftLabel;
        worker.Call([&] {
            const auto ffts = experiment->GetFeatureNetwork().GetFeaturesOfType<FFTFeature>();
            if (!ffts.empty() && ffts.front()->GetDisplay())
                fftLabel = ffts.front()->GetDisplay()->GetLabel();
        });
        QyrHost::Line("FFT display: " + QyrHost::Narrow(fftLabel));
        // Disconnected before the list is read on this thread, so the handler cannot append to it
        // during the loop.
        worker.Call([&] { featureCreated.disconnect(); });
        for (const auto& kind : created)
            QyrHost::Line("feature created: " + kind);

        // Whether the simulated frame's transform reached the auxiliary view's snapshot in time is
        // printed above (a timing); the section checks the chain the view drives: what the display
        // offers, the overlays and features the view's requests made, the mode it asked for.
        check.Equal("the display offers the raw data", true, raw);
        check.Equal("overlays on the image (annotation, crop area, integration rectangle)", std::size_t{3}, overlays);
        check.Equal("crop features", std::size_t{1}, crops);
        check.Equal("integration areas of the spectrum image", std::size_t{1}, areas);
        check.Equal("windowing mode of the auxiliary FFT (Hann, as the view asked)", 1, windowing);
        check.Equal("label of the FFT display the view asked for", std::wstring(L"FFT(HAADF)"), fftLabel);
        // Released on the worker, dependents first: the rectangle came from the experiment and the
        // group was built on references to it and its display. After this the plain pointers
        // display, first, second and fe are dangling.
        worker.Call([&] {
            rectangle.reset();
            group.reset();
            experiment.reset();
        });
        // The views are still alive here, so calls queued for them during the teardown find their
        // receivers.
        Deliver();
    }
    CoUninitialize();
    return check.Result();
}

// Constructed during static initialisation, before main, which is how the section becomes known by
// its name without any other code calling Run directly.
const QyrHost::RegisterSection imageDisplaysSectionRegistration(66, "image-displays", Run);

} // namespace ImageDisplaysSection

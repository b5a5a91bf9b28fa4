// The presenter bindings: every pair's trait tables, one binding of each kind across two threads
// (the model on a BackgroundWorker, the view on the GUI thread), and the conversions at the view
// border.
#include "presenters/Annotation.h"
#include "presenters/CameraSettings.h"
#include "presenters/DpcPreset.h"
#include "presenters/EdsSettings.h"
#include "presenters/Feature.h"
#include "presenters/MathDialog.h"
#include "presenters/StemPreset.h"
#include "presenters/ColorMix.h"
#include "presenters/DisplayComplexImage.h"
#include "presenters/DisplayLevels.h"
#include "presenters/EdsDataSelection.h"
#include "presenters/ElementSettings.h"
#include "presenters/ExportRenderOperation.h"
#include "presenters/GL.h"
#include "presenters/ImageDisplay.h"
#include "presenters/Instrument.h"
#include "presenters/Label.h"
#include "presenters/Markers.h"
#include "presenters/OperationSettings.h"
#include "presenters/PlotDisplay.h"
#include "presenters/PlotSeries.h"
#include "presenters/ProfileOverlays.h"
#include "presenters/SpectrumDisplay.h"
#include "presenters/DisplayWindows.h"
#include "presenters/QuantificationOptions.h"
#include "presenters/QuantificationSettings.h"
#include "presenters/Rotation.h"
#include "presenters/TrivaneSettings.h"

#include "Testing/ProcessEventsUntil.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace PresenterBindingsTests {

using namespace Qyr::Oskel;
namespace Imaging = Qyr::Imaging;

namespace BindingTest {

// Table sizes of one pair, kept apart so that a failure shows which side has an entry too many or
// too few.
struct TableInfo
{
    std::size_t model;
    std::size_t view;
    bool compatible;
};

// The sizes of the pair's tables and whether they agree both ways, read from the untyped tables
// the presenter itself checks (a typed entry map per pair would instantiate a map per interface).
template <class M, class V>
TableInfo Info()
{
    const Traits::ItemTable& m = Traits::Item<M>::s_table;
    const Traits::ItemTable& v = Traits::Item<V>::s_table;
    return {m.items.size(), v.items.size(), Traits::CompatibleTables(m, v) && Traits::CompatibleTables(v, m)};
}

// Processes GUI events until the condition holds (or two seconds pass).
bool WaitFor(const std::function<bool()>& condition)
{
    // Callers wrap the result in ASSERT_TRUE, so a timeout ends the test before the lines below
    // index into vectors that were not filled.
    return Qyr::Testing::ProcessEventsUntil(condition);
}

} // namespace BindingTest

using namespace BindingTest;

// The expected sizes are written out by hand. An entry added to or removed from both sides of a
// pair keeps the tables compatible, yet still fails here until the row is updated.
TEST(PresenterBindings, TablesOfEveryPairAgreeAndHaveTheirEntries)
{
    struct Row
    {
        const char* name;
        TableInfo info;
        // One number serves both sides, as the model's and the view's table must have the same
        // size.
        std::size_t entries;
    };
    // The two interfaces of a row need not share a name: the colour mix view is paired with
    // IDisplayNode. The display settings row compares a view interface with itself, so both of its
    // sizes come from the same table.
    const Row rows[] = {
        {"virtual detector", Info<Model::IVemraVirtualDetector, View::IVemraVirtualDetector>(), 15},
        {"camera detector", Info<Model::ICameraDetector, View::ICameraDetector>(), 8},
        {"STEM detector", Info<Model::IStemDetector, View::IStemDetector>(), 11},
        {"EDS detector", Info<Model::IEdsDetector, View::IEdsDetector>(), 11},
        {"EELS detector", Info<Model::IEelsDetector, View::IEelsDetector>(), 4},
        {"detector", Info<Model::IDetector, View::IDetector>(), 1},
        {"optics", Info<Model::IOpticsModel, View::IOpticsView>(), 13},
        {"stage", Info<Model::IStage, View::IStage>(), 3},
        {"instrument control", Info<Model::IInstrumentControl, View::IInstrumentControl>(), 10},
        {"display levels", Info<Model::IDisplayLevels, View::IDisplayLevels>(), 11},
        {"display settings", Info<View::IDisplaySettings, View::IDisplaySettings>(), 10},
        {"complex image", Info<Model::IDisplayComplexImage, View::IDisplayComplexImage>(), 2},
        {"GL", Info<Model::IGL, View::IGL>(), 2},
        {"rotation", Info<Model::IRotation, View::IRotation>(), 0},
        {"colour mix", Info<Model::IDisplayNode, View::IColorMix>(), 0},
        {"export render", Info<Model::IExportRenderOperation, View::IExportRenderOperation>(), 0},
        {"annotation", Info<Model::IAnnotation, View::IAnnotation>(), 1},
        {"label", Info<Model::ILabelModel, View::ILabelView>(), 0},
        {"plot display", Info<Model::IPlotDisplay, View::IPlotDisplay>(), 2},
        {"plot series", Info<Model::IPlotSeries, View::IPlotSeries>(), 0},
        {"image display", Info<Model::IImageDisplay, View::IImageDisplay>(), 1},
        {"range marker", Info<Model::IRangeMarker, View::IRangeMarker>(), 0},
        {"position marker", Info<Model::IPositionMarker, View::IPositionMarker>(), 1},
        {"EDS data selection", Info<Model::IEdsDataSelection, View::IEdsDataSelection>(), 0},
        {"operation settings", Info<Model::IOperationSettings, View::IOperationSettings>(), 0},
        {"EDS element settings", Info<Model::IEdsElementSettings, View::IEdsElementSettings>(), 0},
        {"EELS element settings", Info<Model::IEelsElementSettings, View::IEelsElementSettings>(), 0},
        {"periodic table", Info<Model::IPeriodicTable, View::IPeriodicTable>(), 0},
        {"quantification options", Info<Model::IQuantificationOptions, View::IQuantificationOptions>(), 0},
        {"quantification settings", Info<Model::IQuantificationSettings, View::IQuantificationSettings>(), 5},
        {"Trivane settings", Info<Model::ITrivaneSettings, View::ITrivaneSettings>(), 0},
        {"line overlay", Info<Model::ILineOverlay, View::ILineOverlay>(), 0},
        {"radial overlay", Info<Model::IRadialOverlay, View::IRadialOverlay>(), 0},
        {"spectrum display", Info<Model::ISpectrumDisplay, View::ISpectrumDisplay>(), 0},
        {"auxiliary display", Info<Model::IAuxiliaryDisplay, View::IAuxiliaryDisplay>(), 0},
        {"multi-image display", Info<Model::IMultiImageDisplay, View::IMultiImageDisplay>(), 0},
        {"HTML display", Info<Model::IHtmlDisplay, View::IHtmlDisplay>(), 0},
        {"image series", Info<Model::IImageSeries, View::IImageSeries>(), 0},
        {"feature", Info<Model::IFeature, View::IFeature>(), 0},
        {"maths dialog", Info<Model::IMathDialog, View::IMathDialog>(), 0},
        {"camera preset", Info<Model::ICameraPreset, View::ICameraPreset>(), 4},
        {"DPC preset", Info<Model::IDpcPreset, View::IDpcPreset>(), 0},
        {"STEM preset", Info<Model::IStemPreset, View::IStemPreset>(), 4},
        {"camera settings", Info<Model::ICameraSettings, View::ICameraSettings>(), 3},
        {"EDS settings", Info<Model::IEdsSettings, View::IEdsSettings>(), 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the results of the rows
        // after it.
        EXPECT_EQ(row.info.model, row.entries);
        EXPECT_EQ(row.info.view, row.entries);
        EXPECT_TRUE(row.info.compatible);
    }
    // Registration literals: the key is the text after the last colon.
    EXPECT_NO_THROW(Traits::Item<View::IDisplayLevels>::Find(Traits::g_traitTable<View::IDisplayLevels>, "gamma"));
    EXPECT_NO_THROW(Traits::Item<Model::IDisplayLevels>::Find(Traits::g_traitTable<Model::IDisplayLevels>, "child"));
    // A key that is not in the table must raise an exception and not yield some default entry, so
    // a misspelt key is noticed at the lookup.
    EXPECT_THROW(Traits::Item<Model::IGL>::Find(Traits::g_traitTable<Model::IGL>, "m_none"), std::out_of_range);
    // The STEM preset's model registers its base's m_active under the same key as the view.
    EXPECT_NO_THROW(Traits::Item<Model::IStemPreset>::Find(Traits::g_traitTable<Model::IStemPreset>, "m_active"));
    EXPECT_NO_THROW(Traits::Item<View::IStemPreset>::Find(Traits::g_traitTable<View::IStemPreset>, "m_active"));
}

// Builds each listed presenter with no view or model attached and destroys it again, so both
// constructor and destructor must cope with never having been connected.
TEST(PresenterBindings, EveryPresenterConstructs)
{
    // The common return type also makes the compiler check that each presenter converts to
    // BasePresenter.
    const std::vector<std::function<std::shared_ptr<Threading::BasePresenter>()>> makers = {
        [] { return std::make_shared<Presenter::GL>(); },
        [] { return std::make_shared<Presenter::DisplayLevels>(); },
        [] { return std::make_shared<Presenter::DisplayComplexImage>(); },
        [] { return std::make_shared<Presenter::Rotation>(); },
        [] { return std::make_shared<Presenter::ColorMix>(); },
        [] { return std::make_shared<Presenter::ExportRenderOperation>(); },
        [] { return std::make_shared<Presenter::Annotation>(); },
        [] { return std::make_shared<Presenter::Label>(); },
        [] { return std::make_shared<Presenter::PlotDisplay>(); },
        [] { return std::make_shared<Presenter::ImageDisplay>(); },
        [] { return std::make_shared<Presenter::RangeMarker>(); },
        [] { return std::make_shared<Presenter::PositionMarker>(); },
        [] { return std::make_shared<Presenter::EdsDataSelection>(); },
        [] { return std::make_shared<Presenter::OperationSettings>(); },
        [] { return std::make_shared<Presenter::EdsElementSettings>(); },
        [] { return std::make_shared<Presenter::EelsElementSettings>(); },
        [] { return std::make_shared<Presenter::PeriodicTable>(); },
        [] { return std::make_shared<Presenter::QuantificationOptions>(); },
        [] { return std::make_shared<Presenter::QuantificationSettings>(); },
        [] { return std::make_shared<Presenter::TrivaneSettings>(); },
        [] { return std::make_shared<Presenter::LineOverlay>(); },
        [] { return std::make_shared<Presenter::RadialOverlay>(); },
        [] { return std::make_shared<Presenter::SpectrumDisplay>(); },
        [] { return std::make_shared<Presenter::AuxiliaryDisplay>(); },
        [] { return std::make_shared<Presenter::MultiImageDisplay>(); },
        [] { return std::make_shared<Presenter::HtmlDisplay>(); },
        [] { return std::make_shared<Presenter::ImageSeries>(); },
        [] { return std::make_shared<Presenter::Feature>(); },
        [] { return std::make_shared<Presenter::MathDialog>(); },
        [] { return std::make_shared<Presenter::CameraPreset>(); },
        [] { return std::make_shared<Presenter::DpcPreset>(); },
        [] { return std::make_shared<Presenter::StemPreset>(); },
        [] { return std::make_shared<Presenter::CameraSettings>(); },
        [] { return std::make_shared<Presenter::EdsSettings>(); },
    };
    // The temporary pointer dies at the end of each statement, so one presenter is gone before the
    // next is built.
    for (const auto& make : makers)
        EXPECT_NE(make(), nullptr);
    Presenter::GL gl;
    // Both sources must point back to the presenter that owns them. This one lives on the stack,
    // so the back pointer cannot depend on a shared_ptr owner.
    EXPECT_EQ(gl.GetModelSource().m_presenter, &gl);
    EXPECT_EQ(gl.GetViewSource().m_presenter, &gl);
}

// ---- A display across two threads -------------------------------------------------------------

namespace BindingTest {

// View side of the two-thread test. Overrides with an empty body leave no trace, so a test that
// waits for a certain number of calls does not count them.
class ImageDisplayViewRecorder : public QObject, public View::IImageDisplay
{
public:
    // Both vectors grow together, so the same index in each belongs to the same call. There is no
    // lock, because the calls are expected on the GUI thread; the test confirms that afterwards
    // from the recorded ids.
    void Note(std::string call) { calls.push_back(std::move(call)), threads.push_back(std::this_thread::get_id()); }
    void SetImageSize(const QSize& s) override { Note("size " + std::to_string(s.width()) + "x" + std::to_string(s.height())); }
    // Keeps only the third component. std::to_string prints six decimals, so 2.0 is recorded as
    // 2.000000.
    void SetPanZoom(const Imaging::vector<double, 3>& p) override { Note("panzoom " + std::to_string(p[2])); }
    // Records just whether a presenter was passed, which lets the tests send a null pointer as a
    // normal value.
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) override { Note(root ? "root" : "no root"); }
    void SetReady(bool ready) override { Note(ready ? "ready" : "busy"); }
    void SetScope(std::shared_ptr<Presenter::IPlotPresenter> scope) override { Note(scope ? "scope" : "no scope"); }
    void Close() override { Note("close"); }
    void UpdateProgress(const std::vector<std::pair<QString, double>>& progress, bool busy) override
    {
        // Builds one line from the list in the order received, for example "progress
        // Quantifying=0.500000 busy". An empty list gives "progress busy" or "progress idle".
        std::string text = "progress";
        for (const auto& [name, value] : progress)
            text += " " + name.toStdString() + "=" + std::to_string(value);
        Note(text + (busy ? " busy" : " idle"));
    }
    void CreateFeatureSettingsView(const Types::FeatureSettings& s) override { Note("settings " + s.name); }
    void HighResolutionMrcLoadingFailed(const QString& m) override { Note("mrc " + m.toStdString()); }
    void ExportFailed(const QString& m) override { Note("export " + m.toStdString()); }
    void CreateSpectrumProfileFailed(const QString& m) override { Note("profile " + m.toStdString()); }
    void CreateIntegratedSpectraFailed(const QString& m) override { Note("spectra " + m.toStdString()); }
    void SetVibrant(bool) override { Note("vibrant"); }
    void SetScaleBarVisibility(Types::ScaleBarVisibility) override { Note("scale bar"); }
    void SetScaleBarAlignment(Types::ScaleBarAlignment) override { Note("alignment"); }
    void SetDataBarVisibility(Types::DataBarVisibility) override { Note("data bar"); }
    void SetInterpolationMode(Types::InterpolationMode) override { Note("interpolation"); }
    void AddOverlay(std::shared_ptr<Presenter::Overlay>, bool) override { Note("overlay"); }
    void RemoveOverlay(std::shared_ptr<Presenter::Overlay>) override { Note("remove overlay"); }
    void AddIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay>, bool) override { Note("integration"); }
    void RemoveIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay>) override {}
    void AddLabel(std::shared_ptr<Presenter::Label>) override { Note("label"); }
    void AddLineProfileOverlay(std::shared_ptr<Presenter::LineOverlay>, bool) override {}
    void AddRadialProfileOverlay(std::shared_ptr<Presenter::RadialOverlay>, bool) override {}
    void AddRectangleIntegrationShape(std::shared_ptr<Presenter::Annotation>, bool) override {}
    void AddPolygonIntegrationShape(std::shared_ptr<Presenter::Annotation>, bool) override {}
    void AddCropArea(std::shared_ptr<Presenter::Annotation>, bool) override {}
    void AddCropFftArea(std::shared_ptr<Presenter::Annotation>, bool) override {}
    void AddBandPassFilterArea(std::shared_ptr<Presenter::Annotation>, bool) override {}
    void SetBeamStateOverlay(Widgets::IBeamStateProvider*) override {}
    void SetReducedAreaOverlay(Widgets::AreaModel*) override {}
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

// A model of the image display that records which of its operations ran on which thread.
class ImageDisplayModelRecorder : public Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>
{
public:
    ImageDisplayModelRecorder(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::ImageDisplay> p)
        : Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>(std::move(p))
    {
        // Attaching comes last, when the base, the mutex and the vectors are constructed, so a
        // call that arrives at once finds them ready.
        m_attachment = Threading::ModelSource<Model::IImageDisplay>::Attach(worker, *this);
    }
    // Detaching in the destructor body happens while the mutex and the vectors still exist and the
    // overrides still belong to this class. Leaving it to a base destructor would be too late for
    // a call still on its way.
    ~ImageDisplayModelRecorder() override { Threading::ModelSource<Model::IImageDisplay>::Detach(m_attachment); }
    void Note(const char* call)
    {
        // Needed here, unlike in the view recorder, because the worker writes these vectors while
        // the test thread polls them.
        std::lock_guard l(m);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
    }
    void Closing() override { Note("closing"); }
    void SetPanZoom(const Imaging::vector<double, 3>&) override { Note("panzoom"); }
    void Export(const std::wstring&, Exporting::ExportType) override { Note("export"); }
    void AddOverlay(std::shared_ptr<Presenter::Overlay>) override {}
    void RemoveOverlay(std::shared_ptr<Presenter::Overlay>) override {}
    void CreateIntensityProfile(const Imaging::coordinate<double>&, const Imaging::coordinate<double>&, double) override {}
    void CreateRadialProfile(const Imaging::coordinate<double>&, const Imaging::coordinate<double>&, double) override {}
    void CreateSpectrumProfile(const Imaging::coordinate<double>&, const Imaging::coordinate<double>&, double,
                               const std::wstring&) override {}
    void CreateColorMixProfile(const Imaging::coordinate<double>&, const Imaging::coordinate<double>&, double) override {}
    void CreateIntegratedSpectra(std::shared_ptr<Presenter::Annotation>) override {}
    void ToggleHighResolutionDisplay() override {}
    void CreateFft(Types::WindowingMode, double) override {}
    void SynchronizeTimestamp() override {}
    void CreateCrop(const Types::Annotation&) override {}
    void ShowAuxiliaryDisplay(std::shared_ptr<Presenter::AuxiliaryDisplay>) override {}
    void SetVibrant(bool) override { Note("vibrant"); }
    void SetInterpolationMode(Types::InterpolationMode) override {}
    void ScaleBarVisibilityChanged(Types::ScaleBarVisibility) override {}
    void ScaleBarAlignmentChanged(Types::ScaleBarAlignment) override {}
    void DataBarVisibilityChanged(Types::DataBarVisibility) override {}
    void CreateCropFft(const Types::Annotation&, Types::WindowingMode, double) override {}
    void CreateBandPassFilter(const Types::Annotation&) override {}
    void CreateImageFilter(const Types::ImageFilter&, Utility::UniqueWrapper<Types::OperationSettings>) override {}
    void AddLowDoseAreaOverlay(std::shared_ptr<Presenter::Annotation>) override {}

    std::mutex m;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    // Kept from construction because Detach needs it to undo this particular attachment.
    Threading::ModelAttachment m_attachment;
};

} // namespace BindingTest

// Follows one presenter through its life: values set before a view exists, live calls in both
// directions, a shared value that must not echo, and an orderly teardown. The model is created,
// used and destroyed on the worker, the view on the test thread.
TEST(PresenterBindings, ADisplayAcrossTwoThreads)
{
    // Declared before the presenter and the model, so it is destroyed after them.
    Threading::BackgroundWorker worker("display model");
    auto presenter = std::make_shared<Presenter::ImageDisplay>();
    std::unique_ptr<ImageDisplayModelRecorder> model;
    // The lambda captures locals by reference and its results are used right after, which relies
    // on Call returning only once the lambda has run.
    worker.Call([&] {
        model = std::make_unique<ImageDisplayModelRecorder>(worker, presenter);
        auto& view = presenter->GetViewSource();
        // No view is attached yet, so these three calls have to be kept by the source until one
        // is.
        view.SetImageSize({640, 480});
        view.SetPanZoom({{0.0, 0.0, 2.0}});
        view.SetReady(true);
    });
    ImageDisplayViewRecorder view;
    presenter->GetViewSource().AttachView(view);
    // Compared without processing any events: attaching replays the three calls on the attaching
    // thread before it returns.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"size 640x480", "panzoom 2.000000", "ready"}));

    worker.Call([&] {
        auto& source = presenter->GetViewSource();
        // From here on a view is attached, so calls made on the worker have to cross to the GUI
        // thread and the test must wait for them.
        source.UpdateProgress({{Types::ProcessingStep::Quantifying, 0.5}, {Types::ProcessingStep::ExtractingSpectrumProfile, 1.0}});
        source.ExportFailed(L"Disk full \u00e9");
        source.SetDisplayRoot(nullptr);
        source.SetScope(nullptr);
    });
    // Three replayed calls plus the four just sent make 7. The fixed indices 3 to 6 below depend
    // on this count.
    ASSERT_TRUE(WaitFor([&] { return view.calls.size() == 7; }));
    // The steps arrive under readable names, and the one at 0.5 makes the view busy although the
    // other has reached 1.0.
    EXPECT_EQ(view.calls[3], "progress Quantifying=0.500000 Extracting Spectrum Profile=1.000000 busy");
    // toStdString returns UTF-8, so the accented letter in this narrow literal matches only if the
    // compiler's execution character set is UTF-8 as well.
    EXPECT_EQ(view.calls[4], "export Disk full \u00e9");
    EXPECT_EQ(view.calls[5], "no root");
    EXPECT_EQ(view.calls[6], "no scope");
    // Covers the replayed calls as well as the live ones, although all of them were issued on the
    // worker.
    for (const auto& id : view.threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    // A view-to-model call runs once, on the worker.
    presenter->GetModelSource().Invoke([](Model::IImageDisplay& m) { m.SetVibrant(true); });
    // The recorder's mutex is taken on each poll, because the worker may be appending at that
    // moment.
    ASSERT_TRUE(WaitFor([&] { std::lock_guard l(model->m); return model->calls.size() == 1; }));
    // Gives a wrongly repeated delivery time to arrive. Without the pause the exact comparison
    // below could pass before a second call is recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard l(model->m);
        EXPECT_EQ(model->calls, std::vector<std::string>{"vibrant"});
        EXPECT_NE(model->threads[0], std::this_thread::get_id());
    }

    // The inherited capability presenters cross without echo.
    int viewChanges = 0;
    auto connection = view.m_capabilityPresenters.Changed().connect([&](const std::any&) { ++viewChanges; });
    // A plain int is enough, since after this line it is changed and read only on the worker; that
    // is why its check below runs inside a Call.
    int modelChanges = 0;
    worker.Call([&] {
        model->m_capabilityPresenters.Changed().connect([&](const std::any&) { ++modelChanges; });
        // Set on the model's side only. The view must end up with the one presenter in its list,
        // and each side must report a single change.
        model->m_capabilityPresenters.Set({std::make_shared<Presenter::GL>()});
    });
    ASSERT_TRUE(WaitFor([&] { return view.m_capabilityPresenters.Get().size() == 1; }));
    // Processing events here and then making an empty Call gives an echo the chance to reach
    // either side before the counters are compared.
    QCoreApplication::processEvents();
    worker.Call([] {});
    // A value of 2 would mean that the view's update had travelled to the model and come back.
    EXPECT_EQ(viewChanges, 1);
    worker.Call([&] { EXPECT_EQ(modelChanges, 1); });

    // The view is detached on its own thread while the model still exists; only then is the model
    // taken down.
    presenter->GetViewSource().DetachView(view);
    // The destructor detaches from the presenter, so it runs on the worker, where the model was
    // also attached.
    worker.Call([&] { model.reset(); });
}

// ---- An overlay across two threads ------------------------------------------------------------

namespace BindingTest {

// Records only the positions. The label needs no override, as it is a value held by the interface
// itself.
class PositionMarkerView : public QObject, public View::IPositionMarker
{
public:
    void SetPosition(double position) override { positions.push_back(position); }
    std::vector<double> positions;
};

// Follows the same attach and detach pattern as the image display's recorder, but has no mutex:
// the test does not read the recorded positions and counts its call through an atomic instead.
class PositionMarkerModel : public Threading::Model<Model::IPositionMarker, Presenter::PositionMarker>
{
public:
    PositionMarkerModel(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::PositionMarker> p)
        : Threading::Model<Model::IPositionMarker, Presenter::PositionMarker>(std::move(p))
    {
        m_attachment = Threading::ModelSource<Model::IPositionMarker>::Attach(worker, *this);
    }
    ~PositionMarkerModel() override { Threading::ModelSource<Model::IPositionMarker>::Detach(m_attachment); }
    void PositionChanged(double position) override { moved.push_back(position); }
    std::vector<double> moved;
    Threading::ModelAttachment m_attachment;
};

} // namespace BindingTest

TEST(PresenterBindings, AnOverlayAcrossTwoThreads)
{
    auto presenter = std::make_shared<Presenter::PositionMarker>();
    // The same object seen through its base, to test that a marker's view and model can be found
    // by code that knows only overlays.
    Presenter::Overlay& overlay = *presenter;
    EXPECT_EQ(overlay.GetView(), nullptr);
    EXPECT_EQ(overlay.GetModel(), nullptr);

    Threading::BackgroundWorker worker("marker model");
    std::unique_ptr<PositionMarkerModel> model;
    worker.Call([&] {
        model = std::make_unique<PositionMarkerModel>(worker, presenter);
        // Two ways of reaching a later view are prepared here: the label is a stored value that
        // the view takes over, the position is a call that is replayed.
        model->m_label.Set(L"Fe K\u03b1");
        presenter->GetViewSource().SetPosition(2.5);
    });
    PositionMarkerView view;
    presenter->GetViewSource().AttachView(view);
    // Read directly after attaching, without waiting, so the label must already have been copied
    // over when AttachView returns.
    EXPECT_EQ(view.m_label.Get(), L"Fe K\u03b1");
    EXPECT_EQ(view.positions, std::vector<double>{2.5});
    // The view has several bases, so its address as an overlay may differ from its address as a
    // whole. The cast makes both sides of the comparison refer to the same base.
    EXPECT_EQ(overlay.GetView(), static_cast<View::IOverlay*>(&view));
    EXPECT_EQ(overlay.GetModel(), static_cast<Model::IOverlay*>(model.get()));

    // The view's label reaches the model once and does not come back.
    int viewChanges = 0;
    auto connection = view.m_label.Changed().connect([&](const std::any&) { ++viewChanges; });
    int modelChanges = 0;
    // Connected on the worker, where the model announces its changes, so the counter is not
    // touched from two threads.
    worker.Call([&] { model->m_label.Changed().connect([&](const std::any&) { ++modelChanges; }); });
    // This change starts on the GUI thread, the opposite direction to the label set before
    // attaching.
    view.m_label.Set(L"Cu L");
    worker.Call([] {});
    ASSERT_TRUE(WaitFor([&] {
        std::wstring label;
        // The label belongs to the worker, so each poll copies it there into a local, which the
        // GUI thread reads after Call has returned.
        worker.Call([&] { label = model->m_label.Get(); });
        return label == L"Cu L";
    }));
    QCoreApplication::processEvents();
    // The single change is the view's own Set. An echo from the model would raise this to 2.
    EXPECT_EQ(viewChanges, 1);
    worker.Call([&] { EXPECT_EQ(modelChanges, 1); });

    // A view-to-model call runs once, on the worker.
    std::atomic<int> calls{0};
    std::thread::id where;
    presenter->GetModelSource().Invoke([&](Model::IPositionMarker& m) {
        m.PositionChanged(3.0);
        where = std::this_thread::get_id();
        // Comes after the plain write to the thread id. Once the other thread sees the count at 1,
        // that earlier write is visible too, so the id needs no atomic of its own; swapping the
        // two would create a data race.
        ++calls;
    });
    ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
    EXPECT_NE(where, std::this_thread::get_id());

    presenter->GetViewSource().DetachView(view);
    // Detaching the view clears only the view's side. The model remains attached until its
    // destructor runs on the worker below.
    EXPECT_EQ(overlay.GetView(), nullptr);
    worker.Call([&] { model.reset(); });
    // The model's destructor detached it, so the presenter must not keep a pointer to the
    // destroyed object.
    EXPECT_EQ(overlay.GetModel(), nullptr);
}

// ---- Settings across two threads --------------------------------------------------------------

namespace BindingTest {

// Keeps states and messages without a lock, as they are filled and read on the GUI thread.
class QuantificationSettingsViewRecorder : public QObject, public View::IQuantificationSettings
{
public:
    void SetQuantificationState(Types::QuantificationState state) override { states.push_back(state); }
    void ShowErrorMessage(const QString& message) override { messages.push_back(message); }
    void EelsElementSettingsCreated() override {}
    std::vector<Types::QuantificationState> states;
    std::vector<QString> messages;
};

// The operations do nothing. The stub exists so that the test can set the shared values the
// interface carries and have them cross to the view.
class QuantificationSettingsModelStub
    : public Threading::Model<Model::IQuantificationSettings, Presenter::QuantificationSettings>
{
public:
    QuantificationSettingsModelStub(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::QuantificationSettings> p)
        : Threading::Model<Model::IQuantificationSettings, Presenter::QuantificationSettings>(std::move(p))
    {
        m_attachment = Threading::ModelSource<Model::IQuantificationSettings>::Attach(worker, *this);
    }
    ~QuantificationSettingsModelStub() override
    {
        Threading::ModelSource<Model::IQuantificationSettings>::Detach(m_attachment);
    }
    void Cancel() override {}
    void CopyQuantificationSettings() override {}
    void CopyElementSettings() override {}
    void Save(std::wstring) override {}
    void Load(std::wstring, Types::QuantificationSettingsSaveLoadType) override {}
    Threading::ModelAttachment m_attachment;
};

// Can be created with an empty body because the interface leaves no pure function open. Its whole
// exchange with the model runs through value members such as gamma, child and inverted.
class DisplayLevelsViewStub : public QObject, public View::IDisplayLevels
{
};

// Model counterpart without operations; it adds only the attachment, so the values it inherits
// take part in the exchange.
class DisplayLevelsModelStub : public Threading::Model<Model::IDisplayLevels, Presenter::DisplayLevels>
{
public:
    DisplayLevelsModelStub(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::DisplayLevels> p)
        : Threading::Model<Model::IDisplayLevels, Presenter::DisplayLevels>(std::move(p))
    {
        m_attachment = Threading::ModelSource<Model::IDisplayLevels>::Attach(worker, *this);
    }
    ~DisplayLevelsModelStub() override { Threading::ModelSource<Model::IDisplayLevels>::Detach(m_attachment); }
    Threading::ModelAttachment m_attachment;
};

} // namespace BindingTest

TEST(PresenterBindings, SettingsAcrossTwoThreads)
{
    auto presenter = std::make_shared<Presenter::QuantificationSettings>();
    // Four of the nested presenters exist from construction on. The EELS one starts out null, so
    // its users have to test for that.
    EXPECT_NE(presenter->GetQuantificationOptionsPresenter(), nullptr);
    EXPECT_NE(presenter->GetEdsElementSettingsPresenter(), nullptr);
    EXPECT_NE(presenter->GetPeriodicTablePresenter(), nullptr);
    EXPECT_NE(presenter->GetTrivaneSettingsPresenter(), nullptr);
    EXPECT_EQ(presenter->GetEelsElementSettingsPresenter(), nullptr);

    Threading::BackgroundWorker worker("settings model");
    std::unique_ptr<QuantificationSettingsModelStub> model;
    worker.Call([&] { model = std::make_unique<QuantificationSettingsModelStub>(worker, presenter); });
    QuantificationSettingsViewRecorder view;
    presenter->GetViewSource().AttachView(view);
    // Changed only by handlers on the view's values and read on the same thread, so plain integers
    // are enough.
    int counts = 0, metadata = 0;
    auto c1 = view.m_countsPerPixel.Changed().connect([&](const std::any&) { ++counts; });
    auto c2 = view.m_metadata.Changed().connect([&](const std::any&) { ++metadata; });

    worker.Call([&] {
        // The count stays at 120 while the warnings are emptied, so the second Set below brings an
        // equal value and must not be announced.
        Types::SIStatistics statistics(120.0);
        model->m_countsPerPixel.Set(statistics);
        statistics.warnings.clear();   // the same count with other warnings: no change
        model->m_countsPerPixel.Set(statistics);
        Qyr::MetadataLib::Metadata record;
        model->m_metadata.Set(record);
        // Unlike the statistics, the metadata is announced although nothing in it changed, so two
        // Sets must give two notifications.
        model->m_metadata.Set(record);   // always announced
        presenter->GetViewSource().SetQuantificationState(Types::QuantificationState::Busy);
        presenter->GetViewSource().ShowErrorMessage(L"Could not load settings file:\n\n/tmp/a.xml");
    });
    // Waits for items sent after both count updates, so a wrongly sent second count change would
    // have been on its way before them.
    ASSERT_TRUE(WaitFor([&] { return metadata == 2 && view.messages.size() == 1; }));
    EXPECT_EQ(counts, 1);
    // Exact comparison is fine for this double: the value is only passed along, not calculated.
    EXPECT_EQ(view.m_countsPerPixel.Get().countsPerPixel, 120.0);
    EXPECT_EQ(view.states, std::vector<Types::QuantificationState>{Types::QuantificationState::Busy});
    EXPECT_EQ(view.messages[0], QString("Could not load settings file:\n\n/tmp/a.xml"));
    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { model.reset(); });

    // The display levels reach the view through its inherited display settings.
    auto levels = std::make_shared<Presenter::DisplayLevels>();
    // The second half repeats the setup for a pair whose view gets most of its values from a base
    // interface.
    std::unique_ptr<DisplayLevelsModelStub> levelsModel;
    worker.Call([&] { levelsModel = std::make_unique<DisplayLevelsModelStub>(worker, levels); });
    DisplayLevelsViewStub levelsView;
    levels->GetViewSource().AttachView(levelsView);
    auto child = std::make_shared<Presenter::GL>();
    worker.Call([&] {
        levelsModel->gamma.Set(0.5);
        levelsModel->child.Set(child);
    });
    // Reading gamma through the base shows that the inherited value itself is connected and not a
    // second one in the derived interface.
    View::IDisplaySettings& settings = levelsView;
    // The child is compared by pointer, so the view must receive the same presenter and not a copy
    // of it.
    ASSERT_TRUE(WaitFor([&] { return settings.gamma.Get() == 0.5 && levelsView.child.Get() == child; }));
    // Now the other way: set on the view, then read on the worker until the model has it.
    levelsView.inverted.Set(true);
    ASSERT_TRUE(WaitFor([&] {
        bool inverted = false;
        worker.Call([&] { inverted = levelsModel->inverted.Get(); });
        return inverted;
    }));
    levels->GetViewSource().DetachView(levelsView);
    worker.Call([&] { levelsModel.reset(); });
}

// ---- Conversions at the view border -----------------------------------------------------------

TEST(PresenterBindings, ProgressMapsBecomeTheViewsList)
{
    using S = Types::ProcessingStep;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row gives the raw progress map, the list the view should receive and whether it should
    // be shown as busy.
    struct Row
    {
        const char* name;
        std::map<S, double> progress;
        std::vector<std::pair<QString, double>> list;
        bool busy;
    };
    // A lone step at 1.0 is left out, but beside a step at 0.5 it is listed and the view is busy.
    // FrameCount at 12 and ScanLinePos at 3 are counters: listed, yet not busy. Steps 11 and -1
    // are dropped even at 0.5, as are the negative and NaN values.
    const std::vector<Row> rows = {
        {"finished step", {{S::Quantifying, 1.0}}, {}, false},
        {"running and counter", {{S::Quantifying, 0.5}, {S::ExtractingSpectrumProfile, 1.0}},
         {{"Quantifying", 0.5}, {"Extracting Spectrum Profile", 1.0}}, true},
        {"frame count", {{S::FrameCount, 12.0}}, {{"FrameCount", 12.0}}, false},
        {"step 11 and a negative step", {{S{11}, 0.5}, {S{-1}, 0.5}, {S::ScanLinePos, 3.0}}, {{"ScanLinePos", 3.0}}, false},
        {"negative and NaN values of steps 1-5", {{S::PreFiltering, -0.1}, {S::Exporting, nan}}, {}, false},
        {"empty", {}, {}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Presenter::ImageDisplay presenter;
        // Sent before the view exists, so attaching replays it at once and the test needs neither
        // a worker nor a wait.
        presenter.GetViewSource().UpdateProgress(row.progress);
        ImageDisplayViewRecorder view;
        std::vector<std::pair<QString, double>> seen;
        presenter.GetViewSource().AttachView(view);
        // An empty list must still be sent, since that is how the view learns that nothing is
        // running any more. The check also protects the read of calls[0] below.
        ASSERT_EQ(view.calls.size(), 1u);
        // Built with the same formatting as the recorder, so the rows can state names and numbers
        // in place of finished strings.
        std::string expected = "progress";
        for (const auto& [name, value] : row.list)
            expected += " " + name.toStdString() + "=" + std::to_string(value);
        EXPECT_EQ(view.calls[0], expected + (row.busy ? " busy" : " idle"));
        presenter.GetViewSource().DetachView(view);
    }
}

TEST(PresenterBindings, ColoursRangesAndNamesAtTheViewBorder)
{
    struct BlendRow
    {
        // The factor is limited to 0 to 1 and scaled to an alpha with the fraction cut off: 0.5
        // gives 127.5 and so 127. 2.0 ends at 255, -1.0 and NaN at 0.
        double factor;
        unsigned char alpha;
    };
    for (const BlendRow& row : {BlendRow{1.0, 255}, BlendRow{0.5, 127}, BlendRow{0.0, 0}, BlendRow{2.0, 255},
                                BlendRow{-1.0, 0}, BlendRow{std::nan(""), 0}})
    {
        const auto color = Presenter::BlendColor(row.factor);
        // The colour part stays white in each row; only the alpha depends on the factor. The
        // factor is added to the message to identify a failing row.
        EXPECT_EQ(color, (Types::MixColor{255, 255, 255, row.alpha})) << row.factor;
    }
    EXPECT_EQ(Presenter::RangePair(Imaging::range<double>{-2.0, 7.5}), (std::pair<double, double>(-2.0, 7.5)));
    // Four times -1 means "no colour" and must give an invalid QColor, not black.
    EXPECT_FALSE(Presenter::PlotColor({-1, -1, -1, -1}).isValid());
    EXPECT_EQ(Presenter::PlotColor({1, 2, 3, 4}), QColor(1, 2, 3, 4));

    // The colour mix's blend mode travels negated: alpha blending is 0.
    struct MixView : QObject, View::IColorMix
    {
        void AddChild(std::shared_ptr<Threading::BasePresenter>) override {}
        void SetChildOrder(std::shared_ptr<Threading::BasePresenter>, int) override {}
        void RemoveChild(std::shared_ptr<Threading::BasePresenter>) override {}
        void SetChildColor(std::shared_ptr<Threading::BasePresenter>, const Types::MixColor&) override {}
        // Stores what arrives as a plain integer, so the test sees the value after the conversion.
        void SetBlendMode(int mode) override { modes.push_back(mode); }
        std::vector<int> modes;
    };
    Presenter::ColorMix mix;
    mix.GetViewSource().SetBlendMode(true);
    mix.GetViewSource().SetBlendMode(false);
    MixView mixView;
    mix.GetViewSource().AttachView(mixView);
    // True arrives as 0 and false as 1. Both calls are replayed in the order sent; the later one
    // does not replace the earlier.
    EXPECT_EQ(mixView.modes, (std::vector<int>{0, 1}));
    mix.GetViewSource().DetachView(mixView);
}

// Tests the conversion as a free function, so no presenter or view is involved. The result is
// empty when there is nothing to send, which differs from a count of zero.
TEST(PresenterBindings, ImageSeriesFrameCountFromProgress)
{
    using S = Types::ProcessingStep;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* name;
        std::map<S, double> progress;
        std::optional<std::int32_t> count;
    };
    // FrameIntegration takes precedence over FrameCount, and fractions are cut off: 3.0 and 7.9
    // give 7, and -2.7 gives -2. Values such as 1e12 or infinity must be limited first, because
    // converting a double outside the int32 range is undefined.
    const std::vector<Row> rows = {
        {"steps 0 and 5 give step 5", {{S::FrameCount, 3.0}, {S::FrameIntegration, 7.9}}, 7},
        {"step 0 only", {{S::FrameCount, 12.0}}, 12},
        {"neither", {{S::Quantifying, 0.5}}, std::nullopt},
        {"NaN sends nothing", {{S::FrameIntegration, nan}}, std::nullopt},
        {"negative truncates toward zero", {{S::FrameCount, -2.7}}, -2},
        {"too large is limited", {{S::FrameCount, 1e12}}, std::numeric_limits<std::int32_t>::max()},
        {"too small is limited", {{S::FrameCount, -1e12}}, std::numeric_limits<std::int32_t>::min()},
        {"infinity is limited", {{S::FrameCount, std::numeric_limits<double>::infinity()}},
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Presenter::SeriesFrameCount(row.progress), row.count) << row.name;
    // Takes only three channels and sets alpha to 255.
    EXPECT_EQ(Presenter::OpaqueColor({255, 0, 0}), QColor(255, 0, 0, 255));
    // Two pairs with four different numbers, so a mixed-up order of pairs or of begin and end
    // would show.
    EXPECT_EQ(Presenter::RangePairs({{1.0, 2.0}, {3.0, 4.0}}),
              (Types::RangePairs{{1.0, 2.0}, {3.0, 4.0}}));
}

} // namespace PresenterBindingsTests

// The model side of image displays: capabilities, overlays, the display base and the image display
// with a recording view.

#include "ExperimentTestSupport.h"
#include "TestExperiment.h"

#include "Annotations/Annotation.h"
#include "DisplayCapabilities/ContrastModeCapability.h"
#include "DisplayCapabilities/DisplayCapabilities.h"
#include "DisplayCapabilities/EnumCapabilities.h"
#include "Displays/ImageDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Settings/MultiImageModel.h"
#include "Operations/DisplayGroup.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"
#include "Presenter/ShapeData.h"
#include "presenters/GL.h"
#include "presenters/Label.h"
#include "Types/Shape.h"

#include "Diagnostics/Exception.h"
#include "Strings/StringConversion.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QObject>

#include <any>
#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ImageDisplayTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Capability = Types::DisplayCapability;
using Color = Qyr::Imaging::rgba_type<unsigned char>;

// Counts the announcements of a trait and keeps the last value.
template <class T>
struct TraitProbe
{
    explicit TraitProbe(Traits::Trait<T>& trait)
        : connection(trait.Changed().connect([this](const std::any& value) {
              ++count;
              last = std::any_cast<T>(value);
          }))
    {
    }
    int count = 0;
    T last{};
    fastsignals::scoped_connection connection;
};

// A capability of its own, with a presenter, for the container tests.
class OtherCapability : public Threading::ICapability
{
public:
    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return presenter; }
    std::shared_ptr<Threading::BasePresenter> presenter = std::make_shared<Presenter::GL>();
};

// ---- Capabilities ------------------------------------------------------------------------------

TEST(DisplayCapabilitiesTest, OnlyRealChangesOfTheFlagSetArePublished)
{
    struct Row
    {
        const char* name;
        std::function<void(EnumCapabilities&)> change;
        int published;
        std::set<Capability> after;
    };
    const std::set<Capability> start{Capability::StemImage, Capability::ScanImage};
    const std::vector<Row> rows{
        {"adding a present flag", [](EnumCapabilities& c) { c.Add(Capability::StemImage); }, 0, start},
        {"removing an absent flag", [](EnumCapabilities& c) { c.Remove(Capability::Plot); }, 0, start},
        {"setting an equal set", [&](EnumCapabilities& c) { c.Set(start); }, 0, start},
        {"adding a new flag", [](EnumCapabilities& c) { c.Add(Capability::RawData); }, 1,
         {Capability::StemImage, Capability::RawData, Capability::ScanImage}},
        {"removing a present flag", [](EnumCapabilities& c) { c.Remove(Capability::StemImage); }, 1,
         {Capability::ScanImage}},
        {"setting another set", [](EnumCapabilities& c) { c.Set({Capability::Plot}); }, 1, {Capability::Plot}},
    };
    Threading::BackgroundWorker worker("capabilities");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EnumCapabilities capabilities(worker, start);
        TraitProbe<std::set<Capability>> probe(capabilities.capabilities);
        row.change(capabilities);
        EXPECT_EQ(probe.count, row.published);
        if (row.published) {
            EXPECT_EQ(probe.last, row.after);   // the whole set, once
        }
        EXPECT_EQ(capabilities.Get(), row.after);
    }
}

TEST(DisplayCapabilitiesTest, TheFlagSetComesFirstAndCannotBeRemoved)
{
    Threading::BackgroundWorker worker("capabilities");
    DisplayCapabilities capabilities(worker, {Capability::CameraImage});
    int changes = 0;
    fastsignals::scoped_connection c = capabilities.ConnectCapabilitiesChangedSignal([&] { ++changes; });
    ASSERT_EQ(capabilities.GetPresenters().size(), 1u);
    EXPECT_EQ(capabilities.GetPresenters()[0], capabilities.GetEnumCapabilities().Presenter());

    auto* other = capabilities.Add(std::make_unique<OtherCapability>());
    EXPECT_EQ(changes, 1);
    EXPECT_THROW(capabilities.Remove(static_cast<Model::IEnumCapabilities*>(&capabilities.GetEnumCapabilities())),
                 std::invalid_argument);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(capabilities.HasCapability(Capability::CameraImage));
    capabilities.Remove(other);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(capabilities.GetPresenters().size(), 1u);

    auto copy = capabilities.GetCapabilities();
    copy.insert(Capability::Plot);
    EXPECT_FALSE(capabilities.HasCapability(Capability::Plot));   // a copy
}

// ---- Fixture: an experiment on the test's thread -----------------------------------------------

// An operation with a texture output whose display root is a presenter of its own.
class RootOperation : public Operation
{
public:
    RootOperation(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), m_output(std::make_unique<TextureOutput>(*this))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ITextureOutput& Output() { return *m_output; }
    void Report(const ProgressMap& progress) { m_output->UpdateProgress(progress); }
    std::shared_ptr<Presenter::GL> root = std::make_shared<Presenter::GL>();

protected:
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput&) override { return root; }

private:
    std::unique_ptr<TextureOutput> m_output;
};

// Records every call the image display's view receives, in order.
class RecordingView : public QObject, public View::IImageDisplay
{
public:
    void Note(std::string call) { calls.push_back(std::move(call)); }
    void SetImageSize(const QSize& s) override
    {
        Note("SetImageSize " + std::to_string(s.width()) + "x" + std::to_string(s.height()));
    }
    void SetPanZoom(const Qyr::Imaging::vector<double, 3>&) override { Note("SetPanZoom"); }
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) override
    {
        Note(root ? "SetDisplayRoot" : "SetDisplayRoot null");
    }
    void SetReady(bool ready) override { Note(ready ? "SetEnabled true" : "SetEnabled false"); }
    void SetScope(std::shared_ptr<Presenter::IPlotPresenter> scope) override { Note(scope ? "SetScope" : "SetScope null"); }
    void Close() override { Note("Detach"); }
    void UpdateProgress(const std::vector<std::pair<QString, double>>& progress, bool busy) override
    {
        std::string text = "SetProgress";
        for (const auto& [name, value] : progress)
            text += " " + name.toStdString();
        Note(text + (busy ? " busy" : ""));
    }
    void CreateFeatureSettingsView(const Types::FeatureSettings&) override { Note("CreateFeatureSettingsView"); }
    void HighResolutionMrcLoadingFailed(const QString& m) override { Note("ShowHighResolutionLoadFailed " + m.toStdString()); }
    void ExportFailed(const QString& m) override { Note("ShowExportFailed " + m.toStdString()); }
    void CreateSpectrumProfileFailed(const QString& m) override { Note("ShowSpectrumProfileFailed " + m.toStdString()); }
    void CreateIntegratedSpectraFailed(const QString& m) override { Note("ShowIntegratedSpectraFailed " + m.toStdString()); }
    void SetVibrant(bool v) override { Note(v ? "SetVibrant true" : "SetVibrant false"); }
    void SetScaleBarVisibility(Types::ScaleBarVisibility) override { Note("SetScaleBarVisibility"); }
    void SetScaleBarAlignment(Types::ScaleBarAlignment) override { Note("SetScaleBarAlignment"); }
    void SetDataBarVisibility(Types::DataBarVisibility) override { Note("SetDataBarVisibility"); }
    void SetInterpolationMode(Types::InterpolationMode) override { Note("SetInterpolationMode"); }
    void AddOverlay(std::shared_ptr<Presenter::Overlay>, bool) override { Note("AddOverlay"); }
    void RemoveOverlay(std::shared_ptr<Presenter::Overlay>) override { Note("RemoveOverlay"); }
    void AddIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay>, bool) override { Note("ShowIntegrationOverlay"); }
    void RemoveIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay>) override { Note("RemoveIntegrationShapeOverlay"); }
    void AddLabel(std::shared_ptr<Presenter::Label>) override { Note("AddLabelOverlay"); }
    void AddLineProfileOverlay(std::shared_ptr<Presenter::LineOverlay>, bool) override { Note("AddLineProfileOverlay"); }
    void AddRadialProfileOverlay(std::shared_ptr<Presenter::RadialOverlay>, bool) override { Note("AddRadialProfileOverlay"); }
    void AddRectangleIntegrationShape(std::shared_ptr<Presenter::Annotation>, bool n) override
    {
        Note(std::string("AddIntegrationRectangleOverlay ") + (n ? "true" : "false"));
    }
    void AddPolygonIntegrationShape(std::shared_ptr<Presenter::Annotation>, bool n) override
    {
        Note(std::string("AddIntegrationPolygonOverlay ") + (n ? "true" : "false"));
    }
    void AddCropArea(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddCropOverlay"); }
    void AddCropFftArea(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddCropFftOverlay"); }
    void AddBandPassFilterArea(std::shared_ptr<Presenter::Annotation>, bool) override { Note("AddBandPassFilterOverlay"); }
    void SetBeamStateOverlay(Widgets::IBeamStateProvider*) override { Note("SetBeamStateOverlay"); }
    void SetReducedAreaOverlay(Widgets::AreaModel*) override { Note("SetReducedAreaOverlay"); }

    std::vector<std::string> calls;
};

struct ImageDisplayFixture : ::testing::Test
{
    // Display groups create their pipeline filters through COM.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }

    ImageDisplay* MakeDisplay(std::set<Capability> capabilities = {})
    {
        ImageDisplayContext context;
        context.label = L"shown";
        context.capabilities = std::move(capabilities);
        ImageDisplay* display = experiment->CreateImageDisplay(context);
        display->Presenter()->GetViewSource().AttachView(view);
        Pump();
        view.calls.clear();
        return display;
    }
    // Delivers the view calls queued to this (the GUI) thread.
    void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<std::string> Calls()
    {
        Pump();
        auto calls = view.calls;
        view.calls.clear();
        return calls;
    }
    Experiment& Exp() { return *experiment; }
    Threading::BackgroundWorker& Worker() { return experiment->GetBackgroundWorker(); }

    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
    RecordingView view;
};

polymorphic_value<Types::Shape> Rectangle()
{
    return polymorphic_value<Types::Shape>(Types::RectangleShape(1, 2, 10, 20, 0));
}

polymorphic_value<Types::Shape> Polygon()
{
    return polymorphic_value<Types::Shape>(
        Types::PolygonShape({{0.0, 0.0}, {4.0, 0.0}, {4.0, 4.0}}));
}

Types::Annotation AnnotationWith(polymorphic_value<Types::Shape> shape)
{
    Types::Annotation annotation;
    annotation.shape = std::move(shape);
    return annotation;
}

// ---- Overlays ----------------------------------------------------------------------------------

TEST(OverlayRoles, EqualityComparesTypeCodeColourFontAndTheInverseFlag)
{
    using namespace Types::Overlay;
    const Color yellow{255, 255, 0, 255};
    Types::Font font{true, false, false, 50, 12.0, "Sans", {}};
    Types::Font otherWeight = font;
    otherWeight.weight = 70;   // not compared
    Types::Font otherFamily = font;
    otherFamily.family = "Serif";
    struct Row
    {
        const char* name;
        std::unique_ptr<Types::OverlayRoleBase> a, b;
        bool equal;
    };
    std::vector<Row> rows;
    rows.push_back({"same type and fields", std::make_unique<SIAreaRole>(3, yellow), std::make_unique<SIAreaRole>(3, yellow), true});
    rows.push_back({"other type", std::make_unique<SIAreaRole>(3, yellow), std::make_unique<CropRole>(3, yellow), false});
    rows.push_back({"other code", std::make_unique<CropRole>(3, yellow), std::make_unique<CropRole>(4, yellow), false});
    rows.push_back({"one colour absent", std::make_unique<CropRole>(3, yellow), std::make_unique<CropRole>(3, std::nullopt), false});
    rows.push_back({"both colours absent", std::make_unique<CropRole>(3, std::nullopt), std::make_unique<CropRole>(3, std::nullopt), true});
    rows.push_back({"other alpha", std::make_unique<CropRole>(3, yellow), std::make_unique<CropRole>(3, Color{255, 255, 0, 1}), false});
    rows.push_back({"font weight is not compared", std::make_unique<CropRole>(3, yellow, font),
                    std::make_unique<CropRole>(3, yellow, otherWeight), true});
    rows.push_back({"font family is", std::make_unique<CropRole>(3, yellow, font),
                    std::make_unique<CropRole>(3, yellow, otherFamily), false});
    rows.push_back({"one font absent", std::make_unique<CropRole>(3, yellow, font), std::make_unique<CropRole>(3, yellow), false});
    rows.push_back({"inverse flag differs", std::make_unique<InverseFFTOverlayRole>(1, yellow, std::nullopt, true),
                    std::make_unique<InverseFFTOverlayRole>(1, yellow, std::nullopt, false), false});
    rows.push_back({"inverse flag equal", std::make_unique<InverseFFTOverlayRole>(1, yellow, std::nullopt, true),
                    std::make_unique<InverseFFTOverlayRole>(1, yellow, std::nullopt, true), true});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(*row.a == *row.b, row.equal);
        EXPECT_EQ(*row.b == *row.a, row.equal);
    }
}

TEST_F(ImageDisplayFixture, AnnotationOverlayConstructorsFindOrMakeTheirAnnotation)
{
    // From data: a new annotation that the experiment does not keep.
    AnnotationOverlay fromData(Exp(), Worker(), AnnotationWith(Rectangle()));
    ASSERT_NE(fromData.GetAnnotationModel(), nullptr);
    EXPECT_TRUE(fromData.GetShape());
    EXPECT_TRUE(Exp().GetAnnotations().empty());
    EXPECT_EQ(fromData.m_pDataPresenter.Get(), fromData.GetAnnotationModel()->Presenter());

    // From a shared annotation: the same object.
    auto shared = Exp().CreateAnnotationModel(AnnotationWith(Polygon()));
    AnnotationOverlay fromModel(Exp(), Worker(), shared);
    EXPECT_EQ(fromModel.GetAnnotationModel(), shared.get());

    // From a presenter without data presenter: a default annotation, not kept by the experiment.
    const auto kept = Exp().GetAnnotations().size();
    AnnotationOverlay fromEmpty(Exp(), Worker(), std::make_shared<Presenter::Annotation>());
    ASSERT_NE(fromEmpty.GetAnnotationModel(), nullptr);
    EXPECT_EQ(Exp().GetAnnotations().size(), kept);

    // From a presenter whose data presenter has a model: that model.
    auto withModel = std::make_shared<Presenter::Annotation>();
    withModel->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(shared->Presenter()));
    AnnotationOverlay fromBound(Exp(), Worker(), withModel);
    EXPECT_EQ(fromBound.GetAnnotationModel(), shared.get());

    // From a presenter whose data presenter has no model: a new annotation the experiment keeps.
    auto unbound = std::make_shared<Presenter::Annotation>();
    auto data = std::make_shared<Presenter::ShapeData>();
    unbound->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(data));
    AnnotationOverlay fromUnbound(Exp(), Worker(), unbound);
    ASSERT_NE(fromUnbound.GetAnnotationModel(), nullptr);
    EXPECT_EQ(fromUnbound.GetAnnotationModel()->Presenter(), data);
    EXPECT_EQ(Exp().GetAnnotations().size(), kept + 1);
}

TEST_F(ImageDisplayFixture, ShareSeesTheSameAnnotationAndCloneACopyOfTheSameType)
{
    auto annotation = Exp().CreateAnnotationModel(AnnotationWith(Rectangle()));
    annotation->SetAnnotationType(Annotation::Type::Internal);
    IntegrationRectangleOverlay original(Exp(), Worker(), annotation);

    auto shared = original.Share();
    auto cloned = original.Clone();
    auto& sharedOverlay = dynamic_cast<AnnotationOverlay&>(*shared);
    auto& clonedOverlay = dynamic_cast<AnnotationOverlay&>(*cloned);
    EXPECT_EQ(dynamic_cast<IntegrationRectangleOverlay*>(cloned.get()), nullptr);   // a plain annotation overlay
    EXPECT_EQ(clonedOverlay.GetAnnotationModel()->GetAnnotationType(), Annotation::Type::Internal);

    original.SetLabel(L"renamed");
    EXPECT_EQ(sharedOverlay.GetLabel(), L"renamed");
    EXPECT_NE(clonedOverlay.GetLabel(), L"renamed");
    EXPECT_NE(clonedOverlay.GetAnnotationModel(), original.GetAnnotationModel());
}

TEST_F(ImageDisplayFixture, IntegrationRectanglesAreYellowSIAreasAndSettersPublishOnlyChanges)
{
    IntegrationRectangleOverlay overlay(Exp(), Worker(), Exp().CreateAnnotationModel(AnnotationWith(Rectangle())));
    const auto& role = overlay.GetRole();
    ASSERT_TRUE(role);
    EXPECT_NE(dynamic_cast<const Types::Overlay::SIAreaRole*>(&*role), nullptr);
    EXPECT_EQ(role->code, 3);
    EXPECT_EQ(role->color, (Color{255, 255, 0, 255}));
    EXPECT_FALSE(overlay.IsShared());

    TraitProbe<polymorphic_value<Types::OverlayRoleBase>> roles(overlay.GetAnnotationModel()->m_role);
    overlay.SetRole(IntegrationRectangleOverlay::AreaRole());   // equal
    EXPECT_EQ(roles.count, 0);
    overlay.SetRole(polymorphic_value<Types::OverlayRoleBase>(
        Types::Overlay::SharedOverlayRole(3, Color{255, 255, 0, 255})));   // other class, equal fields
    EXPECT_EQ(roles.count, 1);
    EXPECT_TRUE(overlay.IsShared());

    TraitProbe<Color> colors(overlay.GetAnnotationModel()->m_color);
    overlay.SetColor(overlay.GetColor());
    EXPECT_EQ(colors.count, 0);
    overlay.SetColor(Color{1, 2, 3, 4});
    EXPECT_EQ(colors.count, 1);
}

// ---- Display base ------------------------------------------------------------------------------

TEST_F(ImageDisplayFixture, RemovingAnOverlayRemovesItsExperimentSideObjectsByType)
{
    ImageDisplay* display = MakeDisplay();
    struct Row
    {
        const char* name;
        bool rectangle;
        bool keptAnnotation;
    };
    for (const Row& row : {Row{"annotation overlay", false, false}, Row{"integration rectangle", true, false}}) {
        SCOPED_TRACE(row.name);
        Annotation* annotation = nullptr;
        if (row.rectangle) {
            annotation = Exp().CreateIntegratedShape(Rectangle(), L"area");
            display->AddIntegrationShapeOverlay(*annotation, false);
        } else {
            display->CreateAnnotation(AnnotationWith(Polygon()), false);
            annotation = Exp().GetAnnotations().back();
        }
        ASSERT_EQ(display->GetOverlays().size(), 1u);
        Overlay& overlay = *display->GetOverlays().front();
        int removed = 0;
        fastsignals::scoped_connection c = display->OnOverlayRemoved([&](Overlay& o) { removed += &o == &overlay; });
        display->RemoveOverlay(overlay);
        EXPECT_EQ(removed, 1);
        EXPECT_TRUE(display->GetOverlays().empty());
        const auto annotations = Exp().GetAnnotations();
        EXPECT_EQ(std::count(annotations.begin(), annotations.end(), annotation), 0);
        const auto shapes = Exp().GetIntegrationOverlayManager().GetIntegrationShapes();
        EXPECT_EQ(std::count(shapes.begin(), shapes.end(), annotation), 0);
    }
}

TEST_F(ImageDisplayFixture, AnAnnotationSharedByAnotherDisplayStaysInTheExperiment)
{
    ImageDisplay* first = MakeDisplay();
    first->CreateAnnotation(AnnotationWith(Polygon()), false);
    auto* overlay = dynamic_cast<AnnotationOverlay*>(first->GetOverlays().front().get());
    Annotation* annotation = overlay->GetAnnotationModel();
    std::unique_ptr<Overlay> other = overlay->Share();   // another display's overlay of it

    first->RemoveOverlay(*overlay);
    const auto annotations = Exp().GetAnnotations();
    EXPECT_EQ(std::count(annotations.begin(), annotations.end(), annotation), 1);
}

TEST_F(ImageDisplayFixture, OverlaysAreAnnouncedAsDestroyedInOrderAndRemovingAStrangerStillMarks)
{
    std::vector<std::string> events;
    {
        fastsignals::scoped_connection c;   // these two outlive the display
        std::vector<Overlay*> order;
        auto owned = std::make_unique<ImageDisplay>(Exp(), Worker(), ImageDisplayContext{});
        for (int i = 0; i < 3; ++i)
            owned->CreateAnnotation(AnnotationWith(Rectangle()), false);
        for (const auto& o : owned->GetOverlays())
            order.push_back(o.get());
        c = owned->OnOverlayDestroyed([&](Overlay& o) {
            events.push_back("destroyed " + std::to_string(std::find(order.begin(), order.end(), &o) - order.begin()));
        });

        AnnotationOverlay stranger(Exp(), Worker(), AnnotationWith(Rectangle()));
        Exp().ResetModified();
        owned->RemoveOverlay(stranger);
        EXPECT_EQ(owned->GetOverlays().size(), 3u);
        EXPECT_TRUE(Exp().IsModified());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"destroyed 0", "destroyed 1", "destroyed 2"}));
}

TEST_F(ImageDisplayFixture, CapabilityPresentersAreRepublishedOnlyWhenTheListChanges)
{
    ImageDisplay* display = MakeDisplay({Capability::StemImage});
    TraitProbe<Threading::PresenterList> presenters(display->m_capabilityPresenters);
    display->AddCapability(Capability::RawData);   // the flag set changes, the presenters do not
    EXPECT_EQ(presenters.count, 0);
    auto* other = display->GetCapabilities().Add(std::make_unique<OtherCapability>());
    EXPECT_EQ(presenters.count, 1);
    EXPECT_EQ(presenters.last.size(), 2u);
    display->GetCapabilities().Remove(other);
    EXPECT_EQ(presenters.count, 2);
    EXPECT_EQ(presenters.last.size(), 1u);
}

// ---- Image display -----------------------------------------------------------------------------

TEST_F(ImageDisplayFixture, ModelInterfaceCommandsReachTheViewOnlyWhenTheyChangeSomething)
{
    ImageDisplay* display = MakeDisplay();
    struct Row
    {
        const char* name;
        std::function<void(Model::IImageDisplay&)> command;
        std::vector<std::string> viewCalls;
        bool marks;
    };
    const std::vector<Row> rows{
        {"vibrant on", [](Model::IImageDisplay& m) { m.SetVibrant(true); }, {"SetVibrant true"}, true},
        {"vibrant on again", [](Model::IImageDisplay& m) { m.SetVibrant(true); }, {}, false},
        {"nearest interpolation", [](Model::IImageDisplay& m) { m.SetInterpolationMode(Types::InterpolationMode::Nearest); },
         {"SetInterpolationMode"}, true},
        {"same interpolation", [](Model::IImageDisplay& m) { m.SetInterpolationMode(Types::InterpolationMode::Nearest); }, {}, false},
        {"scale bar hidden", [](Model::IImageDisplay& m) { m.ScaleBarVisibilityChanged(Types::ScaleBarVisibility::Hidden); }, {}, true},
        {"scale bar hidden again", [](Model::IImageDisplay& m) { m.ScaleBarVisibilityChanged(Types::ScaleBarVisibility::Hidden); }, {}, false},
        {"data bar visible", [](Model::IImageDisplay& m) { m.DataBarVisibilityChanged(Types::DataBarVisibility{1}); },
         {"SetDataBarVisibility"}, true},
        {"pan and zoom", [](Model::IImageDisplay& m) { m.SetPanZoom({{1.0, 2.0, 3.0}}); }, {}, false},
        {"export without raw data", [](Model::IImageDisplay& m) { m.Export(L"out.tif", Exporting::ExportType{}); },
         {"ShowExportFailed Export failed: no raw image is connected to this display."}, false},
        {"spectrum profile without spectrum image",
         [](Model::IImageDisplay& m) { m.CreateSpectrumProfile({0, 0}, {1, 1}, 1.0, L"p"); },
         {"ShowSpectrumProfileFailed No spectrum image is available for a spectrum profile."}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Exp().ResetModified();
        row.command(*display);
        EXPECT_EQ(Calls(), row.viewCalls);
        EXPECT_EQ(Exp().IsModified(), row.marks);
    }
    EXPECT_EQ(display->GetPanZoom(), (DisplayView{1.0, 2.0, 3.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    display->SetPanZoom({{nan, 2.0, 3.0}});
    EXPECT_TRUE(std::isnan(display->GetPanZoom()[0]));
    // The public setters send the value even when it is unchanged.
    display->SetScaleBarVisibility(Types::ScaleBarVisibility::Hidden);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetScaleBarVisibility"}));
}

TEST_F(ImageDisplayFixture, ConnectDisconnectAndRawData)
{
    ImageDisplay* display = MakeDisplay();
    auto* source = Exp().GetOperationNetwork().CreateOperation<RootOperation>();
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    display->Connect(source->Output());
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    EXPECT_EQ(display->GetDisplayRoot(), source->root);
    EXPECT_THROW(display->Connect(source->Output()), std::logic_error);
    source->Report({{Types::ProcessingStep::Quantifying, 0.5}});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetDisplayRoot", "SetProgress Quantifying busy"}));

    display->Disconnect();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetDisplayRoot null", "SetScope null"}));
    display->Disconnect();   // not connected: nothing
    EXPECT_TRUE(Calls().empty());
    display->Connect(source->Output());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetDisplayRoot"}));

    // Raw data: gained by a plain display, never by a complex one.
    struct ImageSource : Operation
    {
        ImageSource(Experiment& e, Threading::BackgroundWorker&) : Operation(e), output(*this) {}
        void Disconnect() override {}
        void UpdateProgress(const ProgressMap&) override {}
        ImageOutput output;
    };
    auto* raw = Exp().GetOperationNetwork().CreateOperation<ImageSource>();
    display->ConnectRaw(raw->output);
    EXPECT_EQ(display->GetRawOutput(), &raw->output);
    EXPECT_TRUE(display->HasCapability(Capability::RawData));
    ImageDisplay* complex = MakeDisplay({Capability::ComplexImage});
    complex->ConnectRaw(raw->output);
    EXPECT_EQ(complex->GetRawOutput(), &raw->output);
    EXPECT_FALSE(complex->HasCapability(Capability::RawData));
}

TEST_F(ImageDisplayFixture, FeatureCommandsBeforeConnectRawCreateNothing)
{
    ImageDisplay* display = MakeDisplay();
    const auto overlays = display->GetOverlays().size();
    display->CreateCrop(AnnotationWith(Rectangle()));
    display->CreateFft(Types::WindowingMode{}, 0.5);
    display->CreateBandPassFilter(AnnotationWith(Rectangle()));
    EXPECT_EQ(display->GetOverlays().size(), overlays);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ImageDisplayFixture, IntegrationAreasFromAnAnnotation)
{
    ImageDisplay* display = MakeDisplay();
    Annotation* rectangle = Exp().CreateIntegratedShape(Rectangle(), L"r");
    AnnotationOverlay* first = display->AddIntegrationShapeOverlay(*rectangle, true);
    ASSERT_NE(dynamic_cast<IntegrationRectangleOverlay*>(first), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddIntegrationRectangleOverlay true"}));
    EXPECT_EQ(rectangle->GetColor(), (Color{255, 255, 0, 255}));

    // Already shown here: the same overlay; the view hears of it only when asked to notify.
    EXPECT_EQ(display->AddIntegrationShapeOverlay(*rectangle, false), first);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(display->AddIntegrationShapeOverlay(*rectangle, true), first);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowIntegrationOverlay"}));
    EXPECT_EQ(display->GetOverlays().size(), 1u);

    Annotation* polygon = Exp().CreateIntegratedShape(Polygon(), L"p");
    AnnotationOverlay* second = display->AddIntegrationShapeOverlay(*polygon, false);
    EXPECT_EQ(dynamic_cast<IntegrationRectangleOverlay*>(second), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddIntegrationPolygonOverlay false"}));

    auto lineModel = Exp().CreateAnnotationModel(
        AnnotationWith(polymorphic_value<Types::Shape>(Types::LineShape({0.0, 0.0}, {1.0, 1.0}))));
    Annotation* line = lineModel.get();
    EXPECT_THROW(
        {
            try {
                display->AddIntegrationShapeOverlay(*line, false);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unsupported shape type for integration area.");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(line->m_role.Get());   // the defaults were applied first
}

TEST_F(ImageDisplayFixture, IntegrationAreasFromAPresenter)
{
    ImageDisplay* display = MakeDisplay();
    struct Row
    {
        const char* name;
        polymorphic_value<Types::Shape> shape;
        bool rectangle;
        bool fails;
    };
    const std::vector<Row> rows{{"rectangle", Rectangle(), true, false},
                                {"polygon", Polygon(), false, false},
                                {"line", polymorphic_value<Types::Shape>(Types::LineShape({0.0, 0.0}, {1.0, 1.0})), false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto annotation = Exp().CreateAnnotationModel(AnnotationWith(row.shape));
        auto presenter = std::make_shared<Presenter::Annotation>();
        presenter->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(annotation->Presenter()));
        if (row.fails) {
            EXPECT_THROW(display->AddIntegrationShapeOverlay(presenter), std::runtime_error);
            continue;
        }
        AnnotationOverlay* overlay = display->AddIntegrationShapeOverlay(presenter);
        EXPECT_EQ(dynamic_cast<IntegrationRectangleOverlay*>(overlay) != nullptr, row.rectangle);
        EXPECT_EQ(overlay->GetAnnotationModel(), annotation.get());
        EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowIntegrationOverlay"}));
        // Bound now: asking again returns the same overlay.
        EXPECT_EQ(display->AddIntegrationShapeOverlay(presenter), overlay);
    }
    // A presenter bound to another display's overlay is not found here.
    ImageDisplay* other = MakeDisplay();
    auto foreign = std::make_shared<Presenter::Annotation>();
    other->AddOverlay(std::static_pointer_cast<Presenter::Overlay>(foreign));
    EXPECT_THROW(display->AddIntegrationShapeOverlay(foreign), Exception::Error);
}

TEST_F(ImageDisplayFixture, UnknownOverlayPresentersAreRefusedAndAnnotationPresentersAdded)
{
    ImageDisplay* display = MakeDisplay();
    auto label = std::make_shared<Presenter::Label>();
    EXPECT_THROW(display->AddOverlay(std::static_pointer_cast<Presenter::Overlay>(label)), Exception::Error);
    EXPECT_TRUE(display->GetOverlays().empty());
    auto annotation = std::make_shared<Presenter::Annotation>();
    display->AddOverlay(std::static_pointer_cast<Presenter::Overlay>(annotation));
    ASSERT_EQ(display->GetOverlays().size(), 1u);
    display->RemoveOverlay(std::static_pointer_cast<Presenter::Overlay>(annotation));
    EXPECT_TRUE(display->GetOverlays().empty());
    EXPECT_TRUE(Calls().empty());   // the view made and removed it itself
}

TEST_F(ImageDisplayFixture, CropAnnotationsGetABlueCropRole)
{
    ImageDisplay* display = MakeDisplay();
    AnnotationOverlay* crop = display->CreateCropAnnotation(AnnotationWith(Rectangle()), false);
    ASSERT_TRUE(crop->GetRole());
    EXPECT_NE(dynamic_cast<const Types::Overlay::CropRole*>(&*crop->GetRole()), nullptr);
    EXPECT_EQ(crop->GetColor(), (Color{0, 148, 255, 255}));
    EXPECT_EQ(crop->GetAnnotationModel()->GetAnnotationType(), Annotation::Type::Internal);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddCropOverlay"}));
}

TEST_F(ImageDisplayFixture, TheLongConstructorFollowsOnlyTheFirstBusyPeriod)
{
    auto display = std::make_unique<ImageDisplay>(Exp(), Worker(), "busy", L"busy", nullptr, 1, true, false,
                                                  Types::ScaleBarVisibility::Visible, Types::ScaleBarAlignment::Default,
                                                  Types::DataBarVisibility::Hidden, std::set<Capability>{},
                                                  DisplayView{0.0, 0.0, 1.0}, std::vector<Types::Annotation>{});
    display->Presenter()->GetViewSource().AttachView(view);
    Calls();
    Exp().SetAcquiring(true);
    Exp().SetAcquiring(false);
    Exp().SetAcquiring(true);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetEnabled false", "SetEnabled true"}));
    Exp().SetAcquiring(false);
}

// ---- Contrast mode -----------------------------------------------------------------------------

TEST_F(ImageDisplayFixture, ContrastModeDrivesTheGroupsLevels)
{
    ImageDisplay* display = MakeDisplay();
    DisplayGroup group(Exp(), *display, DisplayLevelsSettings{});
    DisplayLevelsOperation& levels = *group.GetLevelsOperation();
    EXPECT_TRUE(levels.autoLevels.Get());
    EXPECT_EQ(levels.gamma.Get(), 1.0);
    EXPECT_EQ(levels.outlierFraction.Get(), 0.001);

    // Set before the probes: the detector name and the HDR flag.
    ContrastModeCapability contrast(Worker(), &levels, &group, "", false);
    EXPECT_EQ(contrast.m_detectorName.Get(), "");
    EXPECT_FALSE(contrast.m_isHdrSupported.Get());
    EXPECT_EQ(contrast.m_projectorMode.Get(), group.GetProjectorMode());

    TraitProbe<Types::ProjectorMode> modes(contrast.m_projectorMode);
    group.SetProjectorMode(group.GetProjectorMode());
    EXPECT_EQ(modes.count, 0);
    group.SetProjectorMode(Types::ProjectorMode{1});
    EXPECT_EQ(modes.count, 1);

    TraitProbe<double> gammas(levels.gamma);
    contrast.UpdateGammaValue(levels.gamma.Get());
    EXPECT_EQ(gammas.count, 0);
    contrast.UpdateGammaValue(std::numeric_limits<double>::quiet_NaN());
    contrast.UpdateGammaValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(gammas.count, 2);

    contrast.UpdateBlackAndWhiteLevel(10, 200);
    EXPECT_FALSE(levels.autoLevels.Get());
    EXPECT_EQ(levels.manualLevels.Get(), (Qyr::Imaging::range<double>{10, 200}));
    EXPECT_EQ(levels.levels.Get(), (Qyr::Imaging::range<double>{10, 200}));

    contrast.UpdateAutoWhiteLevelsValue(true);
    EXPECT_TRUE(levels.autoLevels.Get());
    EXPECT_TRUE(levels.autoWhiteMode.Get());
    const auto inForce = levels.levels.Get();
    contrast.UpdateAutoWhiteLevelsValue(false);
    EXPECT_FALSE(levels.autoLevels.Get());
    EXPECT_TRUE(levels.autoWhiteMode.Get());   // left as it was
    EXPECT_EQ(levels.levels.Get(), inForce);

    ContrastModeCapability named(Worker(), &levels, &group, "Pixlet", true);
    EXPECT_EQ(named.m_detectorName.Get(), "Pixlet");
    EXPECT_TRUE(named.m_isHdrSupported.Get());
}

// ---- Multi-image display -----------------------------------------------------------------------

class RecordingMultiView : public QObject, public View::IMultiImageDisplay
{
public:
    void AddDisplay(const std::wstring& label, int, bool colorMix, std::shared_ptr<Presenter::ImageDisplay>) override
    {
        calls.push_back("AttachDisplay " + Conversion::String::ToUtf8(label) + (colorMix ? " mix" : ""));
    }
    void RemoveDisplay(std::shared_ptr<Presenter::ImageDisplay>) override { calls.push_back("DetachDisplay"); }
    void SetSelectionState(std::shared_ptr<Presenter::ImageDisplay>, bool selected) override
    {
        calls.push_back(selected ? "SetSelectionState true" : "SetSelectionState false");
    }
    void SetColor(std::shared_ptr<Presenter::ImageDisplay> display, const QColor& color) override
    {
        calls.push_back("SetColor " + color.name().toStdString());
        colored.push_back(display);
    }
    void ShowDisplay(std::shared_ptr<Presenter::ImageDisplay>) override { calls.push_back("ShowDisplay"); }
    void Close() override { calls.push_back("Clear"); }
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<Presenter::ImageDisplay>> colored;
};

struct MultiImageFixture : ImageDisplayFixture
{
    ImageDisplay* Map(const std::wstring& label, std::set<Capability> capabilities = {Capability::ElementMap,
                                                                                     Capability::ElementMapType2})
    {
        ImageDisplayContext context;
        context.label = label;
        context.capabilities = std::move(capabilities);
        context.scaleBarVisibility = Types::ScaleBarVisibility::Visible;
        return experiment->CreateImageDisplay(context);
    }
    std::vector<std::string> MultiCalls()
    {
        Pump();
        auto calls = multiView.calls;
        multiView.calls.clear();
        return calls;
    }
    RecordingMultiView multiView;
};

TEST_F(MultiImageFixture, AttachRulesWithAModelOfItsOwn)
{
    MultiImageDisplay* group = Exp().CreateMultiImageDisplay(L"maps", "maps", nullptr, 0);
    group->Presenter()->GetViewSource().AttachView(multiView);
    EXPECT_FALSE(group->IsColorMix());
    ImageDisplay* fe = Map(L"Fe");
    ImageDisplay* cu = Map(L"Cu");
    fe->SetInterpolationMode(Types::InterpolationMode::Nearest);
    Exp().ResetModified();
    group->AttachDisplay(fe);
    group->AttachDisplay(fe);   // once only
    group->AttachDisplay(cu);
    EXPECT_TRUE(Exp().IsModified());
    EXPECT_EQ(group->GetDisplays(), (std::list<ImageDisplay*>{fe, cu}));
    EXPECT_EQ(cu->GetInterpolationMode(), Types::InterpolationMode::Nearest);   // the first member's
    EXPECT_EQ(fe->GetScaleBarVisibility(), Types::ScaleBarVisibility{0});
    EXPECT_EQ(cu->GetScaleBarAlignment(), Types::ScaleBarAlignment{0});
    const Types::ElementalMapId feId{"Fe", Types::ElementalMapType::EdsElement};
    EXPECT_EQ(group->GetMultiImageModel().GetColor(feId), (ImageContext::Color{255, 255, 255}));
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"AttachDisplay Fe", "SetSelectionState false", "SetColor #ffffff",
                                                      "AttachDisplay Cu", "SetSelectionState false", "SetColor #ffffff"}));

    group->UpdateInterpolationMode(Types::InterpolationMode::Linear);
    EXPECT_EQ(fe->GetInterpolationMode(), Types::InterpolationMode::Linear);
    EXPECT_EQ(cu->GetInterpolationMode(), Types::InterpolationMode::Linear);

    group->DetachDisplay(Map(L"stranger"));
    EXPECT_TRUE(MultiCalls().empty());
    group->DetachDisplay(cu);
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"DetachDisplay"}));
    EXPECT_TRUE(group->GetMultiImageModel().HasImageContext(Types::ElementalMapId{"Cu", Types::ElementalMapType::EdsElement}));
}

TEST_F(MultiImageFixture, AColourSetInTheViewReachesEveryGroupOfTheSharedModel)
{
    MultiImageModel shared;
    const Types::ElementalMapId feId{"Fe", Types::ElementalMapType::EdsElement};
    shared.AddImageContext(feId, {200, 0, 0}, true);
    MultiImageDisplay* first = Exp().CreateMultiImageDisplay(L"first", "first", &shared, 0);
    MultiImageDisplay* second = Exp().CreateMultiImageDisplay(L"second", "second", &shared, 0);
    RecordingMultiView secondView;
    first->Presenter()->GetViewSource().AttachView(multiView);
    second->Presenter()->GetViewSource().AttachView(secondView);
    ImageDisplay* fe1 = Map(L"Fe");
    ImageDisplay* fe2 = Map(L"Fe");
    first->AttachDisplay(fe1);
    second->AttachDisplay(fe2);
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"AttachDisplay Fe mix", "SetSelectionState true", "SetColor #c80000"}));
    secondView.calls.clear();
    secondView.colored.clear();

    // The view of the first group sends a colour: both groups show it on their member.
    first->Presenter()->GetModelSource().Invoke(
        [&](Model::IMultiImageDisplay& m) { m.SetColor(fe1->Presenter(), {0, 0, 255}); });
    ExperimentTest::PumpUntil([&] { return !secondView.calls.empty(); });
    EXPECT_EQ(shared.GetColor(feId), (ImageContext::Color{0, 0, 255}));
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"SetColor #0000ff"}));
    EXPECT_EQ(secondView.calls, (std::vector<std::string>{"SetColor #0000ff"}));
    ASSERT_EQ(secondView.colored.size(), 1u);
    EXPECT_EQ(secondView.colored[0], fe2->Presenter());

    // The same colour again: the model fires nothing.
    first->SetColor(*fe1, {0, 0, 255});
    EXPECT_TRUE(MultiCalls().empty());
}

TEST_F(MultiImageFixture, AFailedAttachLeavesNoMember)
{
    MultiImageModel shared;
    MultiImageDisplay* mix = Exp().CreateMultiImageDisplay(L"mix", "mix", &shared, 0);
    MultiImageDisplay* own = Exp().CreateMultiImageDisplay(L"own", "own", nullptr, 0);
    ImageDisplay* plain = Map(L"plain", {});
    try {
        own->AttachDisplay(plain);
        ADD_FAILURE() << "a display without an element-map kind was attached";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "not supported image type");
    }
    EXPECT_TRUE(own->GetDisplays().empty());
    EXPECT_THROW(mix->AttachDisplay(Map(L"unlisted")), std::out_of_range);
    EXPECT_TRUE(mix->GetDisplays().empty());

    // Through the experiment's creator: the display is discarded and the group keeps nothing.
    const auto before = Exp().GetDisplayLayout().GetDisplays().size();
    ImageDisplayContext context;
    context.label = L"plain";
    EXPECT_THROW(Exp().CreateImageDisplay(own, context), std::runtime_error);
    EXPECT_TRUE(own->GetDisplays().empty());
    EXPECT_EQ(Exp().GetDisplayLayout().GetDisplays().size(), before);
}

} // namespace ImageDisplayTests

// The model side of image displays: capabilities, overlays, the display base and the image display
// with a recording view.

#include "ExperimentTestSupport.h"
#include "ProfileTestSupport.h"
#include "SpectrumCubeTestSupport.h"
#include "TestExperiment.h"

#include "Annotations/Annotation.h"
#include "DisplayCapabilities/ContrastModeCapability.h"
#include "DisplayCapabilities/DisplayCapabilities.h"
#include "DisplayCapabilities/EnumCapabilities.h"
#include "Displays/AuxiliaryFftView.h"
#include "Displays/ColorMixDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Settings/MultiImageModel.h"
#include "Operations/DisplayGroup.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Operations/FFTOperation.h"
#include "Operations/RotationOperation.h"
#include "Overlays/LabelOverlay.h"
#include "Overlays/LineProfileOverlay.h"
#include "Overlays/MarkerOverlays.h"
#include "Overlays/Overlay.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Profiles/Profiles.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "Settings/EelsElementSettingsModel.h"
#include "Export/Raw.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ImageFilteringFeature.h"
#include "Features/InverseFftFeature.h"
#include "Features/ProfileFeatures.h"
#include "Features/SpectroscopyFeatures.h"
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

#include <algorithm>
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
    // The handler captures this, so a probe has to stay where it was built. The counter and the
    // value are declared before the connection, so they are ready before a handler can run and
    // outlive the connection on destruction. Only announcements made after construction count.
    // std::any_cast throws if the trait announces a value of another type.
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
    // One presenter for the life of the capability, so that a list built from GetPresenter holds
    // the same object each time it is rebuilt.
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
    // The common start of the rows. A row that expects no announcement also expects this set
    // unchanged afterwards.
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
        // A new object for each row, so that the rows do not depend on each other. The probe is
        // attached after the start set is in place and therefore counts only what the row's change
        // causes.
        EnumCapabilities capabilities(worker, start);
        TraitProbe<std::set<Capability>> probe(capabilities.capabilities);
        row.change(capabilities);
        EXPECT_EQ(probe.count, row.published);
        // Without an announcement the probe still holds an empty default set, which says nothing,
        // so its value is compared only when one was expected.
        if (row.published) {
            EXPECT_EQ(probe.last, row.after);   // the whole set, once
        }
        EXPECT_EQ(capabilities.Get(), row.after);
    }
}

// Counts the change signal next to the presenter list: adding and removing a further capability
// each raise it by one, while the refused removal of the flag set leaves the count where it was.
TEST(DisplayCapabilitiesTest, TheFlagSetComesFirstAndCannotBeRemoved)
{
    Threading::BackgroundWorker worker("capabilities");
    DisplayCapabilities capabilities(worker, {Capability::CameraImage});
    int changes = 0;
    fastsignals::scoped_connection c = capabilities.ConnectCapabilitiesChangedSignal([&] { ++changes; });
    ASSERT_EQ(capabilities.GetPresenters().size(), 1u);
    // The flag set supplies the first presenter, so the list already has one entry before a
    // capability is added.
    EXPECT_EQ(capabilities.GetPresenters()[0], capabilities.GetEnumCapabilities().Presenter());

    // The container takes ownership and returns a raw pointer, which is the handle for the later
    // removal and is not used after it.
    auto* other = capabilities.Add(std::make_unique<OtherCapability>());
    EXPECT_EQ(changes, 1);
    // The refusal has to come before any change is made: the signal count stays at 1 and the
    // camera flag is still there.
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
    // The operation network creates operations with the experiment and a worker in front of the
    // caller's own arguments, so the worker parameter has to be in the signature even though this
    // class does not use it.
    RootOperation(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), m_output(std::make_unique<TextureOutput>(*this))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ITextureOutput& Output() { return *m_output; }
    // Sends progress out through the output, as a working operation would, so that a test can make
    // a connected display report progress without processing an image.
    void Report(const ProgressMap& progress) { m_output->UpdateProgress(progress); }
    // Public, so that a test can compare it with the root a display ends up with after connecting.
    std::shared_ptr<Presenter::GL> root = std::make_shared<Presenter::GL>();

protected:
    // Returns the operation's own presenter, whichever output asks, so a display's root can be
    // traced back to this operation.
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput&) override { return root; }

private:
    std::unique_ptr<TextureOutput> m_output;
};

// Records every call the image display's view receives, in order.
class RecordingView : public QObject, public View::IImageDisplay
{
public:
    // Expected lists are written in the words noted here, and these differ from the method name in
    // several places: SetReady is noted as "SetEnabled", Close as "Detach", UpdateProgress as
    // "SetProgress" and AddIntegrationShapeOverlay as "ShowIntegrationOverlay". Changing a noted
    // word breaks the tests that compare with it.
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
        // Only the step names and the busy flag go into the text. The fractions are left out, so a
        // report of Quantifying at 0.5 reads "SetProgress Quantifying busy".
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
    // The flag is written out here and for polygons, unlike for the other overlays, because the
    // tests check that the notify argument reaches the view.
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

// Base of the display tests. The experiment lives on the test's thread, and the calls to the view
// are queued to that thread, so a test sees them only after events have been pumped. Each test
// gets a new experiment and a new, empty recording view.
struct ImageDisplayFixture : ::testing::Test
{
    // Display groups create their pipeline filters through COM.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }

    // Calls caused by attaching the view are delivered and dropped, so a test starts with an empty
    // record. The fixture has a single view, which is attached to each display made here; with two
    // displays their calls land in the same list. The experiment owns the display, and the caller
    // must not delete it.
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
        // Several passes, because handling one event can post another. The number is fixed, so the
        // loop ends even if events keep coming.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Reading also empties the record, so each comparison covers just the calls since the one
    // before. An expectation for an empty list therefore says that nothing happened in between.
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
    // Three corners, the smallest polygon. It serves as the shape that is accepted as an
    // integration area without being a rectangle.
    return polymorphic_value<Types::Shape>(
        Types::PolygonShape({{0.0, 0.0}, {4.0, 0.0}, {4.0, 4.0}}));
}

// Sets only the shape. The remaining fields keep their defaults, so whatever else a test finds on
// the annotation was set by the code under test.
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
    // Copies of one font that each change a single field, so that the result of a row can be put
    // down to that field.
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
    // The rows own their roles through unique pointers. An initialiser list can only be copied
    // from, which these rows do not allow, so they are pushed one at a time.
    std::vector<Row> rows;
    rows.push_back({"same type and fields", std::make_unique<SIAreaRole>(3, yellow), std::make_unique<SIAreaRole>(3, yellow), true});
    // Code and colour are the same on both sides, so only the class of the role can make them
    // unequal.
    rows.push_back({"other type", std::make_unique<SIAreaRole>(3, yellow), std::make_unique<CropRole>(3, yellow), false});
    rows.push_back({"other code", std::make_unique<CropRole>(3, yellow), std::make_unique<CropRole>(4, yellow), false});
    rows.push_back({"one colour absent", std::make_unique<CropRole>(3, yellow), std::make_unique<CropRole>(3, std::nullopt), false});
    rows.push_back({"both colours absent", std::make_unique<CropRole>(3, std::nullopt), std::make_unique<CropRole>(3, std::nullopt), true});
    // Red, green and blue agree; the alpha values 255 and 1 are enough to make the colours differ.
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
        // Compared in both directions, because a comparison that looks at the left side's type
        // alone could give different answers when the operands are swapped.
        EXPECT_EQ(*row.a == *row.b, row.equal);
        EXPECT_EQ(*row.b == *row.a, row.equal);
    }
}

// Goes through the ways to build the overlay and checks two things for each: which annotation it
// ends up with, and whether the experiment's own list grew. The list decides whether an annotation
// belongs to the document or only to its overlay.
TEST_F(ImageDisplayFixture, AnnotationOverlayConstructorsFindOrMakeTheirAnnotation)
{
    // From data: a new annotation that the experiment does not keep.
    AnnotationOverlay fromData(Exp(), Worker(), AnnotationWith(Rectangle()));
    ASSERT_NE(fromData.GetAnnotationModel(), nullptr);
    EXPECT_TRUE(fromData.GetShape());
    EXPECT_TRUE(Exp().GetAnnotations().empty());
    // The overlay's presenter already refers to the annotation's presenter, so a view attached
    // later can find the shape data.
    EXPECT_EQ(fromData.m_pDataPresenter.Get(), fromData.GetAnnotationModel()->Presenter());

    // From a shared annotation: the same object.
    auto shared = Exp().CreateAnnotationModel(AnnotationWith(Polygon()));
    AnnotationOverlay fromModel(Exp(), Worker(), shared);
    EXPECT_EQ(fromModel.GetAnnotationModel(), shared.get());

    // From a presenter without data presenter: a default annotation, not kept by the experiment.
    const auto kept = Exp().GetAnnotations().size();
    // The count was taken after the shared annotation was created, so the checks below measure
    // only what the overlays add.
    AnnotationOverlay fromEmpty(Exp(), Worker(), std::make_shared<Presenter::Annotation>());
    ASSERT_NE(fromEmpty.GetAnnotationModel(), nullptr);
    EXPECT_EQ(Exp().GetAnnotations().size(), kept);

    // From a presenter whose data presenter has a model: that model.
    auto withModel = std::make_shared<Presenter::Annotation>();
    // Hands the data presenter over by trait name, as if the view had set it. The overlay then has
    // to find the annotation behind that presenter by itself.
    withModel->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(shared->Presenter()));
    AnnotationOverlay fromBound(Exp(), Worker(), withModel);
    EXPECT_EQ(fromBound.GetAnnotationModel(), shared.get());

    // From a presenter whose data presenter has no model: a new annotation the experiment keeps.
    auto unbound = std::make_shared<Presenter::Annotation>();
    auto data = std::make_shared<Presenter::ShapeData>();
    unbound->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(data));
    AnnotationOverlay fromUnbound(Exp(), Worker(), unbound);
    ASSERT_NE(fromUnbound.GetAnnotationModel(), nullptr);
    // The new annotation takes over the presenter that was already there. With a presenter of its
    // own, the view would go on holding one that is connected to nothing.
    EXPECT_EQ(fromUnbound.GetAnnotationModel()->Presenter(), data);
    EXPECT_EQ(Exp().GetAnnotations().size(), kept + 1);
}

// Renaming the original after both copies exist separates the two: the shared overlay looks at the
// same annotation and follows, while the clone has its own and keeps the old label.
TEST_F(ImageDisplayFixture, ShareSeesTheSameAnnotationAndCloneACopyOfTheSameType)
{
    auto annotation = Exp().CreateAnnotationModel(AnnotationWith(Rectangle()));
    // Set before cloning, so that the clone's type can show that it was copied from the annotation
    // and not left at a default.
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

// Checks the role that the constructor applies and then the setters, with probes on the
// annotation's traits: an equal value must not be announced, a different one exactly once.
TEST_F(ImageDisplayFixture, IntegrationRectanglesAreYellowSIAreasAndSettersPublishOnlyChanges)
{
    IntegrationRectangleOverlay overlay(Exp(), Worker(), Exp().CreateAnnotationModel(AnnotationWith(Rectangle())));
    const auto& role = overlay.GetRole();
    ASSERT_TRUE(role);
    // Code and colour are checked too, but another role class could carry the same values, so the
    // class itself is tested as well.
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
    // IsShared follows the class of the role. Code 3 and the colour are the same as before, when
    // it was false.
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
    // Both rows use the same display, so each has to leave it without overlays: the check for
    // exactly one overlay would fail in the second row if the first left something behind.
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
            // An integrated shape is created in the experiment first and then shown, while
            // CreateAnnotation makes the annotation and its overlay together. In the second case
            // the annotation is found as the last one in the experiment's list.
            annotation = Exp().CreateIntegratedShape(Rectangle(), L"area");
            display->AddIntegrationShapeOverlay(*annotation, false);
        } else {
            display->CreateAnnotation(AnnotationWith(Polygon()), false);
            annotation = Exp().GetAnnotations().back();
        }
        ASSERT_EQ(display->GetOverlays().size(), 1u);
        Overlay& overlay = *display->GetOverlays().front();
        int removed = 0;
        // Only the addresses are compared, so the count goes up just when the signal names the
        // overlay that was asked for.
        fastsignals::scoped_connection c = display->OnOverlayRemoved([&](Overlay& o) { removed += &o == &overlay; });
        // The display owned the overlay, so the reference must not be used after this call.
        display->RemoveOverlay(overlay);
        EXPECT_EQ(removed, 1);
        EXPECT_TRUE(display->GetOverlays().empty());
        const auto annotations = Exp().GetAnnotations();
        // The annotation may no longer exist. Its pointer is compared with the remaining ones and
        // never dereferenced.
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
    // Remembered before the overlay is removed, since the overlay can't be asked afterwards.
    Annotation* annotation = overlay->GetAnnotationModel();
    std::unique_ptr<Overlay> other = overlay->Share();   // another display's overlay of it

    // The shared overlay still holds the annotation, so the display is not its last user and
    // leaves it in the experiment. Without that second holder the annotation would be removed
    // along with the overlay.
    first->RemoveOverlay(*overlay);
    const auto annotations = Exp().GetAnnotations();
    EXPECT_EQ(std::count(annotations.begin(), annotations.end(), annotation), 1);
}

// Announcements carry a reference to the overlay, which is translated into its position in the
// list noted beforehand. The display is destroyed at the end of the inner block, and the log
// outside the block then shows the order.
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
            // Position of the overlay by address: the first of the three gives "destroyed 0". An
            // overlay that is not in the list would give 3.
            events.push_back("destroyed " + std::to_string(std::find(order.begin(), order.end(), &o) - order.begin()));
        });

        AnnotationOverlay stranger(Exp(), Worker(), AnnotationWith(Rectangle()));
        // Adding the three annotations may have marked the document. After the reset, a mark can
        // only come from the removal that follows.
        Exp().ResetModified();
        owned->RemoveOverlay(stranger);
        // The stranger was not in the list, so nothing is removed, yet the document counts as
        // modified afterwards.
        EXPECT_EQ(owned->GetOverlays().size(), 3u);
        EXPECT_TRUE(Exp().IsModified());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"destroyed 0", "destroyed 1", "destroyed 2"}));
}

// Mixes one overlay whose annotation has no owner with an ordinary one. The ordinary one comes
// second, so it also shows that the destructor goes on after the first.
TEST_F(ImageDisplayFixture, ADisplayGoesWholeWhenAnOverlaysAnnotationHasNoSharedOwner)
{
    // An annotation held through a shared pointer that owns nothing: the display cannot count its
    // other holders. Destroying the display passes over that one and still removes the other
    // overlays' annotations from the experiment and announces every overlay as destroyed.
    Annotation unowned(Exp(), Worker(), AnnotationWith(Rectangle()));
    int destroyed = 0;
    // Used after the display is gone, and then only as an address to look for in the experiment's
    // list.
    const Annotation* kept = nullptr;
    {
        fastsignals::scoped_connection c;   // outlives the display
        auto owned = std::make_unique<ImageDisplay>(Exp(), Worker(), ImageDisplayContext{});
        // The aliasing constructor with an empty owner gives a pointer that refers to the
        // annotation on the stack but has a use count of 0 and never deletes it.
        owned->AddOverlay(std::make_unique<AnnotationOverlay>(Exp(), Worker(),
                                                              std::shared_ptr<Annotation>(std::shared_ptr<void>(), &unowned)),
                          false);
        owned->CreateAnnotation(AnnotationWith(Polygon()), false);
        ASSERT_EQ(owned->GetOverlays().size(), 2u);
        // The annotation of the second, ordinary overlay, which the experiment lists before the
        // display goes and must not list afterwards.
        kept = dynamic_cast<AnnotationOverlay&>(*owned->GetOverlays().back()).GetAnnotationModel();
        const auto before = Exp().GetAnnotations();
        ASSERT_EQ(std::count(before.begin(), before.end(), kept), 1);
        c = owned->OnOverlayDestroyed([&](Overlay&) { ++destroyed; });
    }
    EXPECT_EQ(destroyed, 2);
    const auto after = Exp().GetAnnotations();
    EXPECT_EQ(std::count(after.begin(), after.end(), kept), 0);
}

// The display announces its list of presenters and not the flags. Changing a flag leaves the list
// at one entry, while a further capability makes it two and its removal one again.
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
    // The rows run in order on one display, and several rely on the one before: "vibrant on again"
    // is without effect only because the first row already switched it on.
    ImageDisplay* display = MakeDisplay();
    struct Row
    {
        const char* name;
        std::function<void(Model::IImageDisplay&)> command;
        std::vector<std::string> viewCalls;
        // Whether the command marks the document as modified. This is independent of the view
        // calls: hiding the scale bar marks it without a call, and a failed export makes a call
        // without marking it.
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
         {"ShowExportFailed Export failed: this display has no raw image to export."}, false},
        {"spectrum profile without spectrum image",
         [](Model::IImageDisplay& m) { m.CreateSpectrumProfile({0, 0}, {1, 1}, 1.0, L"p"); },
         {"SetProgress Extracting Spectrum Profile",
          "ShowSpectrumProfileFailed No spectrum image is available for a spectrum profile."}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, so that a mark left by an earlier command can't hide a missing or an
        // unwanted one.
        Exp().ResetModified();
        row.command(*display);
        EXPECT_EQ(Calls(), row.viewCalls);
        EXPECT_EQ(Exp().IsModified(), row.marks);
    }
    // The pan and zoom row expected neither a view call nor a mark. The value was stored all the
    // same.
    EXPECT_EQ(display->GetPanZoom(), (DisplayView{1.0, 2.0, 3.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A value that is not a number is stored as it comes. It compares unequal even to itself, so
    // the check needs std::isnan.
    display->SetPanZoom({{nan, 2.0, 3.0}});
    EXPECT_TRUE(std::isnan(display->GetPanZoom()[0]));
    // The public setters send the value even when it is unchanged.
    display->SetScaleBarVisibility(Types::ScaleBarVisibility::Hidden);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetScaleBarVisibility"}));
}

// Takes one display through connecting, a refused second connection, disconnecting and connecting
// again, then adds raw data. The record is read after each stage, so the lists show which stage
// caused which calls.
TEST_F(ImageDisplayFixture, ConnectDisconnectAndRawData)
{
    ImageDisplay* display = MakeDisplay();
    auto* source = Exp().GetOperationNetwork().CreateOperation<RootOperation>();
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    display->Connect(source->Output());
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    // The root comes from the connected output's operation, which is why the test operation
    // exposes its presenter.
    EXPECT_EQ(display->GetDisplayRoot(), source->root);
    // An image display refuses a new input while it has one. The refused attempt must leave no
    // trace, so the list of calls below has a single SetDisplayRoot.
    EXPECT_THROW(display->Connect(source->Output()), std::logic_error);
    source->Report({{Types::ProcessingStep::Quantifying, 0.5}});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetDisplayRoot", "SetProgress Quantifying busy"}));

    display->Disconnect();
    // Disconnecting clears the scope as well as the root, although this test never set a scope.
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
    // The display with the complex-image flag keeps the raw output for later use but is not marked
    // as having raw data.
    ImageDisplay* complex = MakeDisplay({Capability::ComplexImage});
    complex->ConnectRaw(raw->output);
    EXPECT_EQ(complex->GetRawOutput(), &raw->output);
    EXPECT_FALSE(complex->HasCapability(Capability::RawData));
}

TEST_F(ImageDisplayFixture, FeatureCommandsBeforeConnectRawCreateNothing)
{
    // Each command here needs the raw image as its source. Without one it has to return before it
    // adds an overlay, a feature or a view call, and the three checks at the end look for exactly
    // these.
    ImageDisplay* display = MakeDisplay();
    const auto overlays = display->GetOverlays().size();
    display->CreateCrop(AnnotationWith(Rectangle()));
    display->CreateFft(Types::WindowingMode{}, 0.5);
    display->CreateBandPassFilter(AnnotationWith(Rectangle()));
    display->CreateCropFft(AnnotationWith(Rectangle()), Types::WindowingMode{}, 0.5);
    display->CreateImageFilter(Types::ImageFilter::Average, {});
    EXPECT_EQ(display->GetOverlays().size(), overlays);
    EXPECT_TRUE(Exp().GetFeatureNetwork().GetFeatures().empty());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ImageDisplayFixture, IntegrationAreasFromAnAnnotation)
{
    ImageDisplay* display = MakeDisplay();
    Annotation* rectangle = Exp().CreateIntegratedShape(Rectangle(), L"r");
    // A rectangle gets the specialised overlay class. The second argument asks the view to be
    // notified; it reaches the view as "true" in the noted call.
    AnnotationOverlay* first = display->AddIntegrationShapeOverlay(*rectangle, true);
    ASSERT_NE(dynamic_cast<IntegrationRectangleOverlay*>(first), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddIntegrationRectangleOverlay true"}));
    // The yellow was written to the annotation itself, so other overlays of the same annotation
    // show it too.
    EXPECT_EQ(rectangle->GetColor(), (Color{255, 255, 0, 255}));

    // Already shown here: the same overlay; the view hears of it only when asked to notify.
    EXPECT_EQ(display->AddIntegrationShapeOverlay(*rectangle, false), first);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(display->AddIntegrationShapeOverlay(*rectangle, true), first);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowIntegrationOverlay"}));
    // Three requests for the same annotation have produced one overlay.
    EXPECT_EQ(display->GetOverlays().size(), 1u);

    Annotation* polygon = Exp().CreateIntegratedShape(Polygon(), L"p");
    AnnotationOverlay* second = display->AddIntegrationShapeOverlay(*polygon, false);
    // A polygon is shown by the general annotation overlay; only rectangles have a class of their
    // own.
    EXPECT_EQ(dynamic_cast<IntegrationRectangleOverlay*>(second), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddIntegrationPolygonOverlay false"}));

    auto lineModel = Exp().CreateAnnotationModel(
        AnnotationWith(polymorphic_value<Types::Shape>(Types::LineShape({0.0, 0.0}, {1.0, 1.0}))));
    Annotation* line = lineModel.get();
    // The inner handler checks the message and throws the exception on, so that the outer macro
    // can check its type. Without the rethrow the macro would report that nothing was thrown.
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

// Here the request comes from a presenter, so the view made the overlay and is told to show it
// ("ShowIntegrationOverlay"), whatever its shape. Starting from an annotation, the view is told to
// add a rectangle or a polygon instead.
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
        // Binds the presenter to an annotation the experiment already has. The overlay must take
        // that one and not make a new annotation.
        presenter->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(annotation->Presenter()));
        if (row.fails) {
            EXPECT_THROW(display->AddIntegrationShapeOverlay(presenter), std::runtime_error);
            // The remaining checks need an overlay, and a refused shape has none.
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
    // The presenter now has its overlay on the other display. The first display can neither find
    // that overlay in its own list nor bind the presenter a second time, so the request below has
    // to fail.
    other->AddOverlay(std::static_pointer_cast<Presenter::Overlay>(foreign));
    EXPECT_THROW(display->AddIntegrationShapeOverlay(foreign), Exception::Error);
}

TEST_F(ImageDisplayFixture, UnknownOverlayPresentersAreRefusedAndAnnotationPresentersAdded)
{
    ImageDisplay* display = MakeDisplay();
    auto label = std::make_shared<Presenter::Label>();
    // Only the kind of presenter is wrong here. The refusal must leave the list of overlays empty,
    // without a half-added entry.
    EXPECT_THROW(display->AddOverlay(std::static_pointer_cast<Presenter::Overlay>(label)), Exception::Error);
    EXPECT_TRUE(display->GetOverlays().empty());
    auto annotation = std::make_shared<Presenter::Annotation>();
    // The same call with an annotation presenter succeeds. The presenter is then the handle by
    // which the overlay is found again for removal.
    display->AddOverlay(std::static_pointer_cast<Presenter::Overlay>(annotation));
    ASSERT_EQ(display->GetOverlays().size(), 1u);
    display->RemoveOverlay(std::static_pointer_cast<Presenter::Overlay>(annotation));
    EXPECT_TRUE(display->GetOverlays().empty());
    EXPECT_TRUE(Calls().empty());   // the view made and removed it itself
}

TEST_F(ImageDisplayFixture, CropAnnotationsGetABlueCropRole)
{
    ImageDisplay* display = MakeDisplay();
    // The role and the colour are set by the display: the annotation passed in has only a shape.
    AnnotationOverlay* crop = display->CreateCropAnnotation(AnnotationWith(Rectangle()), false);
    ASSERT_TRUE(crop->GetRole());
    EXPECT_NE(dynamic_cast<const Types::Overlay::CropRole*>(&*crop->GetRole()), nullptr);
    EXPECT_EQ(crop->GetColor(), (Color{0, 148, 255, 255}));
    // The annotation is marked as internal, unlike one of the default kind, because it belongs to
    // the crop.
    EXPECT_EQ(crop->GetAnnotationModel()->GetAnnotationType(), Annotation::Type::Internal);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddCropOverlay"}));
}

TEST_F(ImageDisplayFixture, TheLongConstructorFollowsOnlyTheFirstBusyPeriod)
{
    // Built directly, since the fixture's helper creates displays from a context and this
    // constructor alone is under test. The unique pointer destroys the display before the fixture
    // takes down the experiment.
    auto display = std::make_unique<ImageDisplay>(Exp(), Worker(), "busy", L"busy", nullptr, 1, true, false,
                                                  Types::ScaleBarVisibility::Visible, Types::ScaleBarAlignment::Default,
                                                  Types::DataBarVisibility::Hidden, std::set<Capability>{},
                                                  DisplayView{0.0, 0.0, 1.0}, std::vector<Types::Annotation>{});
    display->Presenter()->GetViewSource().AttachView(view);
    // Drops the calls that come from attaching the view, so the list below starts with the first
    // busy period.
    Calls();
    // Busy, idle, busy again: the first two changes disable and enable the view, and the third
    // must add nothing.
    Exp().SetAcquiring(true);
    Exp().SetAcquiring(false);
    Exp().SetAcquiring(true);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetEnabled false", "SetEnabled true"}));
    // Leaves the experiment idle before the display and the fixture are taken down.
    Exp().SetAcquiring(false);
}

// ---- Contrast mode -----------------------------------------------------------------------------

TEST_F(ImageDisplayFixture, ContrastModeDrivesTheGroupsLevels)
{
    ImageDisplay* display = MakeDisplay();
    // Default settings give known start values: automatic levels on, gamma 1.0 and an outlier
    // fraction of 0.001.
    DisplayGroup group(Exp(), *display, DisplayLevelsSettings{});
    DisplayLevelsOperation& levels = *group.GetLevelsOperation();
    EXPECT_TRUE(levels.autoLevels.Get());
    EXPECT_EQ(levels.gamma.Get(), 1.0);
    EXPECT_EQ(levels.outlierFraction.Get(), 0.001);

    // Set before the probes: the detector name and the HDR flag.
    ContrastModeCapability contrast(Worker(), &levels, &group, "", false);
    EXPECT_EQ(contrast.m_detectorName.Get(), "");
    EXPECT_FALSE(contrast.m_isHdrSupported.Get());
    // The capability takes the group's mode when it is built; later changes arrive through the
    // group, as the probe shows.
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
    // Each of the two updates counts, although they look the same: not-a-number is unequal to
    // itself, so the trait sees a change each time.
    EXPECT_EQ(gammas.count, 2);

    // Levels given by hand switch the automatic mode off and become both the stored manual range
    // and the range in force, here 10 to 200.
    contrast.UpdateBlackAndWhiteLevel(10, 200);
    EXPECT_FALSE(levels.autoLevels.Get());
    EXPECT_EQ(levels.manualLevels.Get(), (Qyr::Imaging::range<double>{10, 200}));
    EXPECT_EQ(levels.levels.Get(), (Qyr::Imaging::range<double>{10, 200}));

    // Turning this on sets two flags, automatic levels and automatic white. Turning it off clears
    // only the first, as the checks below show.
    contrast.UpdateAutoWhiteLevelsValue(true);
    EXPECT_TRUE(levels.autoLevels.Get());
    EXPECT_TRUE(levels.autoWhiteMode.Get());
    // Kept for comparison: leaving the automatic mode must freeze the levels at what is shown, so
    // that the picture does not jump.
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
    // Notes the label and whether the group is a colour mix; the integer is left out. As in the
    // other recorder, the words can differ from the method: RemoveDisplay is noted as
    // "DetachDisplay" and Close as "Clear".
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
        // QColor::name writes the colour as # and two lower-case hex digits for each of red, green
        // and blue, so {200, 0, 0} becomes "#c80000".
        calls.push_back("SetColor " + color.name().toStdString());
        colored.push_back(display);
    }
    void ShowDisplay(std::shared_ptr<Presenter::ImageDisplay>) override { calls.push_back("ShowDisplay"); }
    void Close() override { calls.push_back("Clear"); }
    std::vector<std::string> calls;
    // The display of each SetColor call, in the same order. The text alone can't tell which member
    // of a group was coloured.
    std::vector<std::shared_ptr<Presenter::ImageDisplay>> colored;
};

struct MultiImageFixture : ImageDisplayFixture
{
    // Makes a display that a group accepts: the default capabilities include the element-map kind,
    // without which attaching throws. The label doubles as the element name under which the group
    // looks up its colour. No view is attached to the display, so only the group's calls are
    // recorded.
    ImageDisplay* Map(const std::wstring& label, std::set<Capability> capabilities = {Capability::ElementMap,
                                                                                     Capability::ElementMapType2})
    {
        ImageDisplayContext context;
        context.label = label;
        context.capabilities = std::move(capabilities);
        context.scaleBarVisibility = Types::ScaleBarVisibility::Visible;
        return experiment->CreateImageDisplay(context);
    }
    // Delivers the queued calls, then returns and clears the record, as Calls does for the single
    // display.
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
    // With a null model the group makes its own. It is then no colour mix, and attaching a map
    // adds the missing entry in white.
    MultiImageDisplay* group = Exp().CreateMultiImageDisplay(L"maps", "maps", nullptr, 0);
    group->Presenter()->GetViewSource().AttachView(multiView);
    EXPECT_FALSE(group->IsColorMix());
    ImageDisplay* fe = Map(L"Fe");
    ImageDisplay* cu = Map(L"Cu");
    // Only the first map is changed, so the second can show whether it takes over the setting of
    // the first member when it joins.
    fe->SetInterpolationMode(Types::InterpolationMode::Nearest);
    // Creating the displays and changing the interpolation may have marked the document. The reset
    // leaves only the attaching to be measured.
    Exp().ResetModified();
    group->AttachDisplay(fe);
    group->AttachDisplay(fe);   // once only
    group->AttachDisplay(cu);
    EXPECT_TRUE(Exp().IsModified());
    // The order is that of attaching, and the repeated map is there once. The view also hears of
    // it once, as the list of calls below shows.
    EXPECT_EQ(group->GetDisplays(), (std::list<ImageDisplay*>{fe, cu}));
    EXPECT_EQ(cu->GetInterpolationMode(), Types::InterpolationMode::Nearest);   // the first member's
    EXPECT_EQ(fe->GetScaleBarVisibility(), Types::ScaleBarVisibility{0});
    EXPECT_EQ(cu->GetScaleBarAlignment(), Types::ScaleBarAlignment{0});
    const Types::ElementalMapId feId{"Fe", Types::ElementalMapType::EdsElement};
    EXPECT_EQ(group->GetMultiImageModel().GetColor(feId), (ImageContext::Color{255, 255, 255}));
    // Each map that joins gives three calls in a fixed order: the display, its selection state,
    // its colour. White is "#ffffff".
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"AttachDisplay Fe", "SetSelectionState false", "SetColor #ffffff",
                                                      "AttachDisplay Cu", "SetSelectionState false", "SetColor #ffffff"}));

    group->UpdateInterpolationMode(Types::InterpolationMode::Linear);
    EXPECT_EQ(fe->GetInterpolationMode(), Types::InterpolationMode::Linear);
    EXPECT_EQ(cu->GetInterpolationMode(), Types::InterpolationMode::Linear);

    // A display that is not a member is ignored, and the view is not called.
    group->DetachDisplay(Map(L"stranger"));
    EXPECT_TRUE(MultiCalls().empty());
    group->DetachDisplay(cu);
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"DetachDisplay"}));
    // Detaching removes the display from the group but leaves its entry, and with it the colour,
    // in the model.
    EXPECT_TRUE(group->GetMultiImageModel().HasImageContext(Types::ElementalMapId{"Cu", Types::ElementalMapType::EdsElement}));
}

TEST_F(MultiImageFixture, AColourSetInTheViewReachesEveryGroupOfTheSharedModel)
{
    MultiImageModel shared;
    const Types::ElementalMapId feId{"Fe", Types::ElementalMapType::EdsElement};
    // The entry has to exist before a map is attached, because a group with a shared model does
    // not add missing ones. The flag is the selection state and shows up as "SetSelectionState
    // true".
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
    // A shared model makes the group a colour mix. Colour and selection come from the entry added
    // above, so red 200 appears as c8.
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"AttachDisplay Fe mix", "SetSelectionState true", "SetColor #c80000"}));
    // The second group has had its own attach calls by now, because reading the first record
    // pumped the events of both. They are dropped here, so that what follows is the reaction to
    // the new colour.
    secondView.calls.clear();
    secondView.colored.clear();

    // The view of the first group sends a colour: both groups show it on their member.
    first->Presenter()->GetModelSource().Invoke(
        [&](Model::IMultiImageDisplay& m) { m.SetColor(fe1->Presenter(), {0, 0, 255}); });
    // The command goes through the model source and its effect comes back as queued calls, so
    // events are pumped until the second view has been told.
    ExperimentTest::PumpUntil([&] { return !secondView.calls.empty(); });
    EXPECT_EQ(shared.GetColor(feId), (ImageContext::Color{0, 0, 255}));
    EXPECT_EQ(MultiCalls(), (std::vector<std::string>{"SetColor #0000ff"}));
    EXPECT_EQ(secondView.calls, (std::vector<std::string>{"SetColor #0000ff"}));
    ASSERT_EQ(secondView.colored.size(), 1u);
    // The second group colours its own map of the element and not the display that the command
    // named.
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
    // An empty set of capabilities, so nothing says what kind of element map this is.
    ImageDisplay* plain = Map(L"plain", {});
    try {
        own->AttachDisplay(plain);
        // Reached only if no exception came. The failure is recorded and the test goes on to the
        // checks below.
        ADD_FAILURE() << "a display without an element-map kind was attached";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "not supported image type");
    }
    EXPECT_TRUE(own->GetDisplays().empty());
    // The group with the shared model knows only the listed ids, and this label has no entry. The
    // lookup fails before the display has become a member.
    EXPECT_THROW(mix->AttachDisplay(Map(L"unlisted")), std::out_of_range);
    EXPECT_TRUE(mix->GetDisplays().empty());

    // Through the experiment's creator: the display is discarded and the group keeps nothing.
    const auto before = Exp().GetDisplayLayout().GetDisplays().size();
    ImageDisplayContext context;
    context.label = L"plain";
    EXPECT_THROW(Exp().CreateImageDisplay(own, context), std::runtime_error);
    EXPECT_TRUE(own->GetDisplays().empty());
    // The display was created before the attaching failed, so the same count shows that it was
    // taken out of the layout again.
    EXPECT_EQ(Exp().GetDisplayLayout().GetDisplays().size(), before);
}

// ---- Label overlay -----------------------------------------------------------------------------

class RecordingLabelView : public QObject, public View::ILabelView
{
public:
    // Writes the kind as its number, so the expected texts contain "Fe/2" for an EDS element,
    // "Fe/3" for an EELS element and "PCA-1/1" for a component.
    static std::string Id(const std::string& name, Types::ElementalMapType type)
    {
        return name + "/" + std::to_string(static_cast<int>(type));
    }
    void SetMixState(const std::string& n, Types::ElementalMapType t, bool m) override
    {
        calls.push_back("SetMixState " + Id(n, t) + (m ? " true" : " false"));
    }
    void SetColor(const std::string& n, Types::ElementalMapType t, const Qyr::Imaging::rgb_type<unsigned char>& c) override
    {
        // The colour type has no alpha, so three numbers are noted. std::to_string promotes the
        // bytes to integers and writes 200 as "200".
        calls.push_back("SetColor " + Id(n, t) + " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                        std::to_string(c.b));
    }
    void SetVisibility(bool v) override { calls.push_back(v ? "SetVisibility true" : "SetVisibility false"); }
    void SetSelectedElement(const std::string& n, Types::ElementalMapType t, bool s) override
    {
        calls.push_back("SetSelectedElement " + Id(n, t) + (s ? " true" : " false"));
    }
    std::vector<std::string> calls;
};

struct LabelFixture : ImageDisplayFixture
{
    // The overlay is returned with a view attached and with the calls of its first state already
    // dropped. All labels made here share one view, so a test that needs two has to drop the first
    // or attach a second view itself.
    std::unique_ptr<LabelOverlay> MakeLabel(const Types::Label& label)
    {
        auto overlay = std::make_unique<LabelOverlay>(Exp(), Worker(), label);
        overlay->GetLabelPresenter()->GetViewSource().AttachView(labelView);
        LabelCalls();
        return overlay;
    }
    std::vector<std::string> LabelCalls()
    {
        Pump();
        auto calls = labelView.calls;
        labelView.calls.clear();
        return calls;
    }
    RecordingLabelView labelView;
};

// Builds the overlay without the helper, because the helper discards the very calls this test
// looks at.
TEST_F(LabelFixture, ConstructionSendsEachEntryInIdOrderThenTheVisibility)
{
    Types::Label label("Fe", Types::ElementalMapType::EdsElement, {200, 0, 0}, true, true);
    // Added second but expected first: the entries are sent in the order of their ids, and "Cu"
    // sorts before "Fe". Each entry gives selection, mix state and colour, and the visibility
    // follows once at the end.
    label.SetElement("Cu", Types::ElementalMapType::EdsElement, {0, 0, 200}, false);
    LabelOverlay overlay(Exp(), Worker(), label);
    overlay.GetLabelPresenter()->GetViewSource().AttachView(labelView);
    EXPECT_EQ(LabelCalls(), (std::vector<std::string>{
                                "SetSelectedElement Cu/2 true", "SetMixState Cu/2 false", "SetColor Cu/2 0,0,200",
                                "SetSelectedElement Fe/2 true", "SetMixState Fe/2 true", "SetColor Fe/2 200,0,0",
                                "SetVisibility true"}));
    EXPECT_EQ(overlay.GetData(), label);

    auto clone = overlay.Clone();
    ASSERT_TRUE(dynamic_cast<LabelOverlay*>(clone.get()));
    // The clone carries an equal label. The cast needs no check here, since the assertion above
    // has made sure of the type.
    EXPECT_EQ(static_cast<LabelOverlay&>(*clone).GetData(), label);
}

TEST_F(LabelFixture, TheModelCommandsChangeTheLabelAndAlwaysTellTheView)
{
    // The rows below share this one label and run in order, so each starts from the state the row
    // before it left.
    auto overlay = MakeLabel(Types::Label("Fe", Types::ElementalMapType::EdsElement, {200, 0, 0}, true, true));
    Model::ILabelModel& model = *overlay;
    const Types::ElementalMapId fe{"Fe", Types::ElementalMapType::EdsElement};
    struct Row
    {
        const char* name;
        std::function<void()> command;
        std::vector<std::string> calls;
        // Looks at the stored label after the command. Calls and data are checked apart because
        // they can differ: a colour for an absent id is sent to the view, but the label still has
        // one entry.
        std::function<bool(const Types::Label&)> holds;
    };
    const std::vector<Row> rows{
        {"selecting a present element resets it", [&] { model.SetSelectedElement("Fe", fe.second, true); },
         {"SetSelectedElement Fe/2 true", "SetColor Fe/2 255,255,255", "SetMixState Fe/2 false"},
         [&](const Types::Label& l) {
             // The element started in red 200 with its mix state on. Selecting it again gives
             // white and off, the same as a new entry.
             return l.Elements().at(fe) == Types::Label::Entry{{255, 255, 255}, false};
         }},
        {"colour of an absent id", [&] { model.SetColor("Cu", fe.second, {1, 2, 3}); }, {"SetColor Cu/2 1,2,3"},
         [](const Types::Label& l) { return l.Elements().size() == 1; }},
        {"mix of a present id", [&] { model.SetMixState("Fe", fe.second, true); }, {"SetMixState Fe/2 true"},
         [&](const Types::Label& l) { return l.Elements().at(fe).mixState; }},
        {"deselecting", [&] { model.SetSelectedElement("Fe", fe.second, false); }, {"SetSelectedElement Fe/2 false"},
         [](const Types::Label& l) { return l.Elements().empty(); }},
        {"deselecting an absent id", [&] { model.SetSelectedElement("Fe", fe.second, false); },
         {"SetSelectedElement Fe/2 false"}, [](const Types::Label& l) { return l.Elements().empty(); }},
        {"reselecting has lost colour and mix", [&] { model.SetSelectedElement("Fe", fe.second, true); },
         {"SetSelectedElement Fe/2 true", "SetColor Fe/2 255,255,255", "SetMixState Fe/2 false"},
         [&](const Types::Label& l) { return l.Elements().at(fe) == Types::Label::Entry{{255, 255, 255}, false}; }},
        {"hiding", [&] { model.SetVisibility(false); }, {"SetVisibility false"},
         [](const Types::Label& l) { return !l.IsVisible(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.command();
        EXPECT_EQ(LabelCalls(), row.calls);
        EXPECT_TRUE(row.holds(overlay->GetData()));
    }
}

// Uses one model with ids that differ in name or in kind, and subscribes two labels to it in turn.
// Changes that should be filtered out are made first and must give no call, then changes that
// should pass.
TEST_F(LabelFixture, MultiImageSubscriptionsAreFilteredByKindAndName)
{
    MultiImageModel images;
    const Types::ElementalMapId fe{"Fe", Types::ElementalMapType::EdsElement};
    const Types::ElementalMapId feEels{"Fe", Types::ElementalMapType::EelsElement};
    const Types::ElementalMapId cu{"Cu", Types::ElementalMapType::EdsElement};
    const Types::ElementalMapId pca{"PCA-1", Types::ElementalMapType::Component};
    const Types::ElementalMapId feComponent{"Fe", Types::ElementalMapType::Component};
    // A kind with the number 4, after the component (1), EDS (2) and EELS (3) kinds used above.
    // The label must ignore it as it ignores components.
    const Types::ElementalMapId beyond{"X", Types::ElementalMapType{4}};
    for (const auto& id : {fe, feEels, cu, pca, feComponent, beyond})
        images.AddImageContext(id, {1, 1, 1}, false);

    auto all = MakeLabel(Types::Label("Fe", fe.second, {9, 9, 9}, false, true));
    all->ConnectToMultiImageAreaModel(images);
    images.SetColor(pca, {5, 5, 5});
    images.SetColor(beyond, {5, 5, 5});
    images.SetSelectionState(pca, true);
    EXPECT_TRUE(LabelCalls().empty());
    // Passes although the label holds only iron: this subscription filters by kind and not by
    // name.
    images.SetColor(cu, {7, 7, 7});
    images.SetSelectionState(fe, true);
    EXPECT_EQ(LabelCalls(), (std::vector<std::string>{"SetColor Cu/2 7,7,7", "SetMixState Fe/2 true"}));
    // Destroying the first label ends its subscription. It would otherwise react to the changes
    // below and write to the same view.
    all.reset();

    auto one = MakeLabel(Types::Label("Fe", fe.second, {9, 9, 9}, true, true));
    // Filters by name as well: copper is dropped for its name and the component called "Fe" for
    // its kind.
    one->ConnectToMultiImageAreaModelForSpecificElement(images, "Fe");
    images.SetColor(cu, {8, 8, 8});
    images.SetColor(feComponent, {8, 8, 8});
    images.SetSelectionState(fe, false);   // mix states are not followed
    EXPECT_TRUE(LabelCalls().empty());
    images.SetColor(feEels, {6, 6, 6});
    // The kind in the call is EELS, although the label was made for the EDS element: both element
    // kinds of the name are followed.
    EXPECT_EQ(LabelCalls(), (std::vector<std::string>{"SetColor Fe/3 6,6,6"}));
}

TEST_F(LabelFixture, ComponentAndElementSettingsSelectEntries)
{
    TrivaneSettingsModel trivane(Worker());
    // Set before connecting and different from the 3 set later, so the second call is a real
    // change that the label has to ignore while the settings are inactive.
    trivane.SetComponentsCount(2);
    auto overlay = MakeLabel(Types::Label{});
    overlay->ConnectToTrivaneSettingsModel(trivane);
    trivane.SetComponentsCount(3);   // selection changes while inactive: nothing
    EXPECT_TRUE(LabelCalls().empty());
    trivane.SetActive(true);
    const auto calls = LabelCalls();
    std::vector<std::string> selected;
    for (const auto& call : calls)
        if (call.starts_with("SetSelectedElement"))
            selected.push_back(call);
    EXPECT_EQ(selected, (std::vector<std::string>{"SetSelectedElement PCA-1/1 true", "SetSelectedElement PCA-2/1 true",
                                                  "SetSelectedElement PCA-3/1 true"}));
    // Becoming active picks up the count in force at that moment, 3, and not the 2 that was set
    // when the label was connected.
    EXPECT_EQ(overlay->GetData().Elements().size(), 3u);

    ImageQuantificationSettingsModel settings(Worker(), Types::QuantificationSettingsType::SpectrumImage);
    auto elements = MakeLabel(Types::Label{});
    elements->ConnectToElementSettingsModel(settings.GetPeriodicTableModel(), settings.GetEdsElementSettingsModel(),
                                            nullptr);
    // Elements are chosen by atomic number: 26 is iron, which the label shows as "Fe".
    settings.GetPeriodicTableModel().SetElementSelected(26, true);
    const auto fe = LabelCalls();
    // Selection, colour and mix state are the least that one new entry sends. The assertion also
    // protects the access to the first one below.
    ASSERT_GE(fe.size(), 3u);
    EXPECT_EQ(fe[0], "SetSelectedElement Fe/2 true");   // no EELS entry without an EELS model
    // A call for the EELS kind would contain "/3". None may appear, because no EELS settings were
    // passed when connecting.
    for (const auto& call : fe)
        EXPECT_EQ(call.find("/3"), std::string::npos) << call;
    settings.GetEdsElementSettingsModel().SetElementColor(26, QColor(10, 20, 30, 40));
    const auto colours = LabelCalls();   // the model may announce a colour more than once
    ASSERT_FALSE(colours.empty());
    for (const auto& call : colours)
        EXPECT_EQ(call, "SetColor Fe/2 10,20,30");   // alpha dropped
}

TEST_F(LabelFixture, CreateLabelFillsTheLabelFromTheMultiImageModel)
{
    ImageDisplay* display = MakeDisplay();
    MultiImageModel images;
    images.AddImageContext({"Fe", Types::ElementalMapType::EdsElement}, {200, 0, 0}, true);
    images.AddImageContext({"Cu", Types::ElementalMapType::EdsElement}, {0, 200, 0}, false);
    // The label starts with the element named here, while the display also connects it to the
    // model for later colour changes of that element.
    LabelOverlay* label = display->CreateLabel(images, "Cu", Types::ElementalMapType::EdsElement, {0, 200, 0}, true);
    EXPECT_EQ(label->GetData(), Types::Label("Cu", Types::ElementalMapType::EdsElement, {0, 200, 0}, true, true));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddLabelOverlay"}));
    label->GetLabelPresenter()->GetViewSource().AttachView(labelView);
    // Drops what attaching the view sent, so that the list below holds only the reaction to the
    // two colour changes.
    LabelCalls();
    images.SetColor({"Cu", Types::ElementalMapType::EdsElement}, {1, 2, 3});
    // Changes the other element in the same model. The label follows only its own name, so just
    // the copper colour arrives.
    images.SetColor({"Fe", Types::ElementalMapType::EdsElement}, {1, 2, 3});
    EXPECT_EQ(LabelCalls(), (std::vector<std::string>{"SetColor Cu/2 1,2,3"}));

    // The EELS colours reach the first label only; a null model connects nothing.
    LabelOverlay* second = display->CreateLabel(images, "Fe", Types::ElementalMapType::EdsElement, {200, 0, 0}, true);
    // A second label on the same display with a view of its own, needed to show which of the two
    // reacts.
    RecordingLabelView secondView;
    second->GetLabelPresenter()->GetViewSource().AttachView(secondView);
    ImageQuantificationSettingsModel settings(Worker(), Types::QuantificationSettingsType::SpectrumImage);
    EelsElementSettingsModel eels(Worker(), settings.GetKFactorDb(), Types::EelsElementSettings(settings.GetKFactorDb()),
                                  {{29, QColor(0, 0, 0)}}, nullptr);
    // Must be accepted and do nothing; the call after it then makes the real connection.
    display->ConnectToElementColorChanged(nullptr);
    display->ConnectToElementColorChanged(&eels);
    // Both records are emptied before the change, so each holds only what the EELS colour causes.
    LabelCalls();
    Pump();
    secondView.calls.clear();
    eels.SetElementColor(29, QColor(4, 5, 6));
    // Atomic number 29 is copper. The call carries the EELS kind, 3, although the label was
    // created for the EDS kind.
    EXPECT_EQ(LabelCalls(), (std::vector<std::string>{"SetColor Cu/3 4,5,6"}));
    EXPECT_TRUE(secondView.calls.empty());
}

// ---- Line and radial profile overlays ------------------------------------------------------------

class RecordingLineView : public QObject, public View::ILineOverlay, public View::IRadialOverlay
{
public:
    void SetLine(const Types::LineValue&) override { calls.push_back("SetLine"); }
    // Numbers are cut to whole ones to keep the texts short, so the tests use widths, angles and
    // marker positions without fractions.
    void SetWidth(double w) override { calls.push_back("SetWidth " + std::to_string(int(w))); }
    void SetArc(const Types::LineValue&, double a) override { calls.push_back("SetArc " + std::to_string(int(a))); }
    // The line and the radial interface both declare the marker calls. This one override serves
    // both, so a single recorder can watch either kind of overlay.
    void SetPositionMarkers(const std::vector<double>& p) override
    {
        std::string text = "SetPositionMarkers";
        for (double v : p)
            text += " " + std::to_string(int(v));
        calls.push_back(text);
    }
    void SetRangeMarkers(const Types::RangePairs& r) override
    {
        // Pairs are written as "a-b" with a space in front. An empty list leaves the bare name,
        // which is how "no markers" appears in the expected lists.
        std::string text = "SetRangeMarkers";
        for (const auto& [a, b] : r)
            text += " " + std::to_string(int(a)) + "-" + std::to_string(int(b));
        calls.push_back(text);
    }
    void LockLine() override { calls.push_back("LockLine"); }
    void SetDiffractionPatternMode(bool on) override { calls.push_back(on ? "SetDiffractionPatternMode true" : "SetDiffractionPatternMode false"); }
    std::vector<std::string> calls;
};

struct ProfileOverlayFixture : ImageDisplayFixture
{
    std::vector<std::string> LineCalls()
    {
        Pump();
        auto calls = lineView.calls;
        lineView.calls.clear();
        return calls;
    }
    RecordingLineView lineView;
};

TEST_F(ProfileOverlayFixture, LineEditsKeepTheOtherValueAndMarkersFollowTheProfile)
{
    ImageDisplay* display = MakeDisplay();
    // The experiment owns the profile and the display only shows it, so edits made through the
    // overlay can be checked on the profile.
    LineProfile* line = Exp().CreateLine({0.1, 0.1}, {0.5, 0.5}, 3.0, L"line");
    LineProfileOverlay* overlay = display->AddLineProfileOverlay(*line, true);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddLineProfileOverlay"}));
    overlay->Presenter()->GetViewSource().AttachView(lineView);
    // A newly attached view is sent the whole state: line, width and both marker lists, even when
    // these are empty.
    EXPECT_EQ(LineCalls(), (std::vector<std::string>{"SetLine", "SetWidth 3", "SetPositionMarkers", "SetRangeMarkers"}));

    Model::ILineOverlay& model = *overlay;
    // The view reports points and width through separate calls. Each must leave the other value
    // alone: the width stays 3 here, and the points stay as set when the width becomes 5 below.
    model.LineChanged({0.2, 0.2}, {0.6, 0.6});
    EXPECT_EQ(line->GetWidth(), 3.0);
    EXPECT_EQ(line->GetP2(), (Qyr::Imaging::coordinate<double>{0.6, 0.6}));
    model.WidthChanged(5.0);
    EXPECT_EQ(line->GetWidth(), 5.0);
    EXPECT_EQ(line->GetP1(), (Qyr::Imaging::coordinate<double>{0.2, 0.2}));
    EXPECT_TRUE(LineCalls().empty());   // the line is not echoed

    PositionMarker first(Exp(), Worker(), 4.0);
    PositionMarker second(Exp(), Worker(), 9.0);
    line->SetPositionMarkers({&first, &second});
    // Sends an empty list to the view and also takes the pointers to the two local markers out of
    // the profile before these go out of scope.
    line->SetPositionMarkers({});
    overlay->LockLine();
    EXPECT_EQ(LineCalls(), (std::vector<std::string>{"SetPositionMarkers 4 9", "SetPositionMarkers", "LockLine"}));

    // Removing the overlay asks the experiment to remove the profile.
    bool removed = false;
    // Removing the overlay is expected to end the profile as well, and this signal is how the test
    // notices. The pointer to the profile is not used afterwards.
    fastsignals::scoped_connection c = line->ConnectLineProfileDestroyedSignal([&] { removed = true; });
    display->RemoveOverlay(*overlay);
    EXPECT_TRUE(removed);
}

TEST_F(ProfileOverlayFixture, ArcEditsFromTheViewAreNotEchoedButOtherChangesAre)
{
    ImageDisplay* display = MakeDisplay();
    // Start state of the arc, with an angle of 90. Attaching a view sends it back as "SetArc 90",
    // followed by the empty marker lists.
    RadialProfile* arc = Exp().CreateArc({0.5, 0.5}, {0.7, 0.5}, 90.0, L"arc");
    RadialProfileOverlay* overlay = display->AddRadialProfileOverlay(*arc, false);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddRadialProfileOverlay"}));
    overlay->Presenter()->GetViewSource().AttachView(lineView);
    EXPECT_EQ(LineCalls(), (std::vector<std::string>{"SetArc 90", "SetPositionMarkers", "SetRangeMarkers"}));

    Model::IRadialOverlay& model = *overlay;
    model.ArcChanged({0.4, 0.4}, {0.6, 0.6}, 45.0);
    // Two edits in a row, so that the suppressed echo is shown to hold for more than the first
    // one. The last angle, 60, is the one that stays.
    model.ArcChanged({0.4, 0.4}, {0.6, 0.7}, 60.0);
    EXPECT_EQ(arc->GetAngle(), 60.0);
    // An echo would move the arc in the view back to an older state while the user is still
    // dragging it.
    EXPECT_TRUE(LineCalls().empty());
    arc->SetData({0.1, 0.1}, {0.2, 0.2}, 120.0);   // from elsewhere: exactly one refresh
    EXPECT_EQ(LineCalls(), (std::vector<std::string>{"SetArc 120"}));

    int requests = 0;
    model.CenterOnImage();   // no subscriber: nothing
    fastsignals::scoped_connection c = overlay->ConnectCenterOnDiffractionPatternRequestSignal([&] { ++requests; });
    model.CenterOnDiffractionPattern();
    EXPECT_EQ(requests, 1);
    // A change made on the model side is sent to the view, unlike the edits that came from it.
    overlay->SetDiffractionPatternMode(true);
    EXPECT_TRUE(overlay->GetDiffractionPatternMode());
    EXPECT_EQ(LineCalls(), (std::vector<std::string>{"SetDiffractionPatternMode true"}));
}

// ---- Auxiliary FFT view ------------------------------------------------------------------------

class RecordingAuxiliaryView : public QObject, public View::IAuxiliaryDisplay
{
public:
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) override
    {
        calls.push_back(root ? "SetDisplayRoot" : "SetDisplayRoot null");
    }
    void SetWindowingMode(Types::WindowingMode mode) override
    {
        // The mode is noted as its number, so the expected texts do not depend on names for the
        // values.
        calls.push_back("SetWindowingMode " + std::to_string(static_cast<int>(mode)));
    }
    std::vector<std::string> calls;
};

// An operation with an image output that sends no image by itself. Displays can be connected to it
// and build their pipeline while everything stays without a frame.
struct RawImageSource : Operation
{
    RawImageSource(Experiment& e, Threading::BackgroundWorker&) : Operation(e), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ImageOutput output;
};

// Connects through the base class, where a second connection replaces the first, whereas the image
// display's own Connect refuses it. The output's list of displays is then watched while the
// display is destroyed.
TEST_F(ImageDisplayFixture, TheBaseConnectionLeavesTheOldOutputAndOutlivesTheOverlays)
{
    auto* first = Exp().GetOperationNetwork().CreateOperation<RawImageSource>();
    auto* second = Exp().GetOperationNetwork().CreateOperation<RawImageSource>();
    // Asks the output and not the display, because the output's list is what would be left with a
    // dangling pointer.
    const auto Holds = [](const RawImageSource& source, const Display* display) {
        const auto displays = source.output.GetConnectedDisplays();
        return std::find(displays.begin(), displays.end(), display) != displays.end();
    };
    std::vector<bool> stillConnected;
    {
        auto owned = std::make_unique<ImageDisplay>(Exp(), Worker(), ImageDisplayContext{});
        Display& base = *owned;
        base.Connect(first->output);
        base.Connect(second->output);   // the first output no longer keeps a dead display
        EXPECT_FALSE(Holds(*first, owned.get()));
        EXPECT_TRUE(Holds(*second, owned.get()));
        EXPECT_EQ(base.GetConnectedOutput(), static_cast<IOutput*>(&second->output));
        owned->CreateAnnotation(AnnotationWith(Rectangle()), false);
        // The handler keeps a plain pointer to the display, because reset empties the unique
        // pointer before it runs the destructor and owned.get() would give null by then.
        fastsignals::scoped_connection c = owned->OnOverlayDestroyed(
            [&, display = owned.get()](Overlay&) { stillConnected.push_back(Holds(*second, display)); });
        // Destroyed here, while the connection still exists, so that the handler hears of the
        // overlay.
        owned.reset();
    }
    // The overlays were announced while the output still held the display; then it left.
    EXPECT_EQ(stillConnected, (std::vector<bool>{true}));
    // The display left the list in the end. Together with the noted value this fixes the order:
    // overlays first, connection last.
    EXPECT_TRUE(second->output.GetConnectedDisplays().empty());
}

TEST_F(ImageDisplayFixture, TheAuxiliaryViewShowsTheTransformOfTheRawImage)
{
    ImageDisplay* display = MakeDisplay();
    auto* raw = Exp().GetOperationNetwork().CreateOperation<RawImageSource>();
    display->ShowAuxiliaryDisplay(std::make_shared<Presenter::AuxiliaryDisplay>());   // no pipeline: nothing
    EXPECT_EQ(display->GetAuxiliaryFftView(), nullptr);
    EXPECT_EQ(display->GetAuxiliaryDisplayAngle(), 0.0);
    // The angle is 30 after the later call with 30.0, so nothing of this early rotation is kept.
    display->RotateAuxiliaryDisplay(0.5);   // nothing to rotate yet

    // Counted after the source was created, so the difference is only what the display adds for
    // its raw image.
    const auto before = Exp().GetOperationNetwork().GetOperations().size();
    display->ConnectRaw(raw->output);
    // Connecting the raw output builds the whole pipeline of four operations at once, even though
    // the auxiliary view is not shown yet.
    EXPECT_EQ(Exp().GetOperationNetwork().GetOperations().size(), before + 4);
    AuxiliaryFftView* view = display->GetAuxiliaryFftView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(display->GetRaw(), nullptr);
    EXPECT_EQ(display->GetSnapshotData().image, nullptr);   // nothing passed yet
    view->Hide();   // never shown: nothing
    EXPECT_FALSE(view->IsShown());

    auto firstPresenter = std::make_shared<Presenter::AuxiliaryDisplay>();
    auto secondPresenter = std::make_shared<Presenter::AuxiliaryDisplay>();
    RecordingAuxiliaryView first, second;
    firstPresenter->GetViewSource().AttachView(first);
    secondPresenter->GetViewSource().AttachView(second);
    display->ShowAuxiliaryDisplay(firstPresenter);
    // Showing a second presenter replaces the first, whose view gets a null root. Otherwise two
    // views would hold the same display root.
    display->ShowAuxiliaryDisplay(secondPresenter);
    Pump();
    EXPECT_EQ(first.calls, (std::vector<std::string>{"SetDisplayRoot", "SetWindowingMode 0", "SetDisplayRoot null"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"SetDisplayRoot", "SetWindowingMode 0"}));
    // Drops the first state, so that the list below shows only the effect of the mode picked in
    // the view.
    second.calls.clear();

    // A mode picked in the view reaches the transform, once.
    int announced = 0;
    fastsignals::scoped_connection c =
        view->GetAuxiliaryDisplay()->ConnectWindowingModeChanged([&](const Types::WindowingMode&) { ++announced; });
    Model::IAuxiliaryDisplay& model = *view->GetAuxiliaryDisplay();
    model.SetWindowingMode(Types::WindowingMode{2});
    // The same mode again must change nothing, which is why one announcement and one view call are
    // expected after two commands.
    model.SetWindowingMode(Types::WindowingMode{2});
    Pump();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(view->GetFftOperation()->GetWindowingMode(), Types::WindowingMode{2});
    EXPECT_EQ(second.calls, (std::vector<std::string>{"SetWindowingMode 2"}));
    // No frame has passed: the raw export has no image to write.
    EXPECT_THROW(model.Export(L"fft.tif", Exporting::TIFF), std::exception);

    display->RotateAuxiliaryDisplay(30.0);
    EXPECT_EQ(display->GetAuxiliaryDisplayAngle(), 30.0);
    display->SetCropModeForAuxiliaryDisplay(30.0, Types::CropMode{2});
    EXPECT_EQ(int(view->GetRotationOperation()->GetMode()), 2);

    // A null presenter hides the view. The pipeline stays and goes only with the display.
    display->ShowAuxiliaryDisplay(nullptr);
    EXPECT_FALSE(view->IsShown());
    Exp().RemoveDisplay(display);
    // Back to the number from before the raw output was connected. The source was counted in it
    // and is still there, so exactly the display's own four operations are gone.
    EXPECT_EQ(Exp().GetOperationNetwork().GetOperations().size(), before);
}

TEST_F(ImageDisplayFixture, TheAuxiliaryViewReceivesTheTransformOfARealImage)
{
    ImageDisplay* display = MakeDisplay();
    auto* source = Exp().GetOperationNetwork().CreateOperation<ProfileTestSupport::ImageSource>();
    display->ConnectRaw(source->output);
    auto presenter = std::make_shared<Presenter::AuxiliaryDisplay>();
    // The auxiliary display exists only once the view is shown, so this has to come before the
    // pointers below are read.
    display->ShowAuxiliaryDisplay(presenter);
    AuxiliaryDisplay* shown = display->GetAuxiliaryFftView()->GetAuxiliaryDisplay();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->GetRaw(), nullptr);
    // Checked before the push, so that a snapshot found later has to come from the image pushed
    // below.
    EXPECT_EQ(shown->GetRaw()->GetSnapshot(), nullptr);   // nothing passed yet

    // An image through the raw output: its transform reaches the auxiliary display's raw access
    // (through the decoupling queue and the FFT filters, on their own threads).
    source->Push(ProfileTestSupport::MakeImage<float>(32, 32, 8, [](int x, int y) { return (x + y) % 4; }));
    // The image travels through queues on other threads, so the condition is tried again until it
    // holds or the time runs out. Each try flushes the transform to move waiting work on.
    EXPECT_TRUE(ProfileTestSupport::WaitFor([&] {
        display->GetAuxiliaryFftView()->GetFftOperation()->Flush(true);
        return shown->GetRaw()->GetSnapshot() != nullptr;
    }));
    // The display's own raw image too, on its own path (no order between the two is promised).
    EXPECT_TRUE(ProfileTestSupport::WaitFor([&] { return display->GetSnapshotData().image != nullptr; }));
}

TEST_F(ImageDisplayFixture, ExportGoesThroughTheRawImageAndReportsFailures)
{
    ImageDisplay* display = MakeDisplay();
    auto* raw = Exp().GetOperationNetwork().CreateOperation<RawImageSource>();
    // Exported before the raw output is connected, which gives the first of the two messages. The
    // second comes from an export that has an image path but fails on the folder.
    display->Export(L"out.tif", Exporting::TIFF);
    display->ConnectRaw(raw->output);
    // A path without a folder: the raw export's folder creation refuses it.
    display->Export(L"out.mrc", Exporting::MRC);
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "ShowExportFailed Export failed: this display has no raw image to export.");
    // Only the start of the message is fixed. The rest comes from the standard library and differs
    // between systems, so the test looks just for the name of the failing function.
    EXPECT_EQ(calls[1].rfind("ShowExportFailed ", 0), 0u);
    EXPECT_NE(calls[1].find("create_directories"), std::string::npos) << calls[1];
    ImageDisplay* complex = MakeDisplay({Capability::ComplexImage});
    complex->ConnectRaw(raw->output);
    // A complex image remembers its raw output but gets neither raw access nor an auxiliary
    // transform, so exporting fails as it does without a connection.
    EXPECT_EQ(complex->GetRaw(), nullptr);
    EXPECT_EQ(complex->GetAuxiliaryFftView(), nullptr);
    complex->Export(L"out.tif", Exporting::TIFF);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowExportFailed Export failed: this display has no raw image to export."}));
}

// ---- Colour-mix display --------------------------------------------------------------------------

TEST_F(ImageDisplayFixture, ColourMixDisplaysHaveElementMapAndTheSettingsPresenter)
{
    ImageQuantificationSettingsModel settings(Worker(), Types::QuantificationSettingsType::SpectrumImage);
    struct Row
    {
        const char* name;
        std::set<Capability> given;
        QuantificationSettingsModel* model;
    };
    const std::vector<Row> rows{{"empty set, no model", {}, nullptr},
                                {"with ElementMap already", {Capability::ElementMap}, &settings},
                                {"another flag", {Capability::RawData}, &settings}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ColorMixDisplay display(Exp(), Worker(), "mix", L"mix", nullptr, 0, false, false, Types::ScaleBarVisibility{},
                                Types::ScaleBarAlignment{}, Types::DataBarVisibility{}, row.given, DisplayView{},
                                row.model, {});
        // The constructor adds the element-map flag to whatever it was given. In the row that has
        // it already the set stays the same, since a set holds it once.
        std::set<Capability> expected = row.given;
        expected.insert(Capability::ElementMap);
        EXPECT_EQ(display.GetCapabilities().GetCapabilities(), expected);
        EXPECT_EQ(display.GetSettingsPresenter(), row.model ? row.model->Presenter() : nullptr);
    }
    ColorMixDisplayContext context;
    context.capabilities = {Capability::RawData};
    context.settings = &settings;
    ColorMixDisplay fromContext(Exp(), Worker(), context);
    // Built from a context, the display takes the capabilities as they are: the element-map flag
    // is not added here.
    EXPECT_EQ(fromContext.GetCapabilities().GetCapabilities(), context.capabilities);
    EXPECT_EQ(fromContext.GetSettingsPresenter(), settings.Presenter());
}

// ---- Feature commands ----------------------------------------------------------------------------

struct FeatureCommandFixture : ImageDisplayFixture
{
    // A display with a raw output, which the feature commands need as their source. The calls from
    // connecting are dropped, so a test sees only those of its command. The source is kept for
    // comparison with the output a feature reports.
    ImageDisplay* RawDisplay()
    {
        ImageDisplay* display = MakeDisplay();
        source = Exp().GetOperationNetwork().CreateOperation<RawImageSource>();
        display->ConnectRaw(source->output);
        Calls();
        return display;
    }
    template <class F>
    std::vector<F*> Features()
    {
        return Exp().GetFeatureNetwork().GetFeaturesOfType<F>();
    }
    // Null until RawDisplay has run. The operation network owns the operation.
    RawImageSource* source = nullptr;
};

// One command has to touch four places exactly once. The counts taken beforehand make an extra
// annotation or overlay show up, and the identity checks make sure the feature uses the overlay on
// the display and not a copy.
TEST_F(FeatureCommandFixture, ACropMakesOneAnnotationOneOverlayOneFeatureAndOneViewCall)
{
    ImageDisplay* display = RawDisplay();
    const auto annotations = Exp().GetAnnotations().size();
    const auto overlays = display->GetOverlays().size();
    int created = 0;
    fastsignals::scoped_connection c = Exp().ConnectFeatureCreatedSignal([&](Feature&) { ++created; });
    Exp().ResetModified();
    display->CreateCrop(AnnotationWith(Rectangle()));
    EXPECT_EQ(Exp().GetAnnotations().size(), annotations + 1);
    ASSERT_EQ(display->GetOverlays().size(), overlays + 1);
    auto* overlay = dynamic_cast<AnnotationOverlay*>(display->GetOverlays().back().get());
    ASSERT_NE(overlay, nullptr);
    const auto crops = Features<CropFeature>();
    ASSERT_EQ(crops.size(), 1u);
    // Compared by address: moving the overlay in the view must move the area of the feature.
    EXPECT_EQ(&crops[0]->GetArea(), overlay);
    EXPECT_EQ(crops[0]->GetParentImageOutput(), &source->output);
    EXPECT_EQ(crops[0]->GetSourceLabel(), L"shown");
    // The feature is announced once, so listeners do not build their entry for it twice.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddCropOverlay"}));
    EXPECT_TRUE(Exp().IsModified());
}

TEST_F(FeatureCommandFixture, TheBandPassOnAnImageLandsOnItsNewFft)
{
    ImageDisplay* display = RawDisplay();
    const auto overlays = display->GetOverlays().size();
    // A band pass works on a transform. A plain image has none, so the command first creates an
    // FFT feature with its own display and puts the area there.
    display->CreateBandPassFilter(AnnotationWith(Rectangle()));
    const auto ffts = Features<FFTFeature>();
    ASSERT_EQ(ffts.size(), 1u);
    ImageDisplay* fftDisplay = ffts[0]->GetImageDisplay(ffts[0]->GetImageOutput());
    ASSERT_NE(fftDisplay, nullptr);
    EXPECT_EQ(fftDisplay->GetLabel(), L"FFT(shown)");
    EXPECT_TRUE(fftDisplay->HasCapability(Capability::ComplexImage));
    EXPECT_EQ(display->GetOverlays().size(), overlays);   // nothing on the image itself
    const auto bandPasses = Features<InverseFftFeature>();
    ASSERT_EQ(bandPasses.size(), 1u);
    // The band pass reads the folded output of the very FFT that was created for it. The addresses
    // show that no second transform was made.
    EXPECT_EQ(&bandPasses[0]->GetFoldedFftOutput(), &ffts[0]->GetFftOperation().GetFoldedFftImageOutput());
    EXPECT_EQ(&bandPasses[0]->GetRawOutput(), ffts[0]->GetImageOutput());
    ASSERT_EQ(fftDisplay->GetOverlays().size(), 1u);
    auto* area = dynamic_cast<AnnotationOverlay*>(fftDisplay->GetOverlays().front().get());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(&bandPasses[0]->GetArea(), area);
    ASSERT_TRUE(area->GetRole());
    // Compared through the role's own equality, so class, code, colour with alpha, the absent font
    // and the inverse flag all have to match.
    EXPECT_TRUE(*area->GetRole() == Types::Overlay::InverseFFTOverlayRole(12, Color{0, 148, 255, 64}, std::nullopt, false));
    EXPECT_EQ(area->GetAnnotationModel()->GetAnnotationType(), Annotation::Type::Internal);

    // A band pass drawn on the FFT display itself needs no second FFT.
    fftDisplay->CreateBandPassFilter(AnnotationWith(Rectangle()));
    EXPECT_EQ(Features<FFTFeature>().size(), 1u);
    // The second band pass shares the transform with the first.
    EXPECT_EQ(Features<InverseFftFeature>().size(), 2u);
}

TEST_F(FeatureCommandFixture, FftAndFilterCommandsBuildTheirFeaturesOnTheRawImage)
{
    // All the commands run on one display, and each feature type is counted after its command. The
    // list of view calls is read only at the end and covers them together.
    ImageDisplay* display = RawDisplay();
    display->CreateFft(Types::WindowingMode{2}, 0.5);
    ASSERT_EQ(Features<FFTFeature>().size(), 1u);
    EXPECT_EQ(Features<FFTFeature>()[0]->GetFftOperation().GetWindowingMode(), Types::WindowingMode{2});
    display->CreateCropFft(AnnotationWith(Rectangle()), Types::WindowingMode{1}, 1.0);
    ASSERT_EQ(Features<CropFFTFeature>().size(), 1u);
    EXPECT_NE(Features<CropFFTFeature>()[0]->GetFftOperation(), nullptr);
    display->CreateImageFilter(Types::ImageFilter::GaussianBlur, Utility::UniqueWrapper<Types::OperationSettings>(
                                                                     std::make_unique<Types::OperationSettings>(nullptr)));
    ASSERT_EQ(Features<ImageFilteringFeature>().size(), 1u);
    EXPECT_NE(Features<ImageFilteringFeature>()[0]->GetSettings(), nullptr);
    display->CreateIntensityProfile({0, 0}, {1, 1}, 2.0);
    display->CreateRadialProfile({0, 0}, {1, 1}, 2.0);
    ASSERT_EQ(Features<IntensityProfileFeature>().size(), 1u);
    // A profile keeps the display it was drawn on as its source, compared here by address.
    EXPECT_EQ(&Features<IntensityProfileFeature>()[0]->GetSourceDisplay(), display);
    EXPECT_EQ(Features<RadialProfileFeature>().size(), 1u);
    // The profiles draw their line and arc on the display.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddCropFftOverlay", "AddLineProfileOverlay", "AddRadialProfileOverlay"}));

    // Removing the FFT feature takes its display and operation with it.
    FFTFeature* fft = Features<FFTFeature>()[0];
    // Pointers for comparison only: the feature is destroyed below, and its operation and display
    // with it.
    const Operation* fftOperation = &fft->GetFftOperation();
    const Display* fftDisplay = fft->GetDisplay();
    const auto operations = Exp().GetOperationNetwork().GetOperations().size();
    Exp().GetFeatureNetwork().RemoveFeature(fft);
    const auto left = Exp().GetOperationNetwork().GetOperations();
    // Fewer operations and not an exact number, because the feature may own more than the
    // transform itself.
    EXPECT_LT(left.size(), operations);
    EXPECT_EQ(std::count(left.begin(), left.end(), fftOperation), 0);
    const auto displays = Exp().GetDisplayLayout().GetDisplays();
    EXPECT_EQ(std::count(displays.begin(), displays.end(), fftDisplay), 0);
}

TEST_F(FeatureCommandFixture, AColourMixProfileWithoutASpectrumImageCreatesNothing)
{
    // Made without a raw output and in an experiment without features, so there is no spectrum
    // image to take a profile from.
    ImageDisplay* display = MakeDisplay();
    int created = 0;
    fastsignals::scoped_connection c = Exp().ConnectFeatureCreatedSignal([&](Feature&) { ++created; });
    const auto overlays = display->GetOverlays().size();
    // Called through the model interface, the way the view sends its commands.
    static_cast<Model::IImageDisplay&>(*display).CreateColorMixProfile({0, 0}, {1, 1}, 1.0);
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(Exp().GetFeatureNetwork().GetFeatures().empty());
    EXPECT_EQ(display->GetOverlays().size(), overlays);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(FeatureCommandFixture, ASpectrumProfileLeavesAnUnmodifiedDocumentUnmodified)
{
    ImageDisplay* display = MakeDisplay();
    // Without a spectrum image: the failure reaches the view and nothing stays.
    Exp().ResetModified();
    static_cast<Model::IImageDisplay&>(*display).CreateSpectrumProfile({0, 0}, {1, 1}, 1.0, L"first");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetProgress Extracting Spectrum Profile",
                                                 "ShowSpectrumProfileFailed No spectrum image is available for a spectrum profile."}));
    EXPECT_FALSE(Exp().IsModified());

    // A spectrum image without a cube has no spectra to profile: the profile's failure reaches the
    // view, and the document stays unmodified. (A profile over a real cube: the spectrum-profile
    // feature's tests.)
    Exp().GetFeatureNetwork().AddFeature(std::make_unique<SIFeature>(Exp(), Worker()));
    // Adding the spectrum image may have marked the document. Only the failing profile may be
    // measured from here on.
    Exp().ResetModified();
    static_cast<Model::IImageDisplay&>(*display).CreateSpectrumProfile({0, 0}, {1, 1}, 1.0, L"Profile #1");
    // The progress text comes first in both failures. The reason has changed: a spectrum image is
    // found this time, but it has no cube.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetProgress Extracting Spectrum Profile",
                                                 "ShowSpectrumProfileFailed The spectrum image has no spectrum cube."}));
    EXPECT_FALSE(Exp().IsModified());
    EXPECT_TRUE(Features<SpectrumProfileFeature>().empty());
    // The host was not asked to show a profile either, so the failure came before that step.
    EXPECT_TRUE(experiment->SpectrumProfilesCreated().empty());
}

// A spectrum image over a stored cube (the constructor the stored features use).
class CubeSIFeature : public SIFeature
{
public:
    CubeSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
    }
};

TEST_F(FeatureCommandFixture, ASpectrumProfileTheHostRefusesLeavesNothingBehind)
{
    SpectrumCube* cube = Exp().CreateSpectrumCube(nullptr, false);
    // With real data in the cube the profile gets past the earlier checks, so that the host's
    // refusal is the only reason left for it to fail.
    SpectrumCubeTestSupport::FillCube(*cube);
    auto parent = std::make_unique<CubeSIFeature>(Exp(), Worker(), *cube);
    // Taken before the feature is moved into the network, which empties the unique pointer. The
    // display stays valid as long as the feature does.
    ImageDisplay* colorMix = parent->GetColorMixDisplay();
    Exp().GetFeatureNetwork().AddFeature(std::move(parent));
    colorMix->Presenter()->GetViewSource().AttachView(view);
    Calls();
    // The host refuses after the provisional feature was added: the feature goes again, the
    // document stays unmodified and the view hears the reason.
    int removed = 0;
    fastsignals::scoped_connection c = Exp().ConnectFeatureRemovedSignal([&](Feature& feature) {
        // The comparison adds 1 only for a spectrum profile, so the removal of another kind of
        // feature would not be counted.
        removed += dynamic_cast<SpectrumProfileFeature*>(&feature) != nullptr;
    });
    Exp().ResetModified();
    // Refuses the profile by its label, so the same text has to be passed to the command below.
    experiment->RefuseSpectrumProfile(L"refused");
    static_cast<Model::IImageDisplay&>(*colorMix).CreateSpectrumProfile({0.0, 0.5}, {1.0, 0.5}, 1.0, L"refused");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetProgress Extracting Spectrum Profile",
                                                 "ShowSpectrumProfileFailed The host refused the spectrum profile."}));
    // Exactly one removal proves that the feature really was added and taken back. An empty list
    // alone would also fit a feature that was never added.
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(Features<SpectrumProfileFeature>().empty());
    EXPECT_FALSE(Exp().IsModified());
    EXPECT_TRUE(experiment->SpectrumProfilesCreated().empty());
}

TEST_F(FeatureCommandFixture, IntegratedSpectraRegisterTheAreaOfASpectrumImage)
{
    ImageDisplay* display = MakeDisplay();
    // Returns the annotation together with its presenter, so that the caller holds the annotation
    // for as long as the presenter is in use.
    const auto presenterOver = [&](polymorphic_value<Types::Shape> shape) {
        auto annotation = Exp().CreateAnnotationModel(AnnotationWith(std::move(shape)));
        auto presenter = std::make_shared<Presenter::Annotation>();
        presenter->GetModelSource().OnViewTrait("m_pDataPresenter", std::any(annotation->Presenter()));
        return std::pair{annotation, presenter};
    };
    // Without a presenter there is no area. The view gets the reason, and no overlay call comes
    // before it.
    display->CreateIntegratedSpectra(nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowIntegratedSpectraFailed No integration area was given."}));

    // Without a spectrum image: the area and its overlay stay (nothing is rolled back), the view is told.
    auto [first, firstPresenter] = presenterOver(Rectangle());
    display->CreateIntegratedSpectra(firstPresenter);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "ShowIntegrationOverlay",
                           "ShowIntegratedSpectraFailed No spectrum image is available for integrated spectra."}));
    // Only the list of spectrum areas stays empty. The overlay was already shown when the missing
    // spectrum image was noticed.
    EXPECT_TRUE(Exp().GetIntegratedSpectraAreas().empty());

    Exp().GetFeatureNetwork().AddFeature(std::make_unique<SIFeature>(Exp(), Worker()));
    auto [second, secondPresenter] = presenterOver(Polygon());
    display->CreateIntegratedSpectra(secondPresenter);
    // On success the view is called twice: once when the overlay is made, as in the failed case
    // above, and once more for the registered area.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowIntegrationOverlay", "ShowIntegrationOverlay"}));
    // The rectangle from the failed attempt is not picked up later; only the polygon is
    // registered.
    EXPECT_EQ(Exp().GetIntegratedSpectraAreas(), (std::vector<Annotation*>{second.get()}));

    auto [line, linePresenter] = presenterOver(polymorphic_value<Types::Shape>(Types::LineShape({0.0, 0.0}, {1.0, 1.0})));
    display->CreateIntegratedSpectra(linePresenter);
    // A line encloses no area. It is refused before an overlay is shown, so the message is the
    // only call.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowIntegratedSpectraFailed Unsupported shape type."}));
}

} // namespace ImageDisplayTests

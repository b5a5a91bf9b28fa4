// The integrated spectra of a spectrum image: one channel per integration shape with indices that
// are never reused, removal of unknown shapes refused, the feature going with the last
// integration overlay of the experiment, no slot reaching a feature that is gone, the creator's
// shape limits, and nothing left in the experiment by a removed or failed feature.
#include "ExperimentTestSupport.h"

#include "Annotations/Annotation.h"
#include "Annotations/IntegrationOverlayManager.h"
#include "Displays/SpectrumDisplay.h"
#include "Features/FeatureNetwork.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Features/SIFeature.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Operations/OperationNetwork.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SpectrumCube.h"

#include "EdsImageQuantificationNode.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace IntegratedSpectraFeatureTests {

using namespace ExperimentTest;

// Pairs COM setup and teardown with a scope. COM is initialized per thread, so the fixture holds
// one for the test thread and the lambdas run on the worker create their own; one instance does
// not cover both threads.
struct SpectraComApartment
{
    SpectraComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~SpectraComApartment() { ::CoUninitialize(); }
    // Copying is deleted because a copy would run CoUninitialize a second time for a single
    // CoInitializeEx.
    SpectraComApartment(const SpectraComApartment&) = delete;
    SpectraComApartment& operator=(const SpectraComApartment&) = delete;
};

// A spectrum image over one cube with an image quantification of its own, whose spectrum-image
// output passes on the cube it reads (a live feature's reads the spectral filter's output).
class CubeSIFeature : public SIFeature
{
public:
    CubeSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
        m_quantification = experiment.GetOperationNetwork().CreateOperation<ImageQuantificationOperation>(
            GetImageQuantificationSettingsModel());
        m_quantification->Connect(GetUnfilteredSpectrumImageOutput());
        SetImageQuantificationOperation(m_quantification);
    }
    // Undoes the CreateOperation of the constructor. It runs before the SIFeature destructor, so
    // GetExperiment() is still usable and the operation leaves the experiment while the base part
    // of this object is whole.
    ~CubeSIFeature() override { GetExperiment().RemoveOperation(m_quantification); }

private:
    // Not deleted through this pointer: the operation is created by the operation network and
    // taken out again with RemoveOperation.
    ImageQuantificationOperation* m_quantification = nullptr;
};

// Makes a shape 0.1 wide whose left edge is x0; x0 = 0.2 spans 0.2 to 0.3 horizontally, and the
// vertical range is the same for every call. The label only tells shapes apart. Callers get a raw
// pointer and never delete it.
Annotation* Rectangle(Experiment& e, double x0, const std::wstring& label)
{
    return e.CreateIntegratedShape(polymorphic_value<Types::Shape>(Types::RectangleShape(x0, 0.1, x0 + 0.1, 0.3, 0.0)),
                                   label);
}

struct IntegratedSpectraFixture : ::testing::Test
{
    // Declared before the experiment fixture so that it is destroyed after it: COM stays
    // initialized on the test thread until the experiment is gone.
    SpectraComApartment apartment;
    ExperimentFixture f;

    // Runs the body on the worker with a spectrum image in the network and host settings.
    template <class Body>
    void WithSpectrumImage(Body body)
    {
        // Everything from setup to teardown happens in one call on the worker, so the references
        // handed to the body are valid only while the body runs and must not be kept. A failing
        // ASSERT_ in a body returns from the body's own lambda, so the teardown after it still
        // runs.
        f.OnWorker([&] {
            SpectraComApartment workerApartment;
            Experiment& e = *f.experiment;
            SpectrumQuantificationSettingsModel hostSettings(*f.worker);
            // Points the logic at a local variable. The pointer is cleared as the last step of
            // this lambda, before hostSettings goes out of scope, because the fixture outlives it.
            f.logic.quantificationSettings = &hostSettings;
            SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
            auto owned = std::make_unique<CubeSIFeature>(e, *f.worker, *cube);
            // Taken before the unique_ptr is moved into the network. The move transfers ownership
            // but leaves the object where it is, so the reference stays good until RemoveFeature.
            SIFeature& si = *owned;
            e.GetFeatureNetwork().AddFeature(std::move(owned));
            body(e, si, hostSettings);
            // Integrated spectra features go first because the spectrum image is their parent.
            // Only features that the experiment's creator put into the network are found here;
            // those from MakeFeature belong to the body and are already destroyed.
            for (IntegratedSpectraFeature* spectra : e.GetFeatureNetwork().GetFeaturesOfType<IntegratedSpectraFeature>())
                e.GetFeatureNetwork().RemoveFeature(spectra);
            e.GetFeatureNetwork().RemoveFeature(&si);
            f.logic.quantificationSettings = nullptr;
        });
    }

    // Builds a feature outside the network, owned by the caller, so a test decides when it dies.
    // The periodic table, element settings and options are all read from the host model. Static,
    // so that the node test, which does not use this fixture, can call it too.
    static std::unique_ptr<IntegratedSpectraFeature> MakeFeature(Experiment& e, Feature* parent, Annotation& shape,
                                                                 const SpectrumQuantificationSettingsModel& host)
    {
        return std::make_unique<IntegratedSpectraFeature>(
            e, e.GetBackgroundWorker(), parent, shape, host.GetPeriodicTableModel().GetPeriodicTable(),
            host.GetEdsElementSettingsModel().GetElementSettings(), host.GetQuantificationOptionsModel());
    }
};

TEST_F(IntegratedSpectraFixture, ShapeIndicesAreNeverReusedAndUnknownShapesAreRefused)
{
    WithSpectrumImage([&](Experiment& e, SIFeature& si, SpectrumQuantificationSettingsModel& host) {
        Annotation* a = Rectangle(e, 0.0, L"A");
        Annotation* b = Rectangle(e, 0.2, L"B");
        Annotation* c = Rectangle(e, 0.4, L"C");
        Annotation* d = Rectangle(e, 0.6, L"D");
        // Counted after the spectrum image has created its own quantification, so the differences
        // below come from the integrated spectra feature alone.
        const std::size_t before = e.GetOperations().size();
        auto feature = MakeFeature(e, &si, *a, host);
        feature->AddIntegrationShape(*b);
        feature->AddIntegrationShape(*c);
        EXPECT_EQ(feature->GetShapeIndex(*a), 0);
        EXPECT_EQ(feature->GetShapeIndex(*b), 1);
        EXPECT_EQ(feature->GetShapeIndex(*c), 2);
        // The quantification and one operation per shape.
        EXPECT_EQ(e.GetOperations().size(), before + 4);

        // Frees index 1 but does not offer it again: 0, 1 and 2 have been given out, so the next
        // shape gets 3. An index therefore identifies one shape for the life of the feature and is
        // not its position in the list.
        feature->RemoveIntegrationShape(*b);
        feature->AddIntegrationShape(*d);
        EXPECT_EQ(feature->GetShapeIndex(*b), -1);
        EXPECT_EQ(feature->GetShapeIndex(*d), 3);
        EXPECT_EQ(feature->GetNumberOfIntegrationShapes(), 3u);
        std::vector<Annotation*> held = feature->GetIntegrationShapes();
        // Both lists are sorted by address, so the comparison checks which shapes are held without
        // relying on the order in which the feature returns them.
        std::sort(held.begin(), held.end());
        std::vector<Annotation*> expected{a, c, d};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(held, expected);
        // One operation went with B and one came with D, so the total is again the quantification
        // plus one for each of A, C and D.
        EXPECT_EQ(e.GetOperations().size(), before + 4);

        // A second removal of the same shape changes nothing.
        try {
            // Caught by hand rather than with EXPECT_THROW so that the message can be compared as
            // well. Reaching ADD_FAILURE means that no exception came.
            feature->RemoveIntegrationShape(*b);
            ADD_FAILURE() << "an unknown shape was removed";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Illegal shape for removal");
        }
        EXPECT_EQ(feature->GetNumberOfIntegrationShapes(), 3u);

        // The display, the settings and the interface are the feature's own.
        ASSERT_NE(feature->GetSpectrumDisplay(), nullptr);
        EXPECT_EQ(feature->GetSpectrumDisplay()->GetLabel(), L"Integrated Spectra");
        EXPECT_EQ(&feature->GetQuantificationSettingsModel(), feature->GetSpectrumQuantificationSettingsModel());
        EXPECT_EQ(feature->GetSettingsTitle(), L"Integrated Spectra");
        EXPECT_EQ(feature->GetImageDisplay(nullptr), nullptr);
        // The shapes sum the cube the image quantification reads (the filtered one), never the
        // cube selection's output.
        EXPECT_EQ(feature->GetIntegrationShapeOperation(*a)->Source(), &si.GetSpectrumImageOutput());
        EXPECT_NE(feature->GetIntegrationShapeOperation(*a)->Source(), &si.GetUnfilteredSpectrumImageOutput());
        EXPECT_EQ(feature->GetSpectrumImageSource(), &si.GetSpectrumImageOutput());

        // Remembered before the feature is destroyed. Afterwards only the address is compared with
        // what the logic recorded; the pointer is not dereferenced.
        SpectrumQuantificationSettingsModel* settings = feature->GetSpectrumQuantificationSettingsModel();
        feature.reset();
        // Everything the feature made is gone and its settings went back to the host.
        EXPECT_EQ(e.GetOperations().size(), before);
        ASSERT_FALSE(f.logic.removedSpectrumSettings.empty());
        EXPECT_EQ(f.logic.removedSpectrumSettings.back(), settings);
    });
}

TEST_F(IntegratedSpectraFixture, WithoutShapesThereIsNoSpectrumImageSource)
{
    WithSpectrumImage([&](Experiment& e, SIFeature& si, SpectrumQuantificationSettingsModel& host) {
        Annotation* a = Rectangle(e, 0.0, L"A");
        auto feature = MakeFeature(e, &si, *a, host);
        // Removing the last shape directly on the feature leaves the feature alive and empty. That
        // differs from Experiment::RemoveIntegratedShape, which can take the feature out of the
        // network as well.
        feature->RemoveIntegrationShape(*a);
        EXPECT_TRUE(feature->GetIntegrationShapes().empty());
        try {
            feature->GetSpectrumImageSource();
            ADD_FAILURE() << "a source without shapes";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "No rectangles found in IntegratedSpectraFeature");
        }
    });
}

TEST_F(IntegratedSpectraFixture, AParentThatIsNoSpectrumImageLeavesNothingBehind)
{
    WithSpectrumImage([&](Experiment& e, SIFeature&, SpectrumQuantificationSettingsModel& host) {
        Annotation* a = Rectangle(e, 0.0, L"A");
        const std::size_t before = e.GetOperations().size();
        // The constructor itself must throw, so no destructor of the feature runs to tidy up. The
        // equal operation count shows that nothing created on the way was left in the experiment.
        EXPECT_THROW(MakeFeature(e, nullptr, *a, host), std::invalid_argument);
        EXPECT_EQ(e.GetOperations().size(), before);
    });
}

TEST_F(IntegratedSpectraFixture, TheFeatureGoesWithTheLastIntegrationOverlayOfTheExperiment)
{
    struct Case
    {
        const char* name;
        bool otherOverlay; // an integration shape of no spectra feature stays in the experiment
        bool featureStays;
    };
    // Each case gets a new spectrum image and new host settings through its own WithSpectrumImage
    // call, while the experiment itself is shared by both.
    for (const Case& c : {Case{"last overlay", false, false}, Case{"another overlay remains", true, true}}) {
        SCOPED_TRACE(c.name);
        WithSpectrumImage([&](Experiment& e, SIFeature&, SpectrumQuantificationSettingsModel&) {
            Annotation* a = Rectangle(e, 0.0, L"A");
            Annotation* other = Rectangle(e, 0.5, L"O");
            // In the first case this shape exists too but is not registered with the overlay
            // manager. The feature is still expected to go, so it is registered overlays that keep
            // it, not shapes that were merely created.
            if (c.otherOverlay)
                e.GetIntegrationOverlayManager().Add(*other);
            // No parent is passed: the experiment has to find the spectrum image itself, which the
            // check of GetParentFeature confirms.
            IntegratedSpectraFeature* feature = e.CreateEDSIntegratedSpectraFeature(*a);
            ASSERT_NE(feature, nullptr);
            EXPECT_EQ(feature->GetParentFeature() != nullptr, true);
            // Taken with the feature in place, so it includes its quantification and the operation
            // of its one shape. If the feature stays, only the shape's operation goes, hence one
            // less.
            const std::size_t before = e.GetOperations().size();

            // May destroy the feature, so `feature` is not used after this point and the result is
            // read from the network instead.
            e.RemoveIntegratedShape(a);
            const auto left = e.GetFeatureNetwork().GetFeaturesOfType<IntegratedSpectraFeature>();
            EXPECT_EQ(left.size(), c.featureStays ? 1u : 0u);
            if (c.featureStays) {
                EXPECT_EQ(left.front()->GetNumberOfIntegrationShapes(), 0u);
                // The shape's operation went with it.
                EXPECT_EQ(e.GetOperations().size(), before - 1);
            }
        });
    }
}

TEST_F(IntegratedSpectraFixture, AShapeMovedAfterItsFeatureWasRemovedReachesNoFeature)
{
    WithSpectrumImage([&](Experiment& e, SIFeature&, SpectrumQuantificationSettingsModel&) {
        Annotation* a = Rectangle(e, 0.0, L"A");
        Annotation* other = Rectangle(e, 0.5, L"O");
        // Holds a strong reference, so the annotation stays valid for the move made after its
        // feature is gone, whatever else lets go of it.
        std::shared_ptr<Annotation> keep = a->shared_from_this();
        // Registers a second overlay that belongs to no feature, so one remains in the experiment
        // when the first shape is removed.
        e.GetIntegrationOverlayManager().Add(*other);
        IntegratedSpectraFeature* feature = e.CreateEDSIntegratedSpectraFeature(*a);
        // A move while the feature lives reaches its operation.
        const polymorphic_value<Types::Shape> moved(Types::RectangleShape(0.3, 0.3, 0.5, 0.6, 0.0));
        a->SetGeometry(moved);
        EXPECT_EQ(feature->GetShapeIndex(*a), 0);
        // Destroys the feature, leaving `feature` dangling, while the shape itself lives on in the
        // experiment.
        e.GetFeatureNetwork().RemoveFeature(feature);
        // The feature is destroyed; under the sanitizers a slot left behind would be a use after free.
        a->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.1, 0.1, 0.2, 0.2, 0.0)));
        // Removing a shape that no feature holds any more has to work too, and must not bring a
        // feature back.
        e.RemoveIntegratedShape(a);
        EXPECT_TRUE(e.GetFeatureNetwork().GetFeaturesOfType<IntegratedSpectraFeature>().empty());
    });
}

TEST_F(IntegratedSpectraFixture, TheCreatorAddsShapesUpToItsLimitAndRemovesTheRest)
{
    WithSpectrumImage([&](Experiment& e, SIFeature&, SpectrumQuantificationSettingsModel&) {
        std::vector<Annotation*> shapes;
        // One shape more than the limit. The left edges are 0.05 apart and each shape is 0.1 wide,
        // so neighbours overlap, which the creator has to accept.
        for (std::size_t i = 0; i < Experiment::MaxIntegrationShapes + 1; ++i)
            shapes.push_back(Rectangle(e, 0.05 * static_cast<double>(i), L"S" + std::to_wstring(i)));
        IntegratedSpectraFeature* feature = nullptr;
        for (Annotation* shape : shapes) {
            // Only the first call makes a feature; later calls add their shape to it. The call for
            // the surplus shape returns the same feature, so a caller cannot tell from the result
            // that its shape was refused.
            IntegratedSpectraFeature* used = e.CreateEDSIntegratedSpectraFeature(*shape);
            if (!feature)
                feature = used;
            // One feature per experiment.
            EXPECT_EQ(used, feature);
        }
        EXPECT_EQ(feature->GetNumberOfIntegrationShapes(), Experiment::MaxIntegrationShapes);
        // The shape over the limit was removed from the experiment again.
        const std::vector<Annotation*> held = feature->GetIntegrationShapes();
        // The refused shape may no longer exist, so its pointer is only compared and not followed.
        EXPECT_EQ(std::find(held.begin(), held.end(), shapes.back()), held.end());
        EXPECT_EQ(e.GetFeatureNetwork().GetFeaturesOfType<IntegratedSpectraFeature>().size(), 1u);
    });
}

TEST_F(IntegratedSpectraFixture, TheCopyCommandsReachTheSpectrumImagesSettings)
{
    WithSpectrumImage([&](Experiment& e, SIFeature& si, SpectrumQuantificationSettingsModel& host) {
        Annotation* a = Rectangle(e, 0.0, L"A");
        auto feature = MakeFeature(e, &si, *a, host);
        SpectrumQuantificationSettingsModel& own = *feature->GetSpectrumQuantificationSettingsModel();
        ImageQuantificationSettingsModel& image = si.GetImageQuantificationSettingsModel();

        own.GetPeriodicTableModel().SetElementSelected(26, true);
        // Establishes that selecting an element in the feature's own settings does not reach the
        // image settings by itself. Without this check the expectation after the copy could hold
        // for another reason.
        ASSERT_FALSE(image.GetPeriodicTableModel().IsElementSelected(26));
        own.CopyElementSettings();
        EXPECT_TRUE(image.GetPeriodicTableModel().IsElementSelected(26));

        // The options copy carries, among others, whether optimized calibration is used.
        const bool optimized = !image.GetQuantificationOptionsModel().IsUsingOptimizedCalibration();
        own.GetQuantificationOptionsModel().SetUseOptimizedCalibration(optimized);
        own.CopyQuantificationSettings();
        EXPECT_EQ(image.GetQuantificationOptionsModel().IsUsingOptimizedCalibration(), optimized);

    });
}

TEST_F(IntegratedSpectraFixture, ARestoredFeatureTakesTheStoredSettingsAndShape)
{
    WithSpectrumImage([&](Experiment& e, SIFeature& si, SpectrumQuantificationSettingsModel& host) {
        Annotation* a = Rectangle(e, 0.0, L"A");
        const std::size_t before = e.GetOperations().size();
        {
            // Without stored settings nothing is made.
            IntegratedSpectraFeatureContext empty;
            // The shape is given, so the missing settings are the only reason for the exception.
            empty.shape = a;
            EXPECT_THROW(IntegratedSpectraFeature(e, *f.worker, &si, empty), std::invalid_argument);
            EXPECT_EQ(e.GetOperations().size(), before);
        }
        IntegratedSpectraFeatureContext context;
        context.shape = a;
        context.display.closable = true;
        // A copy of the host model, handed over through the context. The constructor takes it out,
        // which is why the context's pointer is null afterwards and the address has to be saved
        // first.
        context.settings = std::make_unique<SpectrumQuantificationSettingsModel>(host);
        SpectrumQuantificationSettingsModel* stored = context.settings.get();
        // A local object declared after the context, so it is destroyed before it and before the
        // spectrum image is removed by the fixture.
        IntegratedSpectraFeature feature(e, *f.worker, &si, context);
        EXPECT_EQ(context.settings, nullptr);
        EXPECT_EQ(feature.GetSpectrumQuantificationSettingsModel(), stored);
        // The context is changed by the constructor: a stored display marked closable comes back
        // as not closable. The stored settings are adopted as the same object, but with automatic
        // identification off.
        EXPECT_FALSE(context.display.closable);
        EXPECT_FALSE(stored->GetPeriodicTableModel().AutoIDEnabled());
        EXPECT_EQ(feature.GetShapeIndex(*a), 0);
        EXPECT_EQ(feature.GetIntegrationShapes(), std::vector<Annotation*>{a});
    });
}

// The real node, recording what the feature sends about the shapes.
class RecordingNode : public DataProcessing::EdsImageQuantificationNode
{
public:
    std::vector<std::size_t> GetIntegrationOutputs() override { return outputs; }
    void PublishSummationAreas() override { ++published; }
    // Records the call without forwarding it and without touching `areas`, so a change in `areas`
    // can only come from SetSummationAreas.
    void SetSummationArea(const Types::Shape& shape, std::int32_t index) override
    {
        moved.push_back({Left(shape), index});
    }
    void SetSummationAreas(const std::vector<std::shared_ptr<Types::Shape>>& shapes) override
    {
        areas.clear();
        for (const auto& shape : shapes)
            areas.push_back(Left(*shape));
    }
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override
    {
        // Noted before forwarding to the real node, so the request is recorded whatever the base
        // class does with it.
        sourcesAsked.push_back(id);
        return EdsImageQuantificationNode::GetSource(id);
    }

    static double Left(const Types::Shape& shape)
    {
        // The cast is to a reference, so a shape that is not a rectangle throws std::bad_cast
        // instead of giving a wrong edge.
        return dynamic_cast<const Types::RectangleShape&>(shape).GetBoundingRectangle().left;
    }

    // Stays empty in this test. With zero outputs against three shapes the counts differ, and the
    // feature must then ask for no source.
    std::vector<std::size_t> outputs;
    int published = 0;
    std::vector<double> areas;
    // Left edge and the index passed with it, in call order.
    std::vector<std::pair<double, std::int32_t>> moved;
    std::vector<std::size_t> sourcesAsked;
};

// A spectrum image whose image quantification runs on a recording node.
class QuantifiedSIFeature : public SIFeature
{
public:
    QuantifiedSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
        auto node = std::make_unique<RecordingNode>();
        // Taken before the node is moved into the operation. It does not own the node and is
        // usable only while the operation keeps it.
        recorder = node.get();
        m_quantification = experiment.GetOperationNetwork().CreateOperation<ImageQuantificationOperation>(
            GetImageQuantificationSettingsModel(), std::unique_ptr<ImageQuantificationOperation::QuantNode>(std::move(node)));
        SetImageQuantificationOperation(m_quantification);
    }
    ~QuantifiedSIFeature() override { GetExperiment().RemoveOperation(m_quantification); }

    RecordingNode* recorder = nullptr;

private:
    ImageQuantificationOperation* m_quantification = nullptr;
};

TEST(IntegratedSpectraNode, TheNodeFollowsTheShapesInIndexOrderAndIsRefreshedOncePerTurn)
{
    SpectraComApartment apartment;
    ExperimentFixture f;
    // Declared outside the lambdas because the test spans several turns of the worker. They are
    // still filled and released on the worker.
    std::unique_ptr<SpectrumQuantificationSettingsModel> host;
    QuantifiedSIFeature* si = nullptr;
    std::unique_ptr<IntegratedSpectraFeature> feature;
    Annotation* shapes[4] = {};
    f.OnWorker([&] {
        SpectraComApartment workerApartment;
        Experiment& e = *f.experiment;
        host = std::make_unique<SpectrumQuantificationSettingsModel>(*f.worker);
        SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
        auto owned = std::make_unique<QuantifiedSIFeature>(e, *f.worker, *cube);
        si = owned.get();
        e.GetFeatureNetwork().AddFeature(std::move(owned));
        // Left edges are multiples of 0.125, which doubles represent exactly: 0, 0.125, 0.25 and
        // 0.375. The comparisons with == below depend on that.
        for (int i = 0; i < 4; ++i)
            shapes[i] = Rectangle(e, 0.125 * i, std::wstring(1, static_cast<wchar_t>(L'A' + i)));
        feature = IntegratedSpectraFixture::MakeFeature(e, si, *shapes[0], *host);
        feature->AddIntegrationShape(*shapes[1]);
        feature->AddIntegrationShape(*shapes[2]);
        EXPECT_EQ(si->recorder->areas, (std::vector<double>{0.0, 0.125, 0.25}));
        // Three shapes and a node of another output count: no source is taken from it.
        EXPECT_TRUE(si->recorder->sourcesAsked.empty());

        feature->RemoveIntegrationShape(*shapes[1]);
        feature->AddIntegrationShape(*shapes[3]);
        EXPECT_EQ(feature->GetShapeIndex(*shapes[3]), 3);
        // B's 0.125 is gone and D is appended, so the node's list is A, C, D. D has index 3 in the
        // feature but position 2 in this list.
        EXPECT_EQ(si->recorder->areas, (std::vector<double>{0.0, 0.25, 0.375}));

        // D (index 3) is the third shape in index order.
        shapes[3]->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.75, 0.1, 0.875, 0.3, 0.0)));
        ASSERT_EQ(si->recorder->moved.size(), 1u);
        EXPECT_EQ(si->recorder->moved.front(), (std::pair<double, std::int32_t>{0.75, 2}));
        // The move also sends the whole list again, since the recorder's SetSummationArea leaves
        // `areas` alone. It does not publish: the total of six at the end has no share for it.
        EXPECT_EQ(si->recorder->areas, (std::vector<double>{0.0, 0.25, 0.75}));
    });
    f.OnWorker([&] {
        // Two removals in one turn: the refresh they schedule runs once.
        const int before = si->recorder->published;
        feature->RemoveIntegrationShape(*shapes[0]);
        feature->RemoveIntegrationShape(*shapes[2]);
        // Neither removal publishes at once; the refresh is left for after this turn. That lets
        // several removals share one.
        EXPECT_EQ(si->recorder->published, before);
    });
    f.OnWorker([&] {
        // By the next turn only D is left, at the place it was moved to.
        EXPECT_EQ(si->recorder->areas, (std::vector<double>{0.75}));
    });
    f.worker->Wait();
    f.OnWorker([&] {
        // Four additions, the refresh after B and the one refresh after A and C.
        EXPECT_EQ(si->recorder->published, 6);
        // Released in order of dependence: the feature before the spectrum image that is its
        // parent, and the host settings last.
        feature.reset();
        f.experiment->GetFeatureNetwork().RemoveFeature(si);
        host.reset();
    });
}

} // namespace IntegratedSpectraFeatureTests

// The live spectrum-imaging feature over a simulated acquisition: its STEM groups and their mix,
// the EDS inputs per segment, the element maps following the periodic table, component mode, and
// a failed construction that leaves nothing behind.
#include "ExperimentTestSupport.h"
#include "SpectrumCubeTestSupport.h"
#include "filters/ImageData.h"
#include "filters/SpectrumImageData.h"

#include "Displays/ImageDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Overlays/LabelOverlay.h"
#include "Settings/EelsElementSettingsModel.h"
#include "Experiment/ExperimentContext.h"
#include "Features/FeatureNetwork.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Annotations/Annotation.h"
#include "Features/EELSSpectraFeature.h"
#include "Features/SIFeature.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Features/SIFeatureContext.h"
#include "Spectra/EelsSpectrumImage.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "Image/Image.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/OperationFactories.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SegmentDataQualityCheckOperation.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Displays/SpectrumDisplay.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Operations/TrivaneOperation.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "presenters/ElementSettings.h"
#include "BrixLib/Kfactors.h"
#include "QyrClock/Clock.h"
#include "Spectra/EnergyAxis.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace SIFeatureLiveTests {

using namespace ExperimentTest;
namespace Imaging = Qyr::Imaging;
namespace Sim = Qyr::Platform::HostSimulation;
using MapType = Types::ElementalMapType;

// Keeps the thread that creates it in the multithreaded COM apartment for as long as it lives.
// Entering and leaving must pair up on the same thread, so the object is destroyed where it was
// made and cannot be copied, as a copy would leave once more than was entered. COM counts the
// entries per thread, so nesting is fine.
struct ComApartment
{
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

// Turns a failed lookup, which gives null, into an exception that names the detector, so a
// misspelt name shows up in the test's message instead of as a null dereference.
Types::DetectorType Named(const char* name)
{
    const auto* type = Types::DetectorType::FromName(name);
    if (!type)
        throw std::invalid_argument(std::string("no detector type ") + name);
    return *type;
}

// A spectrum-imaging acquisition: the STEM detectors of a simulated scan and the EDS segments of
// a simulated spectrum acquisition (iron and silicon).
class SpectrumImagingAcquisition : public DataProcessing::IAcquisition
{
public:
    // The scan offers three detectors; the spectra hold iron (26) with share 0.6 and silicon (14)
    // with 0.4. Settings() is static, so calling it while the members are still being built
    // touches no unfinished state.
    SpectrumImagingAcquisition()
        : m_stem({Named("HAADF"), Named("BF"), Named("DF4")}, Settings()),
          m_spectra({{26, 0.6}, {14, 0.4}}, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 1e3)
    {
    }
    // The hidden spectrometer is tested first, otherwise the spectrum acquisition could still
    // answer for it. After that the spectrum acquisition comes before the scan, so it wins for a
    // detector both of them know.
    std::shared_ptr<Pipeline::ISource> GetSource(const Types::DetectorType& detector) override
    {
        if (hideEels && detector == Types::DetectorType(Types::EelsTag{}))
            return nullptr;
        if (auto source = m_spectra.GetSource(detector))
            return source;
        return m_stem.GetSource(detector);
    }
    // Keeps the same precedence as GetSource: the spectrum sources overwrite a scan source under
    // the same key. The EELS entry is erased last, after the merge, so it is gone whichever side
    // supplied it. The two methods must agree, or a feature could list a detector and then get
    // null for it.
    std::map<Types::DetectorType, std::shared_ptr<Pipeline::ISource>> GetSources() override
    {
        auto sources = m_stem.GetSources();
        for (auto& [detector, source] : m_spectra.GetSources())
            sources[detector] = source;
        if (hideEels)
            sources.erase(Types::DetectorType(Types::EelsTag{}));
        return sources;
    }
    // An acquisition without its EELS spectrometer.
    bool hideEels = false;
    KELVO::IDetector* GetDetector(const Types::DetectorType& detector) override { return m_stem.GetDetector(detector); }
    void OnFrameLimitReached() override {}
    void CompensateDrift(const DataProcessing::DriftMeasureResult& drift) override { m_stem.CompensateDrift(drift); }
    // The started state and its notification both come from the scan, so they cannot contradict
    // each other. The spectrum acquisition is not asked.
    bool HasStarted() const override { return m_stem.HasStarted(); }
    fastsignals::connection ConnectStarted(fastsignals::function<void()> slot) override
    {
        return m_stem.ConnectStarted(std::move(slot));
    }

private:
    static PipelineStandIn::SimulationSettings Settings()
    {
        PipelineStandIn::SimulationSettings settings;
        settings.width = 16;
        settings.height = 16;
        // Equal to the height, so that a single block holds the 16 lines of the image.
        settings.linesPerBlock = 16;
        return settings;
    }
    Sim::SimulatedStemAcquisition m_stem;
    Sim::SimulatedSpectrumAcquisition m_spectra;
};

// Reaches the protected element and component operations.
class LiveSIFeature : public SIFeature
{
public:
    using SIFeature::SIFeature;
    using SIFeature::AddEdsElement;
    using SIFeature::FindDisplayLevelOperation;
};

// An experiment with the standard operation factories, on its own worker.
struct LiveFixture
{
    // The worker is made first, and the rest is built in a job on it, because the experiment and
    // its operations belong to that thread. Tests reach them through OnWorker for the same reason.
    LiveFixture() : worker(std::make_unique<Threading::BackgroundWorker>("SIFeatureLive"))
    {
        worker->Call([&] {
            // Joined before the experiment exists, so that COM objects created along with it or
            // later find the worker thread already in the apartment.
            apartment = std::make_unique<ComApartment>();
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<OperationFactories>(), *worker,
                                                                        std::make_shared<Presenter::Window>(), logic,
                                                                        std::shared_ptr<LoadHandle>{}));
            acquisition = std::make_unique<SpectrumImagingAcquisition>();
        });
    }
    // Tears down on the worker in the reverse order of the set-up: acquisition, experiment,
    // apartment. Left to the default member destruction this would run on the test's thread, and
    // the apartment would be left on a thread that never joined it through this object. The worker
    // itself goes afterwards, outside its own job.
    ~LiveFixture()
    {
        worker->Call([&] {
            acquisition.reset();
            experiment.reset();
            apartment.reset();
        });
        worker.reset();
    }
    void OnWorker(const std::function<void()>& f) { worker->Call(f); }

    // The defaults shape the numbers in many tests: two segments without segment 0, one iron map,
    // and a 16 x 16 frame over the full area. With the three STEM detectors of Make this gives,
    // for example, five exportable images: one map, three STEM images and the colour mix.
    struct Options
    {
        std::set<int> segments{1, 2};
        std::set<int> elements{26};
        Imaging::rectangle<double> area{0.0, 0.0, 1.0, 1.0};
        Imaging::size_2d<unsigned int> frame{16, 16};
        // With 0 the feature has no EELS chain. With 1 it gets one, provided the acquisition also
        // has a spectrometer.
        int eelsValue = 0;
    };

    // On the worker.
    std::unique_ptr<LiveSIFeature> Make(const Options& o)
    {
        // Each segment is entered twice, as a key with its name and in the set of names: {1, 2}
        // gives "segment 1" and "segment 2". The numbers are not checked here, so a test can pass
        // an unknown one and watch the feature's constructor refuse it.
        EdsSegmentSelection selection;
        for (int s : o.segments) {
            selection.segments[Types::EdsSegmentType{s}] = "segment " + std::to_string(s);
            selection.names.insert("segment " + std::to_string(s));
        }
        const Imaging::Brix::KfactorDb db{Imaging::Brix::AtomicInfo()};
        const Types::EdsElementSettings eds(db.Atomic());
        Types::PeriodicTable table;
        table.selectedElements = o.elements;
        const QuantificationOptionsModel options(*worker, Types::QuantificationSettingsType::SpectrumImage);
        // The caller owns the feature; it is not added to the experiment's feature network. It has
        // to be destroyed on the worker while the experiment still exists, and a test that needs
        // it in the network adds it itself.
        return std::make_unique<LiveSIFeature>(*experiment, *worker, selection,
                                               std::set<Types::DetectorType>{Named("HAADF"), Named("BF"), Named("DF4")},
                                               o.area, o.frame, 1.0, false, o.eelsValue, 64, table, eds,
                                               std::map<int, QColor>{}, options, *acquisition);
    }
    // A count taken before and after a step shows whether something was left behind or added
    // twice. It tells how many operations there are, not which ones.
    std::size_t Operations() const { return experiment->GetOperations().size(); }
    std::size_t Displays() const { return experiment->GetDisplayLayout().GetDisplays().size(); }

    TestLogic logic;
    // Where the cubes of a stored record keep their data.
    Qyr::Oskel::Filters::SpectrumImageStore unfilteredStore;
    // Members of the fixture and not locals of StoredRecord, because the cubes made there receive
    // the address of their store and live on after that function has returned.
    Qyr::Oskel::Filters::SpectrumImageStore filteredStore;
    std::unique_ptr<Threading::BackgroundWorker> worker;
    std::unique_ptr<ComApartment> apartment;
    std::unique_ptr<Experiment> experiment;
    std::unique_ptr<SpectrumImagingAcquisition> acquisition;
};

TEST(SIFeatureLive, TheFirstStemDetectorIsMixedAndTheOthersAreNot)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        auto feature = f.Make({});
        const std::set<Types::DetectorType> detectors{Named("HAADF"), Named("BF"), Named("DF4")};
        const auto& multi = feature->GetImageQuantificationSettingsModel().GetMultiImageModel();
        // The test walks through a set with the same detectors that Make passes on, so "first"
        // means first in the set's own order and needs no detector name written down here.
        bool first = true;
        for (const auto& detector : detectors) {
            SCOPED_TRACE(detector.GetName());
            ASSERT_NE(feature->GetDisplay(detector), nullptr);
            const auto blend = feature->GetBlendMode(detector);
            EXPECT_EQ(blend.first, BlendMode{0});
            // The factor and the selection state describe the same fact in two places, the mix
            // operation and the multi-image model. They have to agree: 1.0 and selected for the
            // first detector, 0.0 and not selected for the others.
            EXPECT_EQ(blend.second, first ? 1.0 : 0.0);
            EXPECT_EQ(multi.GetSelectionState({detector.GetName(), MapType::StemDetector}), first);
            first = false;
        }
        // A detector without a group has the mix's default options.
        const Types::DetectorType unknown{Types::EelsTag{}};
        // Asking for a detector the feature does not have is no error. The blend mode falls back
        // to the default and the display is null, so callers must test the display before they use
        // it.
        EXPECT_EQ(feature->GetBlendMode(unknown), MixOperation::GetDefaultBlendOptions());
        EXPECT_EQ(feature->GetDisplay(unknown), nullptr);
        EXPECT_TRUE(feature->HasEds());
        EXPECT_FALSE(feature->HasEels());
        const auto streams = feature->GetSpectrumStreams();
        EXPECT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams.count(Types::EdsSegmentType{1}), 1u);
        EXPECT_EQ(streams.count(Types::EdsSegmentType{2}), 1u);
    });
}

TEST(SIFeatureLive, LiveQuantificationAndTheWienerFilterFollowTheScanSize)
{
    struct Case
    {
        Imaging::size_2d<unsigned int> frame;
        bool wiener;
    };
    // The side length decides, not the number of pixels: 512 x 512 has 262144 pixels and offers
    // the filter, while 513 x 100 has just 51300 and does not. The third case checks the limit for
    // the other side.
    const Case cases[] = {{{512, 512}, true}, {{513, 100}, false}, {{100, 513}, false}};
    ComApartment apartment;
    LiveFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.width) + " x " + std::to_string(c.frame.height));
        f.OnWorker([&] {
            LiveFixture::Options o;
            o.frame = c.frame;
            auto feature = f.Make(o);
            const auto& filters =
                feature->GetImageQuantificationSettingsModel().GetQuantificationOptionsModel().GetAvailableImageFilters();
            EXPECT_EQ(filters.count(Types::ImageFilter::RadialWiener) != 0, c.wiener);
        });
    }
}

TEST(SIFeatureLive, ElementMapsFollowTheSelectionAndASecondMapKeepsTheFirst)
{
    ComApartment apartment;
    LiveFixture f;
    // Declared outside the jobs because it has to survive several of them: the update of the maps
    // runs on the worker between one job and the next. The last job resets it, so that it is
    // destroyed on the worker.
    std::unique_ptr<LiveSIFeature> feature;
    f.OnWorker([&] {
        feature = f.Make({});
        const auto maps = feature->GetElementMaps(MapType::EdsElement);
        ASSERT_EQ(maps.size(), 1u);
        ASSERT_EQ(maps.count(26), 1u);
        ImageDisplay* display = feature->GetDisplay(26, MapType::EdsElement);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(feature->GetBlendMode(26, MapType::EdsElement).first, BlendMode{1});
        auto* levels = feature->FindDisplayLevelOperation({"Fe", MapType::EdsElement});
        ASSERT_NE(levels, nullptr);

        const std::size_t operations = f.Operations();
        // Adding an element that is already there must change nothing. The display and the levels
        // operation keep their addresses and the operation count stays the same, so pointers
        // handed out earlier remain valid.
        feature->AddEdsElement(26);
        EXPECT_EQ(feature->GetDisplay(26, MapType::EdsElement), display);
        EXPECT_EQ(feature->FindDisplayLevelOperation({"Fe", MapType::EdsElement}), levels);
        EXPECT_EQ(f.Operations(), operations);

        // Five changes before the worker gets to the update: nothing yet.
        auto& table = feature->GetImageQuantificationSettingsModel().GetPeriodicTableModel();
        // The selection does not rebuild the maps itself but schedules an update on the worker.
        // This job occupies the worker, so the update cannot run before it returns, and the count
        // below is still 1.
        for (int z : {14, 22, 24, 28, 29})
            table.SetElementSelected(z, true);
        EXPECT_EQ(feature->GetElementMaps(MapType::EdsElement).size(), 1u);
    });
    // The one scheduled update has run.
    f.OnWorker([&] {
        // The iron map and the five new ones make 6. Deselecting iron is again left to a scheduled
        // update, so its effect is checked in another job, where 5 maps remain.
        EXPECT_EQ(feature->GetElementMaps(MapType::EdsElement).size(), 6u);
        auto& table = feature->GetImageQuantificationSettingsModel().GetPeriodicTableModel();
        table.SetElementSelected(26, false);
    });
    f.OnWorker([&] {
        const auto maps = feature->GetElementMaps(MapType::EdsElement);
        EXPECT_EQ(maps.size(), 5u);
        EXPECT_EQ(maps.count(26), 0u);
        EXPECT_EQ(feature->GetDisplay(26, MapType::EdsElement), nullptr);
        // After removal the element answers like one that was never added: no map, no display and
        // the default blend options.
        EXPECT_EQ(feature->GetBlendMode(26, MapType::EdsElement), MixOperation::GetDefaultBlendOptions());
        feature.reset();
    });
}

TEST(SIFeatureLive, MixStateAndColourReachTheMapOfTheirId)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        auto feature = f.Make({});
        auto& multi = feature->GetImageQuantificationSettingsModel().GetMultiImageModel();
        // Unlike a change in the periodic table, this takes effect at once, so the blend factor
        // can be read in the same job. Selecting gives factor 1.0, deselecting gives 0.0.
        multi.SetSelectionState({"BF", MapType::StemDetector}, true);
        EXPECT_EQ(feature->GetBlendMode(Named("BF")).second, 1.0);
        multi.SetSelectionState({"HAADF", MapType::StemDetector}, false);
        EXPECT_EQ(feature->GetBlendMode(Named("HAADF")).second, 0.0);
        // An id is made of a name and a map type. The type is needed because the EDS map and the
        // EELS map of iron are both called "Fe".
        multi.SetColor({"Fe", MapType::EdsElement}, {10, 20, 30});
        auto* levels = feature->FindDisplayLevelOperation({"Fe", MapType::EdsElement});
        ASSERT_NE(levels, nullptr);
        // The colour set in the model must arrive as a lookup table at the levels operation of the
        // map, which is where the map is coloured.
        EXPECT_EQ(levels->colorLut.Get(), Types::ColorLUT(Imaging::rgb_type<unsigned char>{10, 20, 30}));
    });
}

TEST(SIFeatureLive, ComponentModeTakesTheQuantificationOffTheFilterAndPutsItBack)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        auto feature = f.Make({});
        auto& trivane = feature->GetImageQuantificationSettingsModel().GetTrivaneSettingsModel();
        const int count = trivane.GetComponentsCount();
        // With a count of 0 the loops below would check nothing and still pass, and asking for the
        // name of component 0 would make no sense.
        ASSERT_GT(count, 0);
        trivane.SetActive(true);
        EXPECT_EQ(feature->GetTrivaneOperation()->GetComponentsCount(), count);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            // Switching component mode on creates the groups of the components but does not mix
            // them in yet: they have blend mode 1 with factor 0.0.
            EXPECT_EQ(feature->GetBlendMode(i, MapType::Component), std::make_pair(BlendMode{1}, 0.0));
            EXPECT_NE(feature->FindDisplayLevelOperation({trivane.GetComponentName(i), MapType::Component}), nullptr);
        }
        trivane.SetActive(false);
        // Switching the mode off must remove the groups from the mix operation, and the images
        // from the multi-image model as well, which the last check covers for component 0.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(feature->GetBlendMode(i, MapType::Component), MixOperation::GetDefaultBlendOptions());
        EXPECT_FALSE(feature->GetImageQuantificationSettingsModel().GetMultiImageModel().HasImageContext(
            Types::ElementalMapId{trivane.GetComponentName(0), MapType::Component}));
    });
}

TEST(SIFeatureLive, ASegmentSelectionReachesTheCubeSelection)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        LiveFixture::Options o;
        o.segments = {1, 2, 3};
        auto feature = f.Make(o);
        using Segments = SIFeature::SegmentSet;
        const Segments all{Types::EdsSegmentType{1}, Types::EdsSegmentType{2}, Types::EdsSegmentType{3}};
        // Must come before the selection is used: the data selection of a live feature is made by
        // this call and not by the constructor.
        feature->InitializeCubeProcessing(false);
        ASSERT_NE(feature->GetDataSelection(), nullptr);
        EXPECT_EQ(feature->GetAvailableSegments(), all);
        // Two segments out of three, so that the selected set differs from the available one.
        // Selecting must not shrink what is available, or a segment that was left out could never
        // be chosen again.
        const Segments chosen{Types::EdsSegmentType{2}, Types::EdsSegmentType{3}};
        feature->SelectSegments(chosen);
        EXPECT_EQ(feature->GetSelectedSegments(), chosen);
        EXPECT_EQ(feature->GetAvailableSegments(), all);
    });
}

// An integrated-spectra feature with spectrum settings of its own.
class SettingsIntegratedSpectra : public IntegratedSpectraFeature
{
public:
    SettingsIntegratedSpectra(Experiment& experiment, Threading::BackgroundWorker& worker)
        : IntegratedSpectraFeature(experiment, worker), settings(worker)
    {
    }
    SpectrumQuantificationSettingsModel* GetSpectrumQuantificationSettingsModel() const override { return &settings; }

    // Mutable because the overridden getter is const and yet returns a pointer through which the
    // settings can be changed.
    mutable SpectrumQuantificationSettingsModel settings;
};

TEST(SIFeatureLive, CopyElementSettingsGoesToTheFirstIntegratedSpectraFeature)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        LiveFixture::Options o;
        o.elements = {14, 26};
        auto feature = f.Make(o);
        auto& settings = feature->GetImageQuantificationSettingsModel();
        // Without an integrated-spectra feature the request does nothing.
        EXPECT_NO_THROW(settings.CopyElementSettings());

        auto spectra = std::make_unique<SettingsIntegratedSpectra>(*f.experiment, *f.worker);
        auto* target = spectra.get();
        // The request finds its target through the feature network, so the feature has to be added
        // there first. The network owns it from then on, and the raw pointer stays usable until
        // RemoveFeature at the end.
        f.experiment->GetFeatureNetwork().AddFeature(std::move(spectra));
        EXPECT_TRUE(target->settings.GetPeriodicTableModel().GetSelectedElements().empty());
        settings.CopyElementSettings();
        EXPECT_EQ(target->settings.GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{14, 26}));
        // The spectrum-imaging feature holds the settings that copy into the target, so it goes
        // first and the target afterwards.
        feature.reset();
        f.experiment->GetFeatureNetwork().RemoveFeature(target);
    });
}

TEST(SIFeatureLive, AFailedConstructionLeavesNothingInTheExperiment)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        const std::size_t operations = f.Operations();
        LiveFixture::Options o;
        o.segments = {1, 99};   // 99 is no detector-type id
        // When a constructor throws, no caller ever gets the feature, so nobody outside could
        // clean up after it. The unchanged operation count and the one recorded settings model
        // show that it took back what it had already set up and announced.
        EXPECT_THROW(f.Make(o), std::out_of_range);
        EXPECT_EQ(f.Operations(), operations);
        // The settings model went back to the host before it was deleted.
        EXPECT_EQ(f.logic.removedImageSettings.size(), 1u);
    });
}

TEST(SIFeatureLive, TheFeatureTakesEverythingWithIt)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        const std::size_t operations = f.Operations();
        ImageQuantificationSettingsModel* settings = nullptr;
        {
            auto feature = f.Make({});
            // Kept for its address alone. The model is gone after the inner block, and the host's
            // record of removed settings is compared with the pointer, not with the content.
            settings = &feature->GetImageQuantificationSettingsModel();
            EXPECT_GT(f.Operations(), operations);
        }
        EXPECT_EQ(f.Operations(), operations);
        ASSERT_EQ(f.logic.removedImageSettings.size(), 1u);
        EXPECT_EQ(f.logic.removedImageSettings.front(), settings);
    });
}

// The view learns of segmentation and readiness from the constructor, before any view can attach:
// the presenter keeps those calls for the first view. The data selection follows the first set-up
// of the cube.
TEST(SIFeatureView, TheFirstViewGetsWhatTheConstructorToldAndTheDataSelectionComesLater)
{
    struct Case
    {
        const char* name;
        std::set<int> segments;
        const char* segmented;
    };
    // Segment 0 stands for the whole detector and settles the question: the data selection is
    // offered only if 0 is missing. In the third case segment 1 is there as well, but {0, 1} is
    // still treated as unsegmented.
    const Case cases[] = {
        {"segments without the whole detector", {1, 2}, "ShowDataSelection"},
        {"the whole detector only", {0}, "HideDataSelection"},
        {"the whole detector among segments", {0, 1}, "HideDataSelection"},
    };
    ComApartment apartment;
    LiveFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LiveSIFeature> feature;
        // The test holds the presenter itself, because the view is attached and detached on the
        // test's thread while the feature lives on the worker.
        std::shared_ptr<Presenter::Feature> presenter;
        f.OnWorker([&] {
            LiveFixture::Options o;
            o.segments = c.segments;
            feature = f.Make(o);
            presenter = feature->Presenter();
        });
        // Attached after the constructor has finished. The two calls are there immediately
        // afterwards, which shows that the presenter replays them and that they do not depend on
        // when a view arrives.
        RecordingFeatureView view;
        presenter->GetViewSource().AttachView(view);
        EXPECT_EQ(view.calls, (std::vector<std::string>{c.segmented, "Ready"}));
        f.OnWorker([&] { feature->InitializeCubeProcessing(false); });
        // Two calls were replayed on attaching, so the data selection is the third. It comes from
        // a worker job and may reach the view later, so the test pumps until it is there instead
        // of checking at once.
        ASSERT_TRUE(PumpUntil([&] { return view.calls.size() >= 3; }));
        EXPECT_EQ(view.calls.back(), "SetDataSelection");
        // The view is a local of this pass and must be detached before it goes out of scope;
        // otherwise the presenter would keep a reference to a destroyed view.
        presenter->GetViewSource().DetachView(view);
        f.OnWorker([&] { feature.reset(); });
    }
}

// An EELS spectrum image imported into a live feature replaces its EELS chain; the colour-mix
// legend follows the colours of the new EELS element settings.
TEST(SIFeatureEels, AnImportedEelsCubeReplacesTheChainAndTheLegendFollowsItsColours)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        LiveFixture::Options o;
        o.eelsValue = 1;
        auto feature = f.Make(o);
        EXPECT_THROW(feature->ImportEelsCube(nullptr), std::invalid_argument);
        // Created with 32, where Make passes 64 for the live chain, so the two images are not
        // alike. The 16 x 16 size matches the frame of the feature.
        EelsSpectrumImage* imported = f.experiment->CreateEelsSpectrumImage(32, {16, 16});
        feature->ImportEelsCube(imported);
        EXPECT_EQ(feature->GetEelsSpectrumImage(), imported);
        // Still one image: the import takes the place of the live chain and is not added beside
        // it.
        EXPECT_EQ(feature->GetEelsSIImageCount(), 1);
        EXPECT_NE(feature->GetDisplay(26, MapType::EelsElement), nullptr);

        auto& settings = feature->GetImageQuantificationSettingsModel();
        // Fetched after the import, so the colour is set in the settings that belong to the new
        // chain.
        EelsElementSettingsModel* eels = settings.GetEelsElementSettingsModel();
        ASSERT_NE(eels, nullptr);
        eels->SetElementColor(26, QColor(4, 5, 6));
        // The assignment inside the condition sets this back to null for each overlay of another
        // type. If no overlay is a label, the loop ends with null and the assertion after it
        // reports that.
        LabelOverlay* legend = nullptr;
        for (const auto& overlay : feature->GetColorMixDisplay()->GetOverlays())
            if ((legend = dynamic_cast<LabelOverlay*>(overlay.get())))
                break;
        ASSERT_NE(legend, nullptr);
        const auto& entries = legend->GetData().Elements();
        const auto fe = entries.find({"Fe", MapType::EelsElement});
        ASSERT_NE(fe, entries.end());
        EXPECT_EQ(fe->second.color, (Imaging::rgb_type<unsigned char>{4, 5, 6}));
    });
}

// The data-quality warnings in simulated time: a repeated message is shown once; live, nothing
// in the first 2 s and a new message 1.5 s after the last shown one is dropped; for stored data
// every new message is shown; any other mode shows nothing.
TEST(SIFeatureDataQuality, TheGateThrottlesLiveWarningsAndPassesEveryNewStoredOne)
{
    using namespace std::chrono_literals;
    struct Step
    {
        std::chrono::milliseconds after;   // moved on before the message
        const char* message;
        bool shown;
    };
    struct Case
    {
        const char* name;
        int mode;
        std::vector<Step> steps;
    };
    // The live case in running time: 0 and 1999 ms are too early, and 2000 ms is shown. At 7000 ms
    // the same text is a repeat, but segment 3 is new and shown. At 8500 ms just 1500 ms have
    // passed since then, so the message is dropped; at 9000 ms it is 2000 ms and passes. Segment 2
    // may appear again because a repeat is judged against the last shown message. In the stored
    // case an empty text counts as new too.
    const Case cases[] = {
        {"live", 0,
         {{0ms, "Segment 2 has low counts", false},
          {1999ms, "Segment 2 has low counts", false},
          {1ms, "Segment 2 has low counts", true},
          {5000ms, "Segment 2 has low counts", false},
          {0ms, "Segment 3 has low counts", true},
          {1500ms, "Segment 2 has low counts", false},
          {500ms, "Segment 2 has low counts", true}}},
        {"stored", 1,
         {{0ms, "Segment 2 has low counts", true},
          {0ms, "Segment 2 has low counts", false},
          {1500ms, "Segment 3 has low counts", true},
          {0ms, "", true}}},
        {"other", 2, {{0ms, "Segment 2 has low counts", false}, {3000ms, "Segment 3 has low counts", false}}},
    };
    // Time moves on only through Advance, so limits such as 1999 and 2000 ms can be hit exactly
    // and the test need not sleep. It is set up before the gates, so that they see simulated time
    // from the start.
    Qyr::Clock::ScopedSimulatedTime time(Qyr::Clock::Mode::Simulated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A gate remembers its last message and when it was shown, so each case needs a new one.
        DataQualityWarningGate gate(static_cast<SpectraAcquireMode>(c.mode));
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            Qyr::Clock::Advance(step.after);
            EXPECT_EQ(gate.Pass(step.message), step.shown);
        }
    }
}

TEST(SIFeatureDataQuality, TheCheckWatchesTheStreamSelectionsAndGoesWithTheFeature)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        const std::size_t before = f.Operations();
        {
            // Two segment names: the live feature checks the data quality from the start.
            auto feature = f.Make({});
            ASSERT_NE(feature->GetDataQualityCheckOperation(), nullptr);
            // Includes the check that the constructor made, which is the reference for the counts
            // below.
            const std::size_t operations = f.Operations();
            // Segment 3 has no stream selection: the check goes and no new one stays.
            EXPECT_THROW(feature->CreateExtractSegmentSpectraOperations({Types::EdsSegmentType{1}, Types::EdsSegmentType{3}},
                                                                        SpectraAcquireMode{0}),
                         std::out_of_range);
            EXPECT_EQ(feature->GetDataQualityCheckOperation(), nullptr);
            // One fewer than before: the old check is taken away before the new one is complete. A
            // failed call does not bring it back, so a caller that catches the exception has no
            // check until it creates another.
            EXPECT_EQ(f.Operations(), operations - 1);

            feature->CreateExtractSegmentSpectraOperations({Types::EdsSegmentType{1}, Types::EdsSegmentType{2}},
                                                           SpectraAcquireMode{1});
            ASSERT_NE(feature->GetDataQualityCheckOperation(), nullptr);
            // The new check fills the gap the failed call left, which brings the count back to its
            // first value.
            EXPECT_EQ(f.Operations(), operations);
            // A second check replaces the first.
            feature->CreateExtractSegmentSpectraOperations({Types::EdsSegmentType{1}}, SpectraAcquireMode{0});
            // If the old check had stayed beside the new one, this would be one more than the
            // reference.
            EXPECT_EQ(f.Operations(), operations);
        }
        EXPECT_EQ(f.Operations(), before);
    });
}

TEST(SIFeatureExport, MapsComeFirstThenTheStemImagesThenTheColourMixWhileItShowsData)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        auto feature = f.Make({});
        auto& settings = feature->GetImageQuantificationSettingsModel();
        auto& options = settings.GetQuantificationOptionsModel();
        // Asks for the descriptors anew on each call, because the labels depend on the
        // quantification mode and the list on what is mixed.
        auto labels = [&] {
            std::vector<std::wstring> names;
            for (const auto& descriptor : feature->GetExportableImageDescriptors())
                names.push_back(descriptor.label);
            return names;
        };
        // Set explicitly because the mode decides the end of the map and mix labels: "int" in mode
        // 0 and "net" in mode 1. The STEM labels carry no such ending.
        options.SetQuantificationMode(Types::QuantificationMode{0});
        auto descriptors = feature->GetExportableImageDescriptors();
        // One iron map, three STEM images and the colour mix. The assertion also protects the
        // fixed indices used below.
        ASSERT_EQ(descriptors.size(), 5u);
        EXPECT_EQ(descriptors[0].label, L"Fe-int");
        EXPECT_EQ(descriptors[0].kind, 0);
        EXPECT_EQ(descriptors[0].display, feature->GetDisplay(26, MapType::EdsElement));
        ASSERT_EQ(descriptors[0].sources.size(), 1u);
        EXPECT_TRUE(descriptors[0].sources[0].displayGroupSettings.display.has_value());
        EXPECT_FALSE(descriptors[0].sources[0].displayGroupSettings.blend.has_value());
        std::set<std::wstring> stem;
        // Positions 1 to 3 are the STEM images. Their labels are gathered in a set, so the test
        // does not depend on the order of the detectors.
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(descriptors[i].kind, 1);
            ASSERT_EQ(descriptors[i].sources.size(), 1u);
            // Leads from the exported output back to its display, so the picture that is exported
            // and the one that is shown belong to the same group.
            EXPECT_EQ(feature->GetImageDisplay(descriptors[i].sources[0].imageOutput), descriptors[i].display);
            stem.insert(descriptors[i].label);
        }
        EXPECT_EQ(stem, (std::set<std::wstring>{L"HAADF", L"BF", L"DF4"}));
        const auto& mix = descriptors[4];
        EXPECT_EQ(mix.label, L"ColorMix-int");
        EXPECT_EQ(mix.kind, 1);
        EXPECT_EQ(mix.display, feature->GetColorMixDisplay());
        // Three STEM images, then the map, each with its blend settings; only the STEM ones
        // carry display settings.
        ASSERT_EQ(mix.sources.size(), 4u);
        // The three STEM images are listed although only one of them is mixed by default, so a
        // source with blend factor 0 still belongs to the export of the mix.
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(mix.sources[i].displayGroupSettings.blend.has_value());
            EXPECT_EQ(mix.sources[i].displayGroupSettings.display.has_value(), i < 3);
        }
        // The order inside the mix is the reverse of the list: STEM images first, then maps. The
        // iron map is therefore source 3 here but descriptor 0 there.
        EXPECT_EQ(mix.sources[3].imageOutput, descriptors[0].sources[0].imageOutput);

        options.SetQuantificationMode(Types::QuantificationMode{1});
        const auto named = labels();
        ASSERT_EQ(named.size(), 5u);
        EXPECT_EQ(named.front(), L"Fe-net");
        EXPECT_EQ(named.back(), L"ColorMix-net");

        // Nothing mixed: no colour mix to export.
        auto& multi = settings.GetMultiImageModel();
        // HAADF and the iron map are the two images mixed by default. With both deselected nothing
        // is visible, and the list shrinks from 5 to 4 entries.
        multi.SetSelectionState({"HAADF", MapType::StemDetector}, false);
        multi.SetSelectionState({"Fe", MapType::EdsElement}, false);
        ASSERT_FALSE(feature->GetMixOperation()->IsDataVisible());
        const auto unmixed = labels();
        ASSERT_EQ(unmixed.size(), 4u);
        EXPECT_EQ(std::count(unmixed.begin(), unmixed.end(), L"ColorMix-net"), 0);
    });
}

TEST(SIFeatureAccessors, TheLiveFeatureAnswersFromItsGroups)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        auto feature = f.Make({});
        const auto detectors = feature->GetActiveDetectors();
        EXPECT_EQ(std::set<Types::DetectorType>(detectors.begin(), detectors.end()),
                  (std::set<Types::DetectorType>{Named("HAADF"), Named("BF"), Named("DF4")}));
        const auto inputs = feature->GetStemInputOperations();
        const auto selections = feature->GetImageSelectionOperations();
        ASSERT_EQ(inputs.size(), 3u);
        ASSERT_EQ(selections.size(), 3u);
        // The two lists run in parallel: the same index means the same detector in both, which the
        // series lookup and the display lookup confirm. The size checks before the loop keep the
        // index valid.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(feature->GetSeriesSelectOperation(inputs[i]->GetImage()), selections[i]);
            EXPECT_EQ(feature->GetImageDisplay(&selections[i]->GetImageOutput()),
                      feature->GetDisplay(*inputs[i]->GetDetector()));
        }
        // A null output gives a null display, whereas the series lookup throws for an unknown
        // image, as the next test shows.
        EXPECT_EQ(feature->GetImageDisplay(nullptr), nullptr);
        // One spectrum for each of the two default segments.
        EXPECT_EQ(feature->GetSpectrums().size(), 2u);
        EXPECT_NE(feature->GetQuantNode(), nullptr);
        EXPECT_EQ(&feature->GetSpectrumImageOutput(), &feature->GetImageQuantificationOperation()->SpectrumImageOutput());
        EXPECT_FALSE(feature->IsScanAreaReduced());
    });
}

TEST(SIFeatureAccessors, AFeatureWithoutGroupsAnswersWithDefaultsOrTheTexts)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        // Built from the experiment and worker alone, so it has neither STEM groups nor EDS or
        // EELS inputs. Getters with a natural empty answer give that: the full area, null, an
        // empty list or zero bins. Those that cannot answer without a group throw.
        SIFeature feature(*f.experiment, *f.worker);
        const auto area = feature.GetScanArea();
        EXPECT_EQ(area.left, 0.0);
        EXPECT_EQ(area.top, 0.0);
        EXPECT_EQ(area.right, 1.0);
        EXPECT_EQ(area.bottom, 1.0);
        EXPECT_FALSE(feature.IsScanAreaReduced());
        EXPECT_EQ(feature.GetQuantNode(), nullptr);
        EXPECT_TRUE(feature.GetSpectrums().empty());
        EXPECT_EQ(feature.GetEnergyAxis().BinCount(), 0);
        EXPECT_TRUE(feature.GetActiveDetectors().empty());
        // The text is compared as well as the type, because both of these lookups throw the same
        // general exception and could not be told apart otherwise.
        try {
            (void)feature.GetSpectrumImageOutput();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "unable to return spectrum image output");
        }
        try {
            (void)feature.GetSeriesSelectOperation(static_cast<const Image*>(nullptr));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Stem operation not found for image");
        }
        EXPECT_THROW(feature.CreateExtractSegmentSpectraOperations({}, SpectraAcquireMode{0}), std::logic_error);
        // Stop without a quantification does nothing.
        feature.Stop();
    });
}

TEST(SIFeatureSegmentedView, ShownTwiceItIsMadeOnceAndHidingTakesItAwayButKeepsItsSettings)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        const std::size_t before = f.Operations();
        {
            auto feature = f.Make({});
            // Taken after the feature was built, so the counts below measure the segmented view
            // alone.
            const std::size_t operations = f.Operations();
            // The settings are made when the view is first shown. Asking earlier is an error and
            // not a null, so callers must know whether the view has been shown.
            EXPECT_THROW(feature->GetSegmentedSpectrumQuantificationSettingsModel(), std::logic_error);
            // Hiding without a view only reports the (empty) tags.
            feature->ShowSegmentSpectra(false);
            EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), nullptr);
            EXPECT_EQ(f.Operations(), operations);

            feature->ShowSegmentSpectra(true);
            SpectrumDisplay* display = feature->GetSegmentedSpectrumDisplay();
            ASSERT_NE(display, nullptr);
            ASSERT_NE(feature->GetSegmentedQuantificationOperation(), nullptr);
            EXPECT_EQ(display->GetLabel(), SIFeature::m_plotTitle);
            // Showing adds a single operation, the segmented quantification. The second call below
            // must neither add another nor replace the display, since callers may hold its
            // address.
            EXPECT_EQ(f.Operations(), operations + 1);
            feature->ShowSegmentSpectra(true);
            EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), display);
            EXPECT_EQ(f.Operations(), operations + 1);
            // Another operation is refused while the view exists.
            EXPECT_TRUE(feature->CreateSegmentedQuantificationOperation(nullptr));

            feature->ShowSegmentSpectra(false);
            EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), nullptr);
            EXPECT_EQ(feature->GetSegmentedQuantificationOperation(), nullptr);
            EXPECT_EQ(f.Operations(), operations);
            // The same getter threw before the first showing. That it answers now shows that
            // hiding removes the display and the operation but leaves the settings for the next
            // time.
            EXPECT_NO_THROW(feature->GetSegmentedSpectrumQuantificationSettingsModel());
            EXPECT_TRUE(feature->GetSpectraExportTags().empty());

            // Shown again and left for the feature to take away.
            feature->ShowSegmentSpectra(true);
            EXPECT_NE(feature->GetSegmentedSpectrumDisplay(), nullptr);
            // Takes the view away just as hiding does, and the operation count returns to its
            // reference.
            feature->OnExperimentFileSizeReduced();
            EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), nullptr);
            EXPECT_EQ(f.Operations(), operations);
            // Left visible on purpose, so that the feature's destructor has to remove the view.
            // The count after the block checks this.
            feature->ShowSegmentSpectra(true);
        }
        EXPECT_EQ(f.Operations(), before);
    });
}

// ---- the EELS chain -------------------------------------------------------------------------------

TEST(SIFeatureEels, TheChainNeedsAnEelsValueAndASpectrometer)
{
    struct Case
    {
        const char* name;
        int value;
        bool hideEels;
        bool eels;
    };
    // Each of the first two cases lacks one condition; the chain exists only when both are met.
    const Case cases[] = {
        {"no EELS value", 0, false, false},
        {"no spectrometer", 1, true, false},
        {"both", 1, false, true},
    };
    ComApartment apartment;
    LiveFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.OnWorker([&] {
            // The acquisition is shared by the cases, so the flag is set in every pass, and before
            // Make, because the constructor decides about the chain.
            f.acquisition->hideEels = c.hideEels;
            LiveFixture::Options o;
            o.eelsValue = c.value;
            auto feature = f.Make(o);
            EXPECT_EQ(feature->HasEels(), c.eels);
            EXPECT_EQ(feature->GetEelsSpectrumImageOutput() != nullptr, c.eels);
            EXPECT_EQ(feature->GetDisplay(26, MapType::EelsElement) != nullptr, c.eels);
            if (!c.eels) {
                // Without a chain the indexed getter throws, while the plain getter above returns
                // null. With a chain both lead to the same output, and index 1 is already out of
                // range.
                EXPECT_THROW(feature->GetEelsSpectrumImageOutputAt(0), std::out_of_range);
                EXPECT_EQ(feature->GetEelsSpectrumImage(), nullptr);
                // Leaves the worker job of this case; the loop goes on with the next one.
                return;
            }
            EXPECT_EQ(feature->GetEelsSIImageCount(), 1);
            EXPECT_EQ(&feature->GetEelsSpectrumImageOutputAt(0), feature->GetEelsSpectrumImageOutput());
            EXPECT_THROW(feature->GetEelsSpectrumImageOutputAt(1), std::out_of_range);
            ASSERT_NE(feature->GetEelsSpectrumImage(), nullptr);
            // The 64 that Make hands to the feature arrives as the number of bins of the spectrum
            // image.
            EXPECT_EQ(feature->GetEelsSpectrumImage()->GetData().GetBinCount(), 64);
            // Null for a live chain; a reference image comes with an import.
            EXPECT_EQ(feature->GetEelsReferenceImage(), nullptr);
        });
    }
}

TEST(SIFeatureEels, MapsLeaveAndComeBackAcrossAModeWithoutEelsWithTheirColourAndMixState)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        LiveFixture::Options o;
        o.eelsValue = 1;
        auto feature = f.Make(o);
        auto& settings = feature->GetImageQuantificationSettingsModel();
        auto& options = settings.GetQuantificationOptionsModel();
        // The modes are made available first, because the test goes on to select each of the four.
        options.SetAvailableQuantificationModes(
            {Types::QuantificationMode(0), Types::QuantificationMode(1), Types::QuantificationMode(2),
             Types::QuantificationMode(3)});
        options.SetQuantificationMode(Types::QuantificationMode(1));
        ASSERT_NE(feature->GetDisplay(26, MapType::EelsElement), nullptr);
        auto& multi = settings.GetMultiImageModel();
        const Types::ElementalMapId fe{"Fe", MapType::EelsElement};
        // A colour and a mix state set by hand, so that the return of the map can be told from a
        // newly made one. Both must survive although the map and its image context are removed in
        // between.
        multi.SetColor(fe, {10, 20, 30});
        multi.SetSelectionState(fe, false);

        // Modes 2 and 3 have no EELS maps. The second pass goes from one such mode to the other,
        // so the removal must also cope with maps that are already gone. The EDS map stays in
        // both.
        for (int mode : {2, 3}) {
            SCOPED_TRACE(mode);
            options.SetQuantificationMode(Types::QuantificationMode(mode));
            EXPECT_EQ(feature->GetDisplay(26, MapType::EelsElement), nullptr);
            EXPECT_FALSE(multi.HasImageContext(fe));
            EXPECT_NE(feature->GetDisplay(26, MapType::EdsElement), nullptr);
        }
        // Returns to mode 0 although the maps were last seen in mode 1, so it is enough that the
        // new mode has EELS maps.
        options.SetQuantificationMode(Types::QuantificationMode(0));
        ASSERT_NE(feature->GetDisplay(26, MapType::EelsElement), nullptr);
        ASSERT_TRUE(multi.HasImageContext(fe));
        EXPECT_EQ(multi.GetColor(fe), (Imaging::rgb_type<unsigned char>{10, 20, 30}));
        EXPECT_FALSE(multi.GetSelectionState(fe));
        auto* levels = feature->FindDisplayLevelOperation(fe);
        ASSERT_NE(levels, nullptr);
        // The remembered colour has to reach the new levels operation and the state has to reach
        // the mix, not just the model. The map was deselected, so its factor is 0.0 while the mode
        // is 1.
        EXPECT_EQ(levels->colorLut.Get(), Types::ColorLUT(Imaging::rgb_type<unsigned char>{10, 20, 30}));
        EXPECT_EQ(feature->GetBlendMode(26, MapType::EelsElement), std::make_pair(BlendMode{1}, 0.0));

        // The maps are exported by their label, EELS ones marked, in mode 0 "int".
        std::vector<std::wstring> names;
        for (const auto& descriptor : feature->GetMapsExportableImageDescriptors())
            names.push_back(descriptor.label);
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Fe-int", L"Fe-EELS-int"}));
    });
}

// ---- loading ---------------------------------------------------------------------------------------

// The record of a live feature as a stored experiment holds it: with cubes that hold data (the live
// acquisition of these tests sends no spectrum image).
SIFeatureContext StoredRecord(LiveFixture& f, const SIFeature& live)
{
    // Must run on the worker, because it creates cubes in the experiment. The caller keeps the
    // live feature until the loaded one is gone, as the record refers to the images of the live
    // one.
    Experiment& experiment = *f.experiment;
    SIFeatureContext context = CaptureSIFeatureContext(live);
    // The live streams were never stored: the record keeps the segments' spectra only, and the
    // energy axis comes from the stored cube.
    context.spectrumStreams.clear();
    context.spectrumCube = experiment.CreateSpectrumCube(&f.unfilteredStore, false);
    context.filteredSpectrumCube = experiment.CreateSpectrumCube(&f.filteredStore, true);
    // Filled before any feature is made from the record, since the loading constructor sets up the
    // cube processing itself and does not wait for a later call.
    SpectrumCubeTestSupport::FillCube(*context.spectrumCube);
    SpectrumCubeTestSupport::FillCube(*context.filteredSpectrumCube);
    return context;
}

TEST(SIFeatureView, ALoadedFeatureTellsItsViewTheSegmentedViewReadinessAndBothDataSelections)
{
    struct Case
    {
        const char* name;
        bool segmentedView;
        std::vector<std::string> calls;
    };
    // A live feature tells its view two things on construction and the data selection later; a
    // loaded one tells it the data selection straight away, before and after "Ready". A stored
    // segmented view puts two more calls in front. The order is part of the check.
    const Case cases[] = {
        {"without a stored segmented view", false, {"SetDataSelection", "Ready", "SetDataSelection"}},
        {"with a stored segmented view", true,
         {"ShowSegmentSpectra", "ShowDataSelection", "SetDataSelection", "Ready", "SetDataSelection"}},
    };
    ComApartment apartment;
    LiveFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LiveSIFeature> live;
        std::unique_ptr<SIFeature> loaded;
        std::shared_ptr<Presenter::Feature> presenter;
        f.OnWorker([&] {
            live = f.Make({});
            SIFeatureContext context = StoredRecord(f, *live);
            if (c.segmentedView) {
                // Both the model and the display record are needed for the segmented view to be
                // rebuilt; one of them alone would give the calls of the first case.
                context.segmentedQuantificationSettingsModel = std::make_unique<SpectrumQuantificationSettingsModel>(*f.worker);
                context.segmentedSpectrumDisplayContext =
                    SpectrumDisplaySettingsContext("SS", L"Stored Segment Spectra", 0, true, nullptr, {}, {});
            }
            loaded = std::make_unique<SIFeature>(*f.experiment, *f.worker, context);
            presenter = loaded->Presenter();
        });
        RecordingFeatureView view;
        presenter->GetViewSource().AttachView(view);
        // Compared without pumping: the loading constructor has already made every call, so they
        // are all replayed on attaching.
        EXPECT_EQ(view.calls, c.calls);
        presenter->GetViewSource().DetachView(view);
        f.OnWorker([&] {
            // The loaded feature goes before the live one, whose images it uses.
            loaded.reset();
            live.reset();
        });
    }
}

TEST(SIFeatureLoad, ARecordOfALiveFeatureRebuildsItsStemImagesMapsAndEelsChain)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        LiveFixture::Options o;
        o.eelsValue = 1;
        auto live = f.Make(o);
        // Taken while the live feature exists, so the counts at the end show what the loaded
        // feature alone left behind.
        const std::size_t operations = f.Operations();
        const std::size_t displays = f.Displays();
        {
            SIFeatureContext context = StoredRecord(f, *live);
            EXPECT_EQ(context.stemSelections.size(), 3u);
            SIFeature loaded(*f.experiment, *f.worker, context);
            // The constructor takes the model out of the caller's context, which is null here
            // afterwards. The rest of the record can still be read, as the cube comparison below
            // does.
            EXPECT_EQ(context.quantificationSettingsModel, nullptr);
            EXPECT_EQ(loaded.GetActiveDetectors(), live->GetActiveDetectors());
            for (const auto& detector : live->GetActiveDetectors()) {
                SCOPED_TRACE(detector.GetName());
                EXPECT_EQ(loaded.GetBlendMode(detector), live->GetBlendMode(detector));
            }
            // The maps are compared by their images, so the loaded feature must use the very
            // images of the record and not copies of them.
            EXPECT_EQ(loaded.GetElementMaps(MapType::EdsElement), live->GetElementMaps(MapType::EdsElement));
            EXPECT_EQ(loaded.GetElementMaps(MapType::EelsElement), live->GetElementMaps(MapType::EelsElement));
            // A stored map's display takes the atomic number as its priority.
            ASSERT_NE(loaded.GetDisplay(26, MapType::EdsElement), nullptr);
            EXPECT_EQ(loaded.GetDisplay(26, MapType::EdsElement)->GetPriority(), 26);
            EXPECT_TRUE(loaded.HasEels());
            EXPECT_EQ(loaded.GetEelsSpectrumImage(), live->GetEelsSpectrumImage());
            EXPECT_EQ(&loaded.GetSpectrumCube(), context.spectrumCube);
            // Already true without a call to InitializeCubeProcessing, which a live feature would
            // still need.
            EXPECT_TRUE(loaded.IsCubeProcessingInitialized());
            EXPECT_NE(loaded.GetDataSelection(), nullptr);
            // Segmented (no segment 0), with its data-quality check on stored data.
            EXPECT_NE(loaded.GetDataQualityCheckOperation(), nullptr);
            // The live feature never showed its segmented view, so the record holds none and
            // loading does not invent one.
            EXPECT_EQ(loaded.GetSegmentedSpectrumDisplay(), nullptr);
        }
        EXPECT_EQ(f.Operations(), operations);
        EXPECT_EQ(f.Displays(), displays);
    });
}

TEST(SIFeatureLoad, ARecordThatCannotBeLoadedLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        std::function<void(SIFeatureContext&)> spoil;
        const char* message;
    };
    // Each case damages one part of an otherwise loadable record. The second message is the text
    // of map::at in the Visual C++ library: the default record has a mixed STEM image, and its
    // lookup fails once the blend settings are cleared.
    const Case cases[] = {
        {"no STEM images", [](SIFeatureContext& c) { c.stemSelections.clear(); },
         "Cannot load this file: there are no STEM detectors present."},
        {"a mixed STEM image without blend settings", [](SIFeatureContext& c) { c.blendSettings.clear(); },
         "invalid map<K, T> key"},
    };
    ComApartment apartment;
    LiveFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.OnWorker([&] {
            auto live = f.Make({});
            const std::size_t operations = f.Operations();
            const std::size_t displays = f.Displays();
            SIFeatureContext context = StoredRecord(f, *live);
            c.spoil(context);
            // Remembered before loading, because the constructor may take the model out of the
            // context and destroy it when it fails. The address is compared but never followed.
            const ImageQuantificationSettingsModel* model = context.quantificationSettingsModel.get();
            try {
                SIFeature loaded(*f.experiment, *f.worker, context);
                ADD_FAILURE() << "loaded";
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
            EXPECT_EQ(f.Operations(), operations);
            EXPECT_EQ(f.Displays(), displays);
            // The model went back to the host before the feature went.
            ASSERT_FALSE(f.logic.removedImageSettings.empty());
            // The last entry and not the size of the list, because the list grows from case to
            // case and also receives the models of the live features. The live one of this case
            // still exists, so the last entry must come from the failed load.
            EXPECT_EQ(f.logic.removedImageSettings.back(), model);
        });
    }
}

TEST(SIFeatureLoad, UnmixedStemImagesNeedNoBlendSettingsAndTheSegmentedViewNeedsBothRecords)
{
    struct Case
    {
        const char* name;
        bool model;
        bool display;
        bool view;
    };
    // The view appears only in the last case. With the model alone, the model stays in the
    // context; with both, it moves into the feature and the context holds null. In the other two
    // cases there was none to begin with.
    const Case cases[] = {
        {"neither", false, false, false},
        {"only the model", true, false, false},
        {"only the display", false, true, false},
        {"both", true, true, true},
    };
    ComApartment apartment;
    LiveFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.OnWorker([&] {
            auto live = f.Make({});
            SIFeatureContext context = StoredRecord(f, *live);
            // Changes the model inside the record before loading, so that no STEM image is mixed.
            // Clearing the blend settings is then harmless, while the same step makes loading fail
            // in the test above, where one image is mixed.
            auto& multi = context.quantificationSettingsModel->GetMultiImageModel();
            for (const auto& stem : context.stemSelections)
                multi.SetSelectionState({stem.detector->GetName(), MapType::StemDetector}, false);
            context.blendSettings.clear();
            ASSERT_TRUE(context.segmented);
            if (c.model)
                context.segmentedQuantificationSettingsModel =
                    std::make_unique<SpectrumQuantificationSettingsModel>(*f.worker);
            if (c.display) {
                SpectrumDisplaySettingsContext display;
                display.label = L"Stored Segment Spectra";
                // Set to true so that the check below means something: the loaded view is not
                // closable, whatever the record says.
                display.closable = true;
                context.segmentedSpectrumDisplayContext = display;
            }
            SIFeature loaded(*f.experiment, *f.worker, context);
            // With no blend settings to read, unmixed STEM images get mode 0 and factor 0.0.
            for (const auto& detector : loaded.GetActiveDetectors())
                EXPECT_EQ(loaded.GetBlendMode(detector), std::make_pair(BlendMode{0}, 0.0));
            SpectrumDisplay* view = loaded.GetSegmentedSpectrumDisplay();
            ASSERT_EQ(view != nullptr, c.view);
            if (view) {
                EXPECT_EQ(view->GetLabel(), L"Stored Segment Spectra");
                EXPECT_FALSE(view->IsClosable());
                EXPECT_EQ(context.segmentedQuantificationSettingsModel, nullptr);
            }
            // A model the feature did not take stays with the context, which destroys it.
            EXPECT_EQ(context.segmentedQuantificationSettingsModel != nullptr, c.model && !c.view);
        });
    }
}

TEST(SIFeatureImport, AnImportShowsTheReferenceImageAndHasNoEdsPart)
{
    ComApartment apartment;
    LiveFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        const std::size_t operations = f.Operations();
        const std::size_t displays = f.Displays();
        {
            // The reference image of an import is stored (here without frames yet).
            Qyr::Oskel::Filters::MemoryImageData stored;
            SIFeatureImportContext context{e.CreateEelsSpectrumImage(64, {4, 4}), e.CreateImageSeries({&stored})};
            LiveSIFeature imported(e, *f.worker, context);
            EXPECT_TRUE(imported.HasEels());
            EXPECT_FALSE(imported.HasEds());
            EXPECT_EQ(imported.GetEelsSpectrumImage(), context.eelsSpectrumImage);
            EXPECT_EQ(imported.GetEelsReferenceImage(), context.referenceImage);
            EXPECT_TRUE(imported.GetElementMaps(MapType::EdsElement).empty());
            const auto& multi = imported.GetImageQuantificationSettingsModel().GetMultiImageModel();
            // The reference image is entered among the STEM images under a fixed name, although no
            // detector of that name took part, and it is selected from the start.
            const Types::ElementalMapId reference{"EELS Spectrum Image", MapType::StemDetector};
            ASSERT_TRUE(multi.HasImageContext(reference));
            EXPECT_TRUE(multi.GetSelectionState(reference));
            // The import mixes its reference image; its levels answer for every unknown STEM name.
            EXPECT_EQ(imported.GetMixOperation()->GetBlendOptions(imported.FindDisplayLevelOperation({"unknown", MapType::StemDetector})->Output()),
                      std::make_pair(BlendMode{0}, 1.0));
        }
        EXPECT_EQ(f.Operations(), operations);
        EXPECT_EQ(f.Displays(), displays);
    });
}

// ---- EELS spectra over the live spectrum image's EELS chain -----------------------------------------

Annotation* EelsRectangle(Experiment& e, double x0, const std::wstring& label)
{
    // Every rectangle is 0.2 wide and spans 0.1 to 0.5 in height. Starting at 0.0, 0.3 and 0.6,
    // three of them cover 0.0 to 0.2, 0.3 to 0.5 and 0.6 to 0.8 and do not overlap.
    return e.CreateIntegratedShape(polymorphic_value<Types::Shape>(Types::RectangleShape(x0, 0.1, x0 + 0.2, 0.5, 0.0)),
                                   label);
}

// A live spectrum image with its EELS chain in the network, the host's settings for the creator.
template <class Body>
void WithEelsSpectrumImage(LiveFixture& f, Body body)
{
    f.OnWorker([&] {
        SpectrumQuantificationSettingsModel host(*f.worker);
        // Points to a local of this job, so it is set back to null at the end, before the local
        // goes.
        f.logic.quantificationSettings = &host;
        LiveFixture::Options o;
        o.eelsValue = 1;
        auto owned = f.Make(o);
        // Taken before the feature is moved into the network. Moving the unique_ptr leaves the
        // feature where it is, so the reference stays valid until RemoveFeature.
        SIFeature& si = *owned;
        f.experiment->GetFeatureNetwork().AddFeature(std::move(owned));
        // An assertion that fails in the body returns from the body alone, so the removal below
        // still runs.
        body(*f.experiment, si);
        // The spectra features have the spectrum image as their parent and read from its EELS
        // output, so they are removed before it.
        for (auto* spectra : f.experiment->GetFeatureNetwork().GetFeaturesOfType<EELSSpectraFeature>())
            f.experiment->GetFeatureNetwork().RemoveFeature(spectra);
        f.experiment->GetFeatureNetwork().RemoveFeature(&si);
        f.logic.quantificationSettings = nullptr;
    });
}

TEST(SIFeatureEelsSpectra, ShapeIndicesAndChannelsAreNeverReused)
{
    ComApartment apartment;
    LiveFixture f;
    WithEelsSpectrumImage(f, [&](Experiment& e, SIFeature& si) {
        Annotation* a = EelsRectangle(e, 0.0, L"A");
        Annotation* b = EelsRectangle(e, 0.3, L"B");
        Annotation* c = EelsRectangle(e, 0.6, L"C");
        EELSSpectraFeature* feature = e.CreateEELSSpectraFeature(*a);
        ASSERT_NE(feature, nullptr);
        EXPECT_EQ(feature->GetParentFeature(), &si);
        // With a spectra feature already there, the call adds the shape to it and returns the same
        // one, so both shapes share one display.
        EXPECT_EQ(e.CreateEELSSpectraFeature(*b), feature);
        using Pairs = std::vector<std::pair<int, EelsIntegrationShapeOperation*>>;
        // Lists the channel number of each operation of a shape. A shape has two operations under
        // the same number, which is why the expected lists hold pairs such as {0, 0}.
        auto channels = [&](Annotation* shape) {
            std::vector<int> numbers;
            for (const auto& [number, operation] : feature->GetShapeOperations(*shape))
                numbers.push_back(number);
            return numbers;
        };
        EXPECT_EQ(channels(a), (std::vector<int>{0, 0}));
        EXPECT_EQ(channels(b), (std::vector<int>{1, 1}));
        feature->RemoveIntegrationShape(*a);
        feature->AddIntegrationShape(*c);
        EXPECT_EQ(feature->GetShapeOperations(*a), Pairs{});
        // A had 0 and B has 1. The 0 is free again after the removal of A, but C gets 2, so a
        // number never comes to mean a different shape.
        EXPECT_EQ(channels(c), (std::vector<int>{2, 2}));
        EXPECT_EQ(feature->GetNumberOfIntegrationShapes(), 2u);
        EXPECT_EQ(feature->GetSpectrumDisplay()->GetLabel(), L"EELS Integrated Spectra");
        EXPECT_EQ(&feature->GetEelsSpectrumImageSource(), &si.GetEelsSpectrumImageOutputAt(0));
        try {
            // Removing the same shape twice is an error, whereas asking for the operations of an
            // unknown shape just gives an empty list.
            feature->RemoveIntegrationShape(*a);
            ADD_FAILURE() << "an unknown shape was removed";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Illegal shape for removal");
        }

        // A move reaches the moved shape's operation only.
        auto area = [&](Annotation* shape) {
            const auto pixels = feature->GetShapeOperations(*shape)[1].second->GetAreaInPixels();
            return std::vector<long>{pixels.left, pixels.top, pixels.right, pixels.bottom};
        };
        const auto bBefore = area(b);
        const auto cBefore = area(c);
        // Keeps the horizontal range of 0.3 to 0.5 and moves the vertical one from 0.1 to 0.5 down
        // to 0.6 to 0.9. The pixel area of B must change, while that of C stays as it was.
        b->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.3, 0.6, 0.5, 0.9, 0.0)));
        EXPECT_NE(area(b), bBefore);
        EXPECT_EQ(area(c), cBefore);
    });
}

TEST(SIFeatureEelsSpectra, TheFeatureGoesWithTheLastOverlayAndStaysWhileAnotherRemains)
{
    for (const bool otherOverlay : {false, true}) {
        SCOPED_TRACE(otherOverlay ? "another overlay remains" : "last overlay");
        ComApartment apartment;
        LiveFixture f;
        WithEelsSpectrumImage(f, [&](Experiment& e, SIFeature&) {
            Annotation* a = EelsRectangle(e, 0.0, L"A");
            // Belongs to no spectra feature. If it is added to the overlay manager, it counts as a
            // remaining overlay and keeps the feature alive, though empty.
            Annotation* other = EelsRectangle(e, 0.5, L"O");
            if (otherOverlay)
                e.GetIntegrationOverlayManager().Add(*other);
            ASSERT_NE(e.CreateEELSSpectraFeature(*a), nullptr);
            // Removes the shape through the experiment and not through the feature, since this is
            // the route that also decides whether the feature itself has to go.
            e.RemoveIntegratedShape(a);
            const auto left = e.GetFeatureNetwork().GetFeaturesOfType<EELSSpectraFeature>();
            ASSERT_EQ(left.size(), otherOverlay ? 1u : 0u);
            if (otherOverlay) {
                EXPECT_TRUE(left.front()->Empty());
                try {
                    // The source is found through the shapes of the feature, so an empty one has
                    // none to give and throws instead of returning a reference.
                    left.front()->GetEelsSpectrumImageSource();
                    ADD_FAILURE() << "a source without shapes";
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "No rectangles found in EELSSpectraFeature");
                }
            }
        });
    }
}

TEST(SIFeatureEelsSpectra, OnlyANewFeatureCopiesItsOptionsToTheSpectrumImage)
{
    ComApartment apartment;
    LiveFixture f;
    WithEelsSpectrumImage(f, [&](Experiment& e, SIFeature& si) {
        QuantificationOptionsModel& image = si.GetImageQuantificationSettingsModel().GetQuantificationOptionsModel();
        for (const bool restored : {false, true}) {
            SCOPED_TRACE(restored ? "restored" : "new");
            Annotation* shape = EelsRectangle(e, 0.0, L"A");
            std::unique_ptr<EELSSpectraFeature> feature;
            // The two constructors are the subject here: one rebuilds a feature from its record,
            // the other makes a new one from a shape, element settings and options.
            if (restored) {
                EELSSpectraFeatureContext context;
                context.shape = shape;
                context.settings = e.CreateEelsSpectrumQuantificationSettings();
                context.display.label = L"EELS Integrated Spectra";
                context.display.closable = true;
                feature = std::make_unique<EELSSpectraFeature>(e, *f.worker, &si, context);
                // The record asked for a closable display, but the restored one is not closable.
                EXPECT_FALSE(feature->GetSpectrumDisplay()->IsClosable());
            } else {
                const Imaging::Brix::KfactorDb db{Imaging::Brix::AtomicInfo()};
                feature = std::make_unique<EELSSpectraFeature>(e, *f.worker, &si, *shape, Types::PeriodicTable{},
                                                               Types::EelsElementSettings(db), image);
            }
            // The opposite of the current value, so that a copy can be seen at all. With false in
            // the image, the new feature writes true and both are equal; the restored one leaves
            // false there, and they differ.
            const bool optimized = !image.IsUsingOptimizedCalibration();
            SpectrumQuantificationSettingsModel& own = feature->GetSpectrumQuantificationSettingsModel();
            own.GetQuantificationOptionsModel().SetUseOptimizedCalibration(optimized);
            own.CopyQuantificationSettings();
            EXPECT_EQ(image.IsUsingOptimizedCalibration() == optimized, !restored);
            // Puts the value back, so that the second pass starts like the first and not from what
            // the new feature copied.
            image.SetUseOptimizedCalibration(false);
            // The feature was built on the shape, so it goes before the shape is removed.
            feature.reset();
            e.RemoveIntegratedShape(shape);
        }
    });
}

} // namespace SIFeatureLiveTests

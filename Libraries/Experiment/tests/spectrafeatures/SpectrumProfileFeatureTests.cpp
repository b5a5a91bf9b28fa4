// The spectrum-profile feature in both forms (provisional over a spectrum image, restored from its
// record) and the point-spectra feature below a restored profile: axis labels, element curves,
// STEM images, labels of the points, loading stored points, the copy commands between the two
// settings, and what each leaves in the experiment.
#include "ProfileTestSupport.h"
#include "StoredProfileChecks.h"
#include "Features/PointSpectraFeature.h"
#include "Features/SpectrumProfileFeature.h"

#include "Displays/ImageDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Displays/SpectrumProfileDisplay.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Layout/IDisplayLayout.h"
#include "Markers/Markers.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileInputOperation.h"
#include "Operations/ProfileQuantificationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/SpectrumProfileSelectOperation.h"
#include "Overlays/MarkerOverlays.h"
#include "Profiles/Profiles.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumProfile.h"
#include "SpectrumCubeTestSupport.h"
#include "SpectrumTap.h"
#include "TestExperiment.h"

#include "filters/ImageData.h"
#include "presenters/ElementSettings.h"

#include "BrixLib/Kfactors.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "SpectraFeaturesTestSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace SpectrumProfileFeatureTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Mode = Types::QuantificationMode;

using SpectraFeaturesTestSupport::ComApartment;

// Reaches the spectrum-imaging feature over one cube.
class CubeSIFeature : public SIFeature
{
public:
    CubeSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
    }
};

using SpectrumCubeTestSupport::FillCube;

// For known names only, as the looked-up pointer is dereferenced without a check.
Types::DetectorType Named(const char* name)
{
    return *Types::DetectorType::FromName(name);
}

// Sets up profiles and point spectra for the tests. A stored profile is built in steps: Stem makes
// the image records, Context gathers them with a new spectrum profile, and Restore makes the
// feature, below which Points can hang a point-spectra feature. Stored profiles take their
// settings from source, while provisional profiles and point spectra start from host. The member
// profile points at the spectrum profile of the latest Context call, so tests can fill it before
// or after restoring.
class SpectrumProfileTest : public ::testing::Test
{
public:
    Threading::BackgroundWorker& worker() { return experiment.GetBackgroundWorker(); }
    // The experiment, its features and operations and the settings models belong to the
    // experiment's worker, which runs the jobs they post and schedule: the tests drive them
    // there, as the host does.
    void OnWorker(const std::function<void()>& work) { worker().Call(work); }
    std::size_t Operations() { return experiment.GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment.GetDisplayLayout().GetDisplays().size(); }

    // A STEM record over a new image, shown by a display of that name.
    StemInputOperationContext Stem(std::optional<Types::DetectorType> detector, const std::wstring& label)
    {
        StemInputOperationContext record;
        // A series without frames is enough for tests that look at labels and structure. A test
        // that needs pixels replaces the image in both places where the record holds it.
        record.image = experiment.CreateImageSeries({});
        record.detectorType = std::move(detector);
        record.displayContext.label = label;
        record.displayContext.image = record.image;
        return record;
    }
    // A stored profile of the given markers, STEM records and mode, copying `source`.
    SpectrumProfileFeatureContext Context(std::vector<StemInputOperationContext> stems,
                                          std::vector<double> markers = {})
    {
        SpectrumProfileFeatureContext context;
        context.stemRecords = std::move(stems);
        // Held by address and read when the feature is restored, so a test may still change the
        // source settings between Context and Restore.
        context.settingsSource = &source;
        context.displaySettings.label = L"SpectrumProfile";
        context.displaySettings.id = "SP";
        context.displaySettings.positionMarkers = std::move(markers);
        profile = experiment.CreateSpectrumProfile();
        // Gives 16 channels at each of 8 points. The data run point after point, so channel c of
        // point p lies at p * 16 + c, and point 6 starts at index 96.
        profile->Resize(16, 8);
        context.spectrumProfile = profile;
        context.start = {0.1, 0.5};
        context.end = {0.9, 0.5};
        context.width = 1.0;
        context.lineLabel = L"line";
        return context;
    }
    std::unique_ptr<SpectrumProfileFeature> Restore(SpectrumProfileFeatureContext& context)
    {
        return std::make_unique<SpectrumProfileFeature>(experiment, worker(), context);
    }
    std::unique_ptr<PointSpectraFeature> Points(SpectrumProfileFeature& parent)
    {
        // The parent's address is passed along, so the tests let the point-spectra feature go
        // before the profile it belongs to.
        return std::make_unique<PointSpectraFeature>(experiment, worker(), &parent, host.GetPeriodicTableModel().GetPeriodicTable(),
                                                     host.GetEdsElementSettingsModel().GetElementSettings(), options);
    }

    ComApartment apartment;
    // Frames of the experiment's images: they outlive the experiment.
    std::list<Filters::MemoryImageData> stores;
    Testing::TestExperiment experiment;
    ImageQuantificationSettingsModel source{experiment.GetBackgroundWorker(),
                                            Types::QuantificationSettingsType::SpectrumImage};
    QuantificationOptionsModel options{experiment.GetBackgroundWorker(), Types::QuantificationSettingsType::IntegratedSpectrum};
    SpectrumQuantificationSettingsModel host{experiment.GetBackgroundWorker()};
    SpectrumProfile* profile = nullptr;
};

TEST_F(SpectrumProfileTest, AProvisionalProfileReadsItsSpectrumImageAndGivesItsStorageData)
{
    OnWorker([&] {
        SpectrumCube* cube = experiment.CreateSpectrumCube(nullptr, false);
        FillCube(*cube);
        CubeSIFeature parent(experiment, worker(), *cube);
        // Counted with the parent already in place, so what is added later comes from the profile.
        const auto operations = Operations();
        {
            // The inner block ends this feature while its parent still exists, so the count after
            // it shows what the destructor has cleaned up.
            SpectrumProfileFeature feature(experiment, worker(), &parent, {0.0, 0.5}, {1.0, 0.5}, 2.0,
                                           host.GetPeriodicTableModel().GetPeriodicTable(),
                                           host.GetEdsElementSettingsModel().GetElementSettings(), {}, options,
                                           L"Profile 1");
            EXPECT_EQ(feature.GetParentSpectrumImaging(), &parent);
            ASSERT_NE(feature.GetLine(), nullptr);
            EXPECT_EQ(feature.GetLine()->GetLabel(), L"SpectrumProfile");
            EXPECT_EQ(feature.GetLine()->GetWidth(), 2.0);
            // A provisional profile is a line with an input and settings. It has neither a display
            // nor a quantification, which is also why the input is its only operation.
            EXPECT_EQ(feature.GetDisplay(), nullptr);
            EXPECT_EQ(feature.GetProfileQuantificationOperation(), nullptr);
            // The address shows that the profile reads the parent's spectra before any filtering,
            // so a filter set on the image does not alter the profile's input.
            EXPECT_EQ(&feature.GetProfileInputOperation()->Source(), &parent.GetUnfilteredSpectrumImageOutput());
            EXPECT_EQ(feature.GetProfileQuantificationSettingsModel().Type(),
                      Types::QuantificationSettingsType::SpectrumProfile);
            EXPECT_EQ(feature.GetSettingsTitle(), L"Spectrum Profile");
            EXPECT_TRUE(feature.GetProfileDetectorSet().empty());
            EXPECT_TRUE(feature.GetProfileElementSet().empty());
            EXPECT_EQ(Operations(), operations + 1);

            // The storage data point at the feature's own line, settings and output, so they are
            // of use only while the feature exists.
            const auto data = feature.GetStorageData();
            EXPECT_EQ(data.name, L"Profile 1");
            EXPECT_EQ(data.line, feature.GetLine());
            EXPECT_EQ(data.settings, &feature.GetQuantificationSettingsModel());
            EXPECT_EQ(data.profileOutput, &feature.GetProfileInputOperation()->Output());
            EXPECT_EQ(data.displaySettings.id, "SP");
            EXPECT_EQ(data.displaySettings.label, L"SpectrumProfile");
            EXPECT_EQ(data.displaySettings.priority, 0);
            EXPECT_FALSE(data.displaySettings.closable);
            EXPECT_TRUE(data.detectors.empty());
        }
        EXPECT_EQ(Operations(), operations);

        // A parent that is not a spectrum image: refused, nothing left behind.
        SpectrumProfileFeatureContext context = Context({Stem(Named("BF"), L"BF")});
        auto restored = Restore(context);
        // A restored profile is a feature too, so it compiles as a parent, and the refusal happens
        // at run time. The operation count is not compared here; the check is on the kind of
        // exception.
        EXPECT_THROW(SpectrumProfileFeature(experiment, worker(), restored.get(), {0.0, 0.5}, {1.0, 0.5}, 1.0,
                                            host.GetPeriodicTableModel().GetPeriodicTable(),
                                            host.GetEdsElementSettingsModel().GetElementSettings(), {}, options, L"x"),
                     std::invalid_argument);
        // Storage data are for turning a provisional profile into a stored one, so a profile
        // restored from a record refuses to give them.
        EXPECT_THROW(restored->GetStorageData(), std::logic_error);
    });
}

TEST_F(SpectrumProfileTest, TheImageDisplayCommandMakesAProvisionalProfileAndTakesItAwayAgain)
{
    OnWorker([&] {
        SpectrumCube* cube = experiment.CreateSpectrumCube(nullptr, false);
        FillCube(*cube);
        auto& network = experiment.GetFeatureNetwork();
        auto parent = std::make_unique<CubeSIFeature>(experiment, worker(), *cube);
        // Taken before the parent is moved into the network. Moving the owning pointer leaves the
        // feature at its address, so the display pointer stays valid.
        ImageDisplay* colorMix = parent->GetColorMixDisplay();
        network.AddFeature(std::move(parent));
        // Clears the mark left by the setup, so the check at the end concerns the command alone.
        experiment.ResetModified();
        const auto operations = Operations();
        // The cast reaches the command through the interface that declares it for callers of the
        // display.
        static_cast<Model::IImageDisplay&>(*colorMix).CreateSpectrumProfile({0.0, 0.5}, {1.0, 0.5}, 1.0, L"Profile #1");
        EXPECT_EQ(experiment.SpectrumProfilesCreated(), (std::vector<std::wstring>{L"Profile #1"}));
        // The provisional feature lasts only as long as the command: the experiment has recorded
        // the new profile's name, and the network holds no profile feature afterwards.
        EXPECT_TRUE(network.GetFeaturesOfType<SpectrumProfileFeature>().empty());
        EXPECT_EQ(Operations(), operations);
        EXPECT_FALSE(experiment.IsModified());
    });
}

TEST_F(SpectrumProfileTest, TheAxisFollowsTheQuantificationMode)
{
    OnWorker([&] {
        SpectrumProfileFeatureContext context = Context({});
        auto feature = Restore(context);
        QuantificationOptionsModel& modes =
            feature->GetProfileQuantificationSettingsModel().GetQuantificationOptionsModel();
        // Offers the modes used in the table, 7 among them, before any is selected.
        modes.SetAvailableQuantificationModes({Mode(0), Mode(1), Mode(2), Mode(3), Mode(7)});
        const struct
        {
            int mode;
            const wchar_t* quantity;
            const wchar_t* unit;
        } cases[] = {
            {2, L"Atomic fraction", L"mol/mol"}, {3, L"Weight fraction", L"kg/kg"}, {0, L"Integrated", L"Counts"},
            {1, L"Net intensity", L"Counts"},    {7, L"", L""},
        };
        // Mode 7 comes last on purpose of the table's order: its empty texts have to replace the
        // ones that mode 1 has just set, not leave them standing.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mode);
            modes.SetQuantificationMode(Mode(c.mode));
            EXPECT_EQ(feature->GetDisplay()->GetYAxisLabel(), c.quantity);
            EXPECT_EQ(feature->GetDisplay()->GetYAxisUnit(), c.unit);
        }
    });
}

TEST_F(SpectrumProfileTest, StemRecordsMakeImagesAndProfilesAndElementsMakeCurves)
{
    OnWorker([&] {
        const auto operations = Operations();
        const auto displays = Displays();
        // The first record names no detector and the other two name the same one, which covers the
        // fallback and the duplicate in a single feature.
        SpectrumProfileFeatureContext context =
            Context({Stem(std::nullopt, L"first"), Stem(Named("BF"), L"BF one"), Stem(Named("BF"), L"BF two")});
        auto feature = Restore(context);
        // A record without a detector counts as HAADF; two equal detectors keep two images but one
        // profile entry, the later one.
        EXPECT_EQ(feature->GetActiveDetectors(),
                  (std::vector<Types::DetectorType>{Named("HAADF"), Named("BF"), Named("BF")}));
        EXPECT_NO_THROW(feature->GetProfileOperation(Named("HAADF")));
        EXPECT_NO_THROW(feature->GetProfileOperation(Named("BF")));
        EXPECT_THROW(feature->GetProfileOperation(Named("DF4")), std::out_of_range);
        ASSERT_NE(feature->GetImageDisplay(Named("BF")), nullptr);
        // Looked up by detector, the first of two equal images is found, although the profile kept
        // for that detector is the later one, labelled "BF two" below.
        EXPECT_EQ(feature->GetImageDisplay(Named("BF"))->GetLabel(), L"BF one");
        EXPECT_EQ(feature->GetImageDisplay(Named("DF4")), nullptr);
        try {
            feature->GetDisplayGroupSettings(Named("DF4"));
            ADD_FAILURE() << "found";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Detector is not part of the STEM feature.");
        }
        // The feature returns the operation as const, while the display's lookups take the address
        // of a modifiable output. Nothing is changed through this reference.
        auto& bf = const_cast<IntensityProfileOperation&>(feature->GetProfileOperation(Named("BF")));
        EXPECT_EQ(feature->GetDisplay()->GetProfileLabel(&bf.Output()), L"BF two");
        EXPECT_EQ(feature->GetDisplay()->GetProfileColor(&bf.Output()), QColor(Qt::black));
        EXPECT_TRUE(feature->GetDisplay()->HasCapability(Types::DisplayCapability{10}));
        // Images are listed by record and not by detector, so both BF images are there, in the
        // order of the records.
        ASSERT_EQ(feature->GetExportableImageDescriptors().size(), 3u);
        EXPECT_EQ(feature->GetExportableImageDescriptors()[1].label, L"BF one");

        // An element of the quantification gets a curve named by its symbol; removing it takes it away.
        PeriodicTableModel& table = feature->GetProfileQuantificationSettingsModel().GetPeriodicTableModel();
        // The curve appears during this call, so its label can be read straight away in the same
        // job.
        table.SetElementSelected(26, true);
        ProfileQuantificationOperation& quantification = *feature->GetProfileQuantificationOperation();
        EXPECT_EQ(feature->GetDisplay()->GetProfileLabel(&quantification.GetOutput(26)), L"Fe");
        EXPECT_TRUE(feature->GetDisplay()->GetProfilePrimaryAxis(&quantification.GetOutput(26)));
        table.SetElementSelected(26, false);
        // Deselecting destroys the element's output, so a reference obtained from GetOutput must
        // not be kept across a change of the selection.
        EXPECT_THROW(quantification.GetOutput(26), std::out_of_range);

        // Everything the restored feature made goes with it.
        feature.reset();
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    });
}

TEST_F(SpectrumProfileTest, StoredProfilesAreRecreatedOnAStemImage)
{
    // The two stored STEM images differ, so a profile on the wrong one shows in its values.
    const StoredProfileChecks::StoredLine stored{16, 12};
    // A list keeps its elements in place as it grows, so this reference stays valid when the
    // second store is added.
    Filters::MemoryImageData& haadf = stores.emplace_back();
    Filters::MemoryImageData& bf = stores.emplace_back();
    haadf.Append(ProfileTestSupport::MakeImage<float>(stored.width, stored.height, 8,
                                                      [](int x, int y) { return 100.0 - 2.0 * x + y; }),
                 nullptr, std::chrono::milliseconds(1));
    // Kept in a variable because the expected profile is computed from it at the end. At x = 2, y
    // = 1 it holds 10 + 6 + 2 + 7 = 25, where the HAADF image holds 100 - 4 + 1 = 97, so the two
    // cannot be confused.
    const auto bfImage = ProfileTestSupport::MakeImage<float>(
        stored.width, stored.height, 8, [](int x, int y) { return 10.0 + 3.0 * x + 0.5 * x * x + 7.0 * y * y; });
    bf.Append(bfImage, nullptr, std::chrono::milliseconds(1));
    SpectrumProfileFeature* feature = nullptr;
    IntensityProfileFeature* line = nullptr;
    SeriesSelectOperation* selector = nullptr;
    OnWorker([&] {
        StemInputOperationContext haadfRecord = Stem(Named("HAADF"), L"HAADF");
        StemInputOperationContext bfRecord = Stem(Named("BF"), L"BF");
        // The record and its display must name the same series, so both are set in one statement.
        haadfRecord.image = haadfRecord.displayContext.image = experiment.CreateImageSeries({&haadf});
        bfRecord.image = bfRecord.displayContext.image = experiment.CreateImageSeries({&bf});
        SpectrumProfileFeatureContext context = Context({haadfRecord, bfRecord});
        auto owned = Restore(context);
        feature = owned.get();
        FeatureNetwork& network = experiment.GetFeatureNetwork();
        network.AddFeature(std::move(owned));
        ImageDisplay* display = feature->GetImageDisplay(Named("BF"));
        ASSERT_NE(display, nullptr);
        IImageOutput* output = feature->GetImageOutput(*display);
        ASSERT_NE(output, nullptr);
        // Besides checking, this call hands back the recreated line profile through its last
        // argument, which starts out null.
        StoredProfileChecks::ExpectStoredProfilesRecreated(network, *feature, *output, *display, stored, line);
        // Finds the frame selector of the BF image by the address of its output. The image's other
        // operations are skipped by the cast, and the HAADF selector by the comparison.
        for (Operation* operation : experiment.GetOperationNetwork().GetOperations())
            if (auto* select = dynamic_cast<SeriesSelectOperation*>(operation); select && &select->GetImageOutput() == output)
                selector = select;
    });
    // A fatal check inside the lambda above leaves only the lambda, not the test. These two checks
    // stop the test before a null pointer is used.
    ASSERT_NE(line, nullptr);
    ASSERT_NE(selector, nullptr);
    std::unique_ptr<ProfileTestSupport::Reader> reader;
    OnWorker([&] { reader = std::make_unique<ProfileTestSupport::Reader>(line->GetProfileOperation().Output()); });
    // The stored frame is shown again: the profile computes along the stored line of it.
    std::vector<float> samples;
    // The waiting is done on the test's thread, which leaves the worker free to compute. Each
    // round without a result selects frame 0 again on the worker, so a selection that came too
    // early for the reader is repeated.
    EXPECT_TRUE(ProfileTestSupport::WaitFor([&] {
        samples = reader->Profile();
        if (!samples.empty())
            return true;
        OnWorker([&] { selector->SelectFrame(0); });
        return false;
    }));
    StoredProfileChecks::ExpectProfileValues(stored, StoredProfileChecks::ScalarPixels(bfImage), samples);
    OnWorker([&] {
        // The reader goes first, as it listens to the line profile's output. Then the line is
        // removed, and last the feature whose image it lies on.
        reader.reset();
        experiment.GetFeatureNetwork().RemoveFeature(line);
        experiment.GetFeatureNetwork().RemoveFeature(feature);
    });
}

TEST_F(SpectrumProfileTest, DestroyingTheLineRemovesTheFeature)
{
    OnWorker([&] {
        SpectrumProfileFeatureContext context = Context({Stem(Named("BF"), L"BF")});
        auto& network = experiment.GetFeatureNetwork();
        // Counted before the feature is restored, so the final comparison covers the whole of what
        // it made.
        const auto operations = Operations();
        auto owned = Restore(context);
        auto* feature = owned.get();
        network.AddFeature(std::move(owned));
        EXPECT_EQ(network.GetFeaturesOfType<SpectrumProfileFeature>().size(), 1u);
        // Telling the line that it is being destroyed removes the whole feature from the network,
        // which owns it. The pointer to the feature is dead after this call, so the checks ask the
        // network instead.
        feature->GetLine()->NotifyDestruction();
        EXPECT_TRUE(network.GetFeaturesOfType<SpectrumProfileFeature>().empty());
        // The profile chain, the STEM image's input, frame selector, levels and intensity profile go.
        EXPECT_EQ(Operations(), operations);
    });
}

TEST_F(SpectrumProfileTest, PointsAreLabelledWithTheSmallestFreeNumber)
{
    OnWorker([&] {
        SpectrumProfileFeatureContext context = Context({});
        auto profileFeature = Restore(context);
        auto points = Points(*profileFeature);
        std::vector<std::unique_ptr<PositionMarker>> markers;
        // The vector owns the markers through pointers, so the addresses returned here stay valid
        // when it grows.
        auto marker = [&](double x) {
            markers.push_back(std::make_unique<PositionMarker>(experiment, worker(), x));
            return markers.back().get();
        };
        auto label = [](PositionMarker* m) { return m->GetPositionMarker()->GetLabel(); };

        PositionMarker* a = marker(1.0);
        PositionMarker* b = marker(2.0);
        PositionMarker* c = marker(3.0);
        PositionMarker* named = marker(4.0);
        named->GetPositionMarker()->SetLabel(L"Grain boundary");
        // The whole table is evaluated before the first step runs. Within braces the order is left
        // to right, so in the fifth row marker(5.0) has added its marker before markers.back()
        // reads it. At that step numbers 1 and 3 are taken, and the new point gets 2. The named
        // marker takes no number.
        const struct
        {
            const char* step;
            PositionMarker* add;
            PositionMarker* remove;
            PositionMarker* labelled;
            const wchar_t* label;
            int count;
        } steps[] = {
            {"first", a, nullptr, a, L"Position #1", 1},
            {"second", b, nullptr, b, L"Position #2", 2},
            {"third", c, nullptr, c, L"Position #3", 3},
            {"the second goes", nullptr, b, a, L"Position #1", 2},
            {"its number comes back", marker(5.0), nullptr, markers.back().get(), L"Position #2", 3},
            {"a stored label is kept", named, nullptr, named, L"Grain boundary", 4},
            {"a point added twice counts once", a, nullptr, a, L"Position #1", 4},
            {"a marker that is no point", nullptr, b, c, L"Position #3", 4},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.step);
            if (s.add)
                points->AddPoint(s.add);
            if (s.remove)
                points->RemovePoint(s.remove);
            // In the steps that remove a marker, the label checked is that of one that stays:
            // removing a point does not renumber the others.
            EXPECT_EQ(label(s.labelled), s.label);
            EXPECT_EQ(points->PointCount(), s.count);
        }
        // The markers are declared after the feature and so are destroyed before it. Taking the
        // points out first leaves the feature without pointers to markers that are gone.
        for (PositionMarker* m : points->GetPositionMarkers())
            points->RemovePoint(m);
        EXPECT_TRUE(points->IsEmpty());
    });
}

TEST_F(SpectrumProfileTest, StoredPointsMatchTheDisplaysMarkersByTheirTruncatedPositions)
{
    OnWorker([&] {
        SpectrumProfileFeatureContext context = Context({}, {12.1, 30.9, 6.0, 40.5});
        auto profileFeature = Restore(context);
        auto points = Points(*profileFeature);
        // The overlays come in the order of the positions in the context: index 0 is 12.1, 1 is
        // 30.9, 2 is 6.0 and 3 is 40.5.
        const auto markers = profileFeature->GetDisplay()->GetPositionMarkerOverlays();
        ASSERT_EQ(markers.size(), 4u);
        std::vector<std::unique_ptr<Position>> stored;
        // The stored positions stay owned by the vector, and the feature is handed plain pointers
        // to them.
        auto at = [&](double x, const wchar_t* label) {
            stored.push_back(std::make_unique<Position>(experiment, label, x));
            return stored.back().get();
        };
        // 12.7 and 30.2 meet 12.1 and 30.9; 5.9 does not meet 6.0; of 40.1 and 40.8 only the first
        // takes the one marker at 40.5.
        points->LoadSpectra({at(12.7, L"A"), at(30.2, L""), at(5.9, L"C"), at(40.1, L"D"), at(40.8, L"E")});
        // Truncation decides, not distance: 12.7 and 12.1 both give 12, whereas 5.9 gives 5 and
        // 6.0 gives 6, though they are much closer. With C and E unmatched, three of the five
        // positions become points.
        ASSERT_EQ(points->PointCount(), 3);
        EXPECT_EQ(points->GetPositionMarkers(), (std::vector<PositionMarker*>{markers[0], markers[1], markers[3]}));
        EXPECT_EQ(markers[0]->GetPositionMarker()->GetLabel(), L"A");
        // A stored position without a label gets a number.
        EXPECT_EQ(markers[1]->GetPositionMarker()->GetLabel(), L"Position #1");
        EXPECT_EQ(markers[3]->GetPositionMarker()->GetLabel(), L"D");
        // The marker at 6.0 found no partner, so the label of the position near it must not have
        // reached it.
        EXPECT_NE(markers[2]->GetPositionMarker()->GetLabel(), L"C");
    });
}

TEST_F(SpectrumProfileTest, TheCopyCommandsCarryElementsBothWays)
{
    OnWorker([&] {
        SpectrumProfileFeatureContext context = Context({});
        auto& network = experiment.GetFeatureNetwork();
        auto ownedProfile = Restore(context);
        // The network takes ownership in the next line, so this pointer is what the test goes on
        // using. The feature has to be in the network, as the point spectra added later do, for
        // the copy commands to act between the two.
        auto* profileFeature = ownedProfile.get();
        network.AddFeature(std::move(ownedProfile));
        ImageQuantificationSettingsModel& profileSettings = profileFeature->GetProfileQuantificationSettingsModel();

        // Without point spectra the profile's command does nothing.
        profileSettings.GetPeriodicTableModel().SetElementSelected(26, true);
        EXPECT_NO_THROW(profileSettings.CopyElementSettings());

        auto ownedPoints = Points(*profileFeature);
        auto* points = ownedPoints.get();
        network.AddFeature(std::move(ownedPoints));
        SpectrumQuantificationSettingsModel& pointSettings = points->GetSpectrumQuantificationSettingsModel();
        // The point spectra started from the host's table, which this test leaves alone, so
        // element 26 can reach them only through this command.
        profileSettings.CopyElementSettings();
        EXPECT_TRUE(pointSettings.GetPeriodicTableModel().IsElementSelected(26));

        // Element 29 is selected on the points' side alone, so that the way back is tested with an
        // element the profile does not have yet.
        pointSettings.GetPeriodicTableModel().SetElementSelected(29, true);
        pointSettings.CopyElementSettings();
        EXPECT_TRUE(profileSettings.GetPeriodicTableModel().IsElementSelected(29));

        // The point spectra's settings go back to the host when they go.
        const auto operations = Operations();
        const auto displays = Displays();
        // The network owns the feature, so the pointer and the reference to its settings are not
        // used after this.
        network.RemoveFeature(points);
        EXPECT_EQ(Operations(), operations - 2);   // profile selection and quantification
        EXPECT_EQ(Displays(), displays - 1);       // "Extracted Spectra"
    });
}

TEST_F(SpectrumProfileTest, APointSpectrumIsTheProfilesSpectrumAtItsPosition)
{
    // Has to match the channel count to which Context resizes the profile.
    constexpr int bins = 16;
    // Declared out here because the test waits between jobs, but both features are made and
    // destroyed on the worker.
    std::unique_ptr<SpectrumProfileFeature> profileFeature;
    std::unique_ptr<PointSpectraFeature> points;
    std::map<int, std::unique_ptr<SpectraFeaturesTestSupport::Tap>> taps;
    fastsignals::scoped_connection added;
    OnWorker([&] {
        // Markers at 2.0 and 5.6: profile points 2 and 6 (the position rounds to the nearest point).
        SpectrumProfileFeatureContext context = Context({}, {2.0, 5.6});
        // Point p holds 10 p^2 + c + 1 in channel c: no two points alike, and smoothing along the
        // line changes every inner point.
        for (int p = 0; p < profile->GetSize(); ++p)
            for (int c = 0; c < bins; ++c)
                profile->GetRawData()[p * bins + c] = static_cast<float>(10 * p * p + c + 1);
        // A reference to the stored settings' options, hiding the fixture's member of the same
        // name. The averaging filter is configured here but left off, so the first comparison sees
        // unfiltered data and the filter can be switched on later.
        auto& options = source.GetQuantificationOptionsModel();
        options.SetupSpectralFilter(false, {Types::SpectralFilter::Average, 1.0, 3.0});
        profileFeature = Restore(context);
        points = Points(*profileFeature);
        // Connected before any point is added, so that each new output gets its tap. The points
        // are added in marker order, which makes id 0 the point at 2.0 and id 1 the one at 5.6.
        added = points->GetProfileSelectOperation()->GetOutputBus().ConnectOutputAdded(
            [&](int id, SpectrumOutput& output) {
                taps[id] = std::make_unique<SpectraFeaturesTestSupport::Tap>(output);
            });
        for (PositionMarker* marker : profileFeature->GetDisplay()->GetPositionMarkerOverlays())
            points->AddPoint(marker);
    });
    ASSERT_EQ(taps.size(), 2u);

    // The spectrum the profile output holds now, read on the worker, which replaces it when a
    // filtered profile arrives.
    const auto shown = [&] {
        // Returned for comparing addresses only. The object may be replaced by a later job on the
        // worker.
        const SpectrumProfile* current = nullptr;
        OnWorker([&] { current = &profileFeature->GetSpectrumProfileOutput().GetSpectrumProfile(); });
        return current;
    };
    // What the point spectra show against the spectrum the profile output holds at that point.
    // The pipeline delivers them while the test waits here, off the worker.
    const auto expectPoints = [&](const char* step) {
        SCOPED_TRACE(step);
        const int at[] = {2, 6};
        std::vector<double> expected[2];
        // The expected samples are copied out in one job, so the profile cannot be replaced while
        // they are being read. For id 1 they are the 16 values from index 96 on.
        OnWorker([&] {
            const SpectrumProfile& current = profileFeature->GetSpectrumProfileOutput().GetSpectrumProfile();
            const float* samples = static_cast<const float*>(current.GetData().data);
            for (int id = 0; id < 2; ++id)
                expected[id].assign(samples + at[id] * bins, samples + (at[id] + 1) * bins);
        });
        for (int id = 0; id < 2; ++id) {
            std::vector<double> last;
            // The spectra arrive at a time the test does not control, so it polls until they match
            // or 20 seconds have passed. A mismatch is then reported with the last spectrum seen.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            do {
                last = taps.at(id)->Last();
                // Compares the profile's 16 channels and ignores any values after them. The
                // minimum keeps a shorter spectrum short, where a plain resize would pad it with
                // zeros.
                last.resize(std::min<std::size_t>(last.size(), bins));
                if (last == expected[id])
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } while (std::chrono::steady_clock::now() < end);
            EXPECT_EQ(last, expected[id]) << "point " << id + 1;
        }
    };
    // Unfiltered: the stored spectra themselves.
    ASSERT_EQ(shown(), profile);
    expectPoints("unfiltered");
    // Position 5.6 rounds to point 6, whose channel 0 holds 10 * 36 + 0 + 1 = 361. Truncating to
    // point 5 would give 251.
    EXPECT_EQ(taps.at(1)->Last().front(), 10.0 * 36 + 1);

    // Filtered along the line: the points follow the smoothed profile, not the stored one.
    OnWorker([&] {
        ImageQuantificationSettingsModel& settings = profileFeature->GetProfileQuantificationSettingsModel();
        settings.GetQuantificationOptionsModel().UseSpectralFilter(true);
        // Flushed in the same job that switches the filter on. The result is not yet in the output
        // when this returns, which is why another job follows.
        profileFeature->GetSpectralFilterOperation()->Flush(true);
    });
    // The filtered profile reaches the output in a job the filter posted to the worker.
    worker().Call([] {});
    // A filtered profile is a separate object, so a changed address shows that the output has
    // moved on before the points are compared with it.
    ASSERT_NE(shown(), profile);
    expectPoints("filtered");
    // Averaging over three points at point 2 takes in points 1, 2 and 3: 10 * (1 + 4 + 9) / 3 + 1
    // is about 47.67, against 41 without the filter.
    EXPECT_NEAR(taps.at(0)->Last().front(), (10.0 * (1 + 4 + 9)) / 3.0 + 1.0, 1e-3);
    OnWorker([&] {
        // The order of the teardown counts: the callback that writes to the taps is disconnected,
        // then the points go together with the outputs the taps listened to, then the taps, and
        // last the profile that the points were built on.
        added.disconnect();
        points.reset();
    });
    taps.clear();
    OnWorker([&] { profileFeature.reset(); });
}

// A live spectrum image over ten STEM detectors: the storage record lists them in the parent's
// order, renames the displays of the first eight "a" to "h" and leaves the last two theirs.
TEST_F(SpectrumProfileTest, TheStorageDataOfTenStemDetectorsRenamesTheFirstEightDisplays)
{
    std::vector<Types::DetectorType> detectors;
    for (const char* name : {"HAADF", "BF", "DF4", "DF4-A", "DF4-B", "DF4-C", "DF4-D", "DF-A", "DF-B", "DF-C"}) {
        // A lookup that may give null, so it is checked before the value is copied, and a wrong
        // name is reported by name.
        const auto* type = Types::DetectorType::FromName(name);
        ASSERT_NE(type, nullptr) << name;
        detectors.push_back(*type);
    }
    PipelineStandIn::SimulationSettings scan;
    scan.width = 8;
    scan.height = 8;
    // The whole height of the scan goes into one block.
    scan.linesPerBlock = 8;
    Qyr::Platform::HostSimulation::SpectrumImagingSpecimen specimen;
    specimen.matrix = {{26, 1.0}};
    std::unique_ptr<Qyr::Platform::HostSimulation::SimulatedStemAcquisition> acquisition;
    std::unique_ptr<SIFeature> parent;
    const Qyr::Imaging::Brix::KfactorDb database{Qyr::Imaging::Brix::AtomicInfo()};
    const Types::EdsElementSettings eds(database.Atomic());
    Types::PeriodicTable table;
    // Selects the element of which the specimen is made.
    table.selectedElements = {26};
    worker().Call([&] {
        acquisition = std::make_unique<Qyr::Platform::HostSimulation::SimulatedStemAcquisition>(detectors, scan, specimen);
        EdsSegmentSelection selection;
        // The segment and its name are entered separately and have to agree: "EDS1" appears both
        // as the value for segment 1 and in the set of names.
        selection.segments[Types::EdsSegmentType{1}] = "EDS1";
        selection.names.insert("EDS1");
        parent = std::make_unique<SIFeature>(
            experiment, worker(), selection, std::set<Types::DetectorType>(detectors.begin(), detectors.end()),
            Qyr::Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0}, Qyr::Imaging::size_2d<unsigned int>{8, 8}, 1.0, false, 1,
            static_cast<int>(specimen.eelsChannels), table, eds, std::map<int, QColor>{}, options, *acquisition);
    });
    // The profile reads the spectrum image that one frame fills.
    acquisition->Acquire(1);
    // Run as a job of its own before the checks, so the frame's data have been pushed through
    // before the profile is built on them.
    worker().Call([&] { experiment.Flush(false); });
    worker().Call([&] {
        const std::vector<StemInputOperation*> inputs = parent->GetStemInputOperations();
        ASSERT_EQ(inputs.size(), 10u);
        std::vector<Types::DetectorType> order;
        // The detectors went into the parent as a set, so its order need not be that of the list
        // above. The order is read from the parent's inputs, and the storage data are held to
        // that.
        for (StemInputOperation* input : inputs)
            order.push_back(*input->GetDetector());
        SpectrumProfileFeature feature(experiment, worker(), parent.get(), {0.0, 0.5}, {1.0, 0.5}, 1.0, table, eds, {},
                                       options, L"Profile 1");
        const auto data = feature.GetStorageData();
        EXPECT_EQ(data.detectors, order);
        EXPECT_EQ(data.stemInputs, inputs);
        ASSERT_EQ(data.displayGroupSettings.size(), 10u);
        const char* const ids[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
        for (std::size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(order[i].GetName());
            // Looked up by detector, the stored settings are compared with the parent's own, which
            // are fetched anew for each detector.
            const auto& stored = data.displayGroupSettings.at(order[i]).display;
            const auto own = parent->GetDisplayGroupSettings(order[i]).display;
            ASSERT_TRUE(stored.has_value());
            ASSERT_TRUE(own.has_value());
            // The letters follow the position in the parent's order: index 0 becomes "a" and index
            // 7 becomes "h". Indexes 8 and 9 have no letter and keep the id that the parent gave
            // them.
            EXPECT_EQ(stored->id, i < 8 ? std::string(ids[i]) : own->id);
            // Only the id changes: the display keeps its name.
            EXPECT_EQ(stored->label, own->label);
        }
        // The parent's own displays keep their ids.
        EXPECT_NE(parent->GetDisplayGroupSettings(order[0]).display->id, "a");
    });
    worker().Call([&] {
        // The parent was built on a reference to the acquisition, so it is disconnected and
        // destroyed first. Both go on the worker, where they were made.
        parent->Disconnect();
        parent.reset();
        acquisition.reset();
    });
}

} // namespace SpectrumProfileFeatureTests

// The spectrum-profile chain over a synthetic two-phase spectrum image: profile extraction along a
// line (and the root form), spectral filtering along the line, and the profile quantification's
// chunks, cancellation, element outputs, pattern positions and failure handling.
#include "Operations/ProfileInputOperation.h"
#include "Operations/ProfileQuantificationOperation.h"
#include "ProfileTestSupport.h"
#include "Profiles/Profiles.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumProfile.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"
#include "Operations/SpectralFilterOperation.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ProfileSpectrumOperationTests {

using namespace Qyr::Oskel::DataModel;
using ATL::CComPtr;
using Qyr::Imaging::coordinate;
using Qyr::Oskel::Types::QuantificationMode;
using Qyr::Oskel::Types::QuantificationState;
using Qyr::Oskel::Types::SpectralFilter;

// Keeps COM initialised on the test's thread for as long as the object lives. It has to be the
// first member of a fixture, so that it is destroyed after everything that uses COM.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// A source with a spectrum-image output and no behaviour of its own: a test hands it a cube and
// the output announces it to whatever is connected.
struct CubeSource : Operation {
    explicit CubeSource(Experiment& experiment) : Operation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    SpectrumImageOutput output;
};

// The tests compute with these numbers: a line across the image has 8 points, one per column, the
// phases meet between columns 3 and 4, and 512 bins of 20 eV reach up to 10240 eV, above both
// lines.
constexpr int kWidth = 8, kHeight = 4, kBins = 512;
constexpr double kDispersion = 20.0;
constexpr int kIronBin = 320;     // 6.4 keV
constexpr int kCopperBin = 402;   // 8.04 keV

CComPtr<QyrComTypesLib::ISize2DInt> Size(int width, int height)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// The energy axis set here has to agree with the one in Record, which states the same dispersion
// and zero offset in the detector's entry.
CComPtr<Chromaline::ISpectrumInfo> Info()
{
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(kDispersion);
    info->put_StopEnergy(kDispersion * kBins);
    return info;
}

// An EDS acquisition record: 20 eV per channel from 0, 200 kV, pixel size 2.5 nm.
Qyr::MetadataLib::Metadata Record()
{
    // The detector entry carries the same name as BinaryResult.Detector, and the voltage is in
    // volts.
    Qyr::MetadataLib::Metadata record;
    record.Optics.AccelerationVoltage = 200e3;
    record.BinaryResult.Detector = "EDS";
    record.BinaryResult.PixelSize = std::make_pair(2.5, 2.5);
    record.BinaryResult.PixelSizeXUnit = "nm";
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->Enabled = true;
    detector->Dispersion = kDispersion;
    detector->OffsetEnergy = 0.0;
    record.Detectors.push_back(std::move(detector));
    return record;
}

// Two phases: the left half of the image counts at the iron line, the right half at the copper
// line, `events` counts per pixel.
void FillTwoPhases(SpectrumCube& cube, int events)
{
    // The cube needs its size, bin count, encoding, energy axis and metadata before events can be
    // added.
    cube.Create(Size(kWidth, kHeight), kBins, Chromaline::SpectrumEncoding_UInt16, Info(),
                ProfileTestSupport::MetadataObject(Record()));
    // 8 · 4 pixels with 20 events each make 640 events, one row of the array per event.
    const LONG total = kWidth * kHeight * events;
    Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(total), 0}, SAFEARRAYBOUND{3, 0}});
    LONG k = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int e = 0; e < events; ++e, ++k) {
                // One event is a triple of column, row and bin. Columns 0 to 3 get the iron bin
                // and columns 4 to 7 the copper bin, in every row.
                const std::uint16_t values[3] = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                                 static_cast<std::uint16_t>(x < kWidth / 2 ? kIronBin : kCopperBin)};
                // The index pair is event first, then the position within the triple, matching the
                // order of the bounds given to the array.
                for (LONG c = 0; c < 3; ++c) {
                    LONG index[2] = {k, c};
                    ::SafeArrayPutElement(array.get(), index, const_cast<std::uint16_t*>(&values[c]));
                }
            }
    auto write = cube.GetWriteAccess();
    // The count is that of the values, three per event, and not that of the events: 1920 for 640
    // events. The write access is given up when the function returns.
    ASSERT_EQ(write.get()->AddEvents(array.get(), 3 * total), S_OK);
}

struct ProfileChain : ::testing::Test {
    ComApartment apartment;
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    std::unique_ptr<ImageQuantificationSettingsModel> settings;
    std::unique_ptr<CubeSource> source;
    std::unique_ptr<LineProfile> line;
    std::unique_ptr<ProfileInputOperation> input;
    std::unique_ptr<ProfileSpectralFilterOperation> filter;
    std::unique_ptr<ProfileQuantificationOperation> quantification;
    // Created by the experiment and not released here.
    SpectrumCube* cube = nullptr;
    // Filled by the experiment's error signal and not locked, so it may be read only when the
    // worker has nothing left to run.
    std::vector<std::string> errors;

    void SetUp() override
    {
        worker.Call([&] {
            settings = std::make_unique<ImageQuantificationSettingsModel>(
                worker, Qyr::Oskel::Types::QuantificationSettingsType::SpectrumImage);
            source = std::make_unique<CubeSource>(experiment);
            cube = experiment.CreateSpectrumCube(nullptr, false);
        });
        // The cube is filled before the output gets it, so no operation can see it half full.
        FillTwoPhases(*cube, 20);
        worker.Call([&] {
            source->output.SetSpectrumCube(cube);
            experiment.ConnectOnError([this](const std::string& message) { errors.push_back(message); });
        });
    }
    void TearDown() override
    {
        // Taken down from the end of the chain to its start, so that each operation goes before
        // the one it is connected to, and the line goes after the operations that refer to it.
        worker.Call([&] {
            quantification.reset();
            filter.reset();
            input.reset();
            line.reset();
            source.reset();
        });
        // Work that the operations still had posted runs before the settings go, as the filter and
        // the quantification were built on them.
        worker.Wait();
        worker.Call([&] { settings.reset(); });
    }
    // A line across the image at the height of row 2, from the centre of pixel 0 to that of pixel
    // 7 (or back).
    void MakeInput(bool leftToRight = true)
    {
        // The ends are the middles of the outer pixels, x = 0.0625 and 0.9375, y = 0.625. Run
        // backwards, point 0 lies in the copper half.
        const coordinate<double> left{0.5 / kWidth, 2.5 / kHeight}, right{7.5 / kWidth, 2.5 / kHeight};
        worker.Call([&] {
            // The assignment destroys the previous line, so an input or quantification built on it
            // has to be gone before this is called again. Connecting below extracts the profile at
            // once.
            line = leftToRight ? std::make_unique<LineProfile>(experiment, left, right, 1.0, L"L")
                               : std::make_unique<LineProfile>(experiment, right, left, 1.0, L"L");
            input = std::make_unique<ProfileInputOperation>(experiment, worker, *line);
            input->Connect(source->output);
        });
    }
    void SetMode(int mode)
    {
        worker.Call([&] {
            auto& options = settings->GetQuantificationOptionsModel();
            // All four modes are offered first, so that the one chosen next is among the available
            // ones.
            options.SetAvailableQuantificationModes(
                {QuantificationMode(0), QuantificationMode(1), QuantificationMode(2), QuantificationMode(3)});
            options.SetQuantificationMode(QuantificationMode(mode));
        });
    }
};

TEST_F(ProfileChain, ExtractionFollowsTheLineOncePerConnect)
{
    MakeInput();
    worker.Call([&] {
        const SpectrumProfile& profile = input->Output().GetSpectrumProfile();
        ASSERT_EQ(profile.GetSize(), 8);
        ASSERT_EQ(profile.GetBinCount(), kBins);
        for (int p = 0; p < 8; ++p) {
            // The profile lies in memory point by point, with all bins of one point together, so
            // point p begins at p · kBins.
            const float* counts = static_cast<const float*>(profile.GetData().data) + p * kBins;
            // With a width of one pixel each point takes its counts from a single pixel, hence
            // exactly the 20 events put there, and nothing of the other phase.
            EXPECT_FLOAT_EQ(counts[kIronBin], p < 4 ? 20.0f : 0.0f) << p;
            EXPECT_FLOAT_EQ(counts[kCopperBin], p < 4 ? 0.0f : 20.0f) << p;
        }
        EXPECT_FALSE(input->IsRoot());
        EXPECT_EQ(&input->Source(), &source->output);
        try {
            input->Connect(source->output);
            ADD_FAILURE() << "connected twice";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Connecting to an already connected input is not allowed.");
        }
        // A later cube change does not extract again.
        source->output.SetSpectrumCube(cube);
        EXPECT_EQ(input->Output().GetSpectrumProfile().GetSize(), 8);
        // After this the input has no source, and asking for it throws instead of returning the
        // old one.
        input->Disconnect();
        EXPECT_THROW(input->Source(), std::logic_error);
    });
}

TEST_F(ProfileChain, RootFormExposesTheGivenProfile)
{
    worker.Call([&] {
        SpectrumProfile given(experiment);
        // The arguments are bins first, then points, as the expectations at the end of this test
        // show.
        given.Resize(4, 3);
        ProfileInputOperation root(experiment, worker, given);
        EXPECT_TRUE(root.IsRoot());
        // Compared by address: the output must expose the caller's object itself and not a copy.
        // The caller therefore has to keep it alive longer than the operation, as the order of the
        // two locals does here.
        EXPECT_EQ(&root.Output().GetSpectrumProfile(), &given);
        root.Connect(source->output);   // no line: nothing is extracted
        EXPECT_EQ(given.GetSize(), 3);
        EXPECT_EQ(given.GetBinCount(), 4);
        root.Disconnect();
    });
}

TEST_F(ProfileChain, FilterExposesSourceOrLastFilteredProfile)
{
    MakeInput();
    worker.Call([&] {
        auto& options = settings->GetQuantificationOptionsModel();
        // The first argument switches the filter on or off; the last number is the size of the
        // average in points.
        options.SetupSpectralFilter(false, {SpectralFilter::Average, 1.0, 3.0});
        filter = std::make_unique<ProfileSpectralFilterOperation>(experiment, worker, *settings);
        filter->Connect(input->Output());
    });
    // Called from the test's own thread, which leaves the worker free for what a finished run has
    // to announce there.
    filter->Flush(true);
    worker.Call([&] {
        // Off: the source's own profile.
        EXPECT_EQ(&filter->Output().GetSpectrumProfile(), &input->Output().GetSpectrumProfile());
        EXPECT_THROW(filter->Connect(input->Output()), std::logic_error);
        // Several option changes in a row: the last one is what the filtered profile shows.
        auto& options = settings->GetQuantificationOptionsModel();
        options.SetupSpectralFilter(false, {SpectralFilter::Average, 1.0, 5.0});
        options.SetupSpectralFilter(false, {SpectralFilter::Average, 1.0, 3.0});
    });
    filter->Flush(true);
    worker.Call([&] {
        // Nothing is flushed between switching on and reading, so the filtered profile must
        // already have been computed while the filter was off. The values also show that size 3,
        // the later of the two settings, has won over size 5.
        settings->GetQuantificationOptionsModel().UseSpectralFilter(true);
        const SpectrumProfile& shown = filter->Output().GetSpectrumProfile();
        EXPECT_EQ(&shown, &filter->GetFilteredProfile());
        // Average of three along the line, mirrored at the ends: point 3 sees 2, 3, 4.
        const float* counts = static_cast<const float*>(shown.GetData().data);
        const float third = 20.0f / 3.0f;
        EXPECT_NEAR(counts[0 * kBins + kIronBin], 20.0f, 1e-4);
        // Point 3 averages 20, 20 and 0 to 13.33; point 4 averages 20, 0 and 0 to 6.67. At the
        // ends the mirrored neighbours belong to the same phase, so the full 20 remains.
        EXPECT_NEAR(counts[3 * kBins + kIronBin], 2 * third, 1e-4);
        EXPECT_NEAR(counts[4 * kBins + kIronBin], third, 1e-4);
        EXPECT_NEAR(counts[7 * kBins + kCopperBin], 20.0f, 1e-4);
        settings->GetQuantificationOptionsModel().UseSpectralFilter(false);
        EXPECT_EQ(&filter->Output().GetSpectrumProfile(), &input->Output().GetSpectrumProfile());
    });
}

TEST_F(ProfileChain, AFilterDisconnectedAndConnectedAgainFollowsTheOptionsOnce)
{
    MakeInput();
    worker.Call([&] {
        settings->GetQuantificationOptionsModel().SetupSpectralFilter(true, {SpectralFilter::Average, 1.0, 3.0});
        filter = std::make_unique<ProfileSpectralFilterOperation>(experiment, worker, *settings);
        filter->Connect(input->Output());
    });
    filter->Flush(true);
    worker.Call([&] {
        filter->Disconnect();
        // Unconnected, the options no longer reach the filter: switching it off must not ask for
        // the profile of a source that is gone.
        EXPECT_NO_THROW(settings->GetQuantificationOptionsModel().UseSpectralFilter(false));
        // Connecting reads the options anew: the filter was switched off while unconnected, so the
        // output must now show the source's own profile.
        filter->Connect(input->Output());
        EXPECT_EQ(&filter->Output().GetSpectrumProfile(), &input->Output().GetSpectrumProfile());
        settings->GetQuantificationOptionsModel().UseSpectralFilter(true);
        EXPECT_EQ(&filter->Output().GetSpectrumProfile(), &filter->GetFilteredProfile());
    });
    // Lets the run started by reconnecting and switching on finish, so that its announcement is
    // not counted below.
    filter->Flush(true);
    int changes = 0;
    worker.Call([&] {
        auto counted = filter->Output().ConnectSpectrumProfileChanged([&](SpectrumProfile&) { ++changes; });
        // Switching off announces the change once. If Disconnect had left its option connections
        // in place, the two sets would announce it twice.
        settings->GetQuantificationOptionsModel().UseSpectralFilter(false);
        // Cut inside the call, because the handler writes to a local of the test.
        counted.disconnect();
    });
    EXPECT_EQ(changes, 1) << "one set of option connections after reconnecting";
}

TEST_F(ProfileChain, AFinishedFilterRunIsAnnouncedOnTheExperimentsWorker)
{
    MakeInput();
    std::thread::id experimentThread;
    // The handler might be called from the filter's own thread, which is exactly what this test is
    // to find out, so the list is locked.
    std::mutex mutex;
    std::vector<std::thread::id> announced;
    fastsignals::scoped_connection listening;
    worker.Call([&] {
        experimentThread = std::this_thread::get_id();
        settings->GetQuantificationOptionsModel().SetupSpectralFilter(true, {SpectralFilter::Average, 1.0, 3.0});
        filter = std::make_unique<ProfileSpectralFilterOperation>(experiment, worker, *settings);
        filter->Connect(input->Output());
        listening = filter->Output().ConnectSpectrumProfileChanged([&](SpectrumProfile&) {
            std::lock_guard lock(mutex);
            announced.push_back(std::this_thread::get_id());
        });
        // A change after the listener is attached, so that at least one finished run is announced
        // to it.
        settings->GetQuantificationOptionsModel().SetupSpectralFilter(true, {SpectralFilter::Average, 1.0, 5.0});
    });
    filter->Flush(true);
    // The announcement is posted to the worker, so flushing the filter alone does not mean it has
    // been heard.
    worker.Wait();
    worker.Call([&] {
        listening.disconnect();
        // The size-5 average at the last iron point (3) sees points 1 to 5: three of iron.
        const float* counts = static_cast<const float*>(filter->Output().GetSpectrumProfile().GetData().data);
        EXPECT_NEAR(counts[3 * kBins + kIronBin], 20.0f * 3.0f / 5.0f, 1e-4);
    });
    std::lock_guard lock(mutex);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(announced.empty());
    for (const auto& id : announced)
        EXPECT_EQ(id, experimentThread);
}

// The positions depend only on the arguments, so no experiment is needed. Point k lies at start +
// k · (end - start)/n; each coordinate is held within 0 and 1, scaled by 65535 and truncated.
TEST(ProfilePositions, SignedStepsClampedToTheImage)
{
    struct Case {
        const char* name;
        coordinate<double> start, end;
        int n;
        std::vector<std::pair<int, int>> expected;
    };
    // Right to left the x values are 1, 0.75, 0.5 and 0.25, so 65535, 49151, 32767 and 16383. Past
    // the image they are -0.5, 0, 0.5 and 1, where the first is raised to 0. Zero points still
    // give one position, at the start.
    const Case cases[] = {
        {"left to right", {0.0, 0.5}, {1.0, 0.5}, 4, {{0, 32767}, {16383, 32767}, {32767, 32767}, {49151, 32767}}},
        {"right to left", {1.0, 0.5}, {0.0, 0.5}, 4, {{65535, 32767}, {49151, 32767}, {32767, 32767}, {16383, 32767}}},
        {"bottom to top", {0.5, 1.0}, {0.5, 0.0}, 2, {{32767, 65535}, {32767, 32767}}},
        {"past the image", {-0.5, 0.0}, {1.5, 0.0}, 4, {{0, 0}, {0, 0}, {32767, 0}, {65535, 0}}},
        {"one point", {0.25, 0.25}, {0.75, 0.75}, 0, {{16383, 16383}}},
    };
    for (const auto& c : cases) {
        const auto positions = ProfileQuantificationOperation::PointPositions(c.start, c.end, {100, 50}, c.n);
        std::vector<std::pair<int, int>> actual;
        for (const auto& p : positions)
            actual.emplace_back(p.x, p.y);
        EXPECT_EQ(actual, c.expected) << c.name;
    }
}

// Adds a log of what the quantification does, in order: the chunks it computes, and the element
// outputs that come and go. Most tests here read their result from this log.
struct Quantification : ProfileChain {
    std::mutex mutex;
    std::vector<std::string> events;

    void Note(const std::string& event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so a test can look through it while a run goes on
    // writing.
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    void MakeQuantification(std::set<int> elements)
    {
        worker.Call([&] {
            // The elements are selected before the quantification is created, so their outputs
            // exist from the beginning and are not logged as added.
            settings->GetPeriodicTableModel().SetSelectedElements(elements);
            // Only for tests on a root profile. A test that works on the cube calls MakeInput
            // first, so that extraction and quantification share one line.
            if (!line)
                line = std::make_unique<LineProfile>(experiment, coordinate<double>{0.0, 0.5}, coordinate<double>{1.0, 0.5},
                                                     1.0, L"L");
            quantification = std::make_unique<ProfileQuantificationOperation>(experiment, worker, *settings, *line);
            quantification->DisableDebugLogging();
            quantification->ConnectElementAddedChangedSignal([this](const int& z) { Note("added " + std::to_string(z)); });
            quantification->ConnectElementRemovedChangedSignal([this](const int& z) {
                // The output is still there when the signal fires.
                quantification->GetOutput(z);
                Note("removed " + std::to_string(z));
            });
        });
    }
    void Hook(std::chrono::milliseconds delay = {}, bool fail = false)
    {
        // Called for every chunk with its first and last point. The chunk is noted before the
        // failure is thrown, and the delay stretches a run so that a test can step in. Set it
        // before connecting, since connecting starts a run.
        quantification->SetChunkHook([this, delay, fail](int first, int last) {
            Note(std::to_string(first) + "-" + std::to_string(last));
            if (fail)
                throw std::runtime_error("injected failure");
            std::this_thread::sleep_for(delay);
        });
    }
    void Finish()
    {
        // The flush ends the runs, and the wait then lets what they posted to the worker arrive.
        // Calling this on the worker itself would make it wait for itself.
        quantification->Flush(true);
        worker.Wait();
    }
    // A root profile of `points` spectra with a little of both lines in each.
    SpectrumProfile& RootProfile(int points)
    {
        // Replaces the profile and its input of an earlier call, so the quantification has to be
        // disconnected from them first.
        worker.Call([&] {
            rootProfile = std::make_unique<SpectrumProfile>(experiment);
            rootProfile->Resize(kBins, points);
            rootProfile->SetMetadata(Record());
            float* data = static_cast<float*>(rootProfile->GetData().data);
            for (int p = 0; p < points; ++p) {
                data[p * kBins + kIronBin] = 50.0f;
                data[p * kBins + kCopperBin] = 30.0f;
            }
            root = std::make_unique<ProfileInputOperation>(experiment, worker, *rootProfile);
        });
        return *rootProfile;
    }
    // Declared before the input that exposes it, so that the profile is the last of the two to go.
    std::unique_ptr<SpectrumProfile> rootProfile;
    std::unique_ptr<ProfileInputOperation> root;

    void TearDown() override
    {
        // The base class removes the quantification first; only then can the input it was
        // connected to and the profile behind it be dropped.
        ProfileChain::TearDown();
        worker.Call([&] {
            root.reset();
            rootProfile.reset();
        });
    }
};

TEST_F(Quantification, ChunksByProfileLength)
{
    SetMode(1);
    MakeQuantification({26});
    Hook();
    struct Case {
        int points;
        std::vector<std::string> expected;
    };
    std::vector<std::string> long250;
    // 250 points have the last index 249 and are cut every 12 points: 0-12, 12-24 and so on up to
    // 240-249, which makes 21 chunks. Neighbours share their boundary number.
    for (int first = 0; first < 249; first += 12)
        long250.push_back(std::to_string(first) + "-" + std::to_string(std::min(first + 12, 249)));
    // A single point runs no chunk at all, and 100 points are still done in one.
    const Case cases[] = {{1, {}}, {100, {"0-99"}}, {250, long250}};
    for (const auto& c : cases) {
        RootProfile(c.points);
        worker.Call([&] {
            // Cleared before connecting, as the run starts there and would otherwise lose its
            // first entries.
            events.clear();
            quantification->Connect(root->Output());
        });
        Finish();
        EXPECT_EQ(Events(), c.expected) << c.points;
        worker.Call([&] { quantification->Disconnect(); });
    }
    EXPECT_EQ(long250.back(), "240-249");
}

TEST_F(Quantification, AFormerSourceNoLongerStartsRuns)
{
    SetMode(1);
    MakeQuantification({26});
    Hook();
    RootProfile(100);
    // Both pointers are moved out to keep the first source alive; the next RootProfile call then
    // fills the empty members with a second source.
    auto formerProfile = std::move(rootProfile);
    auto former = std::move(root);
    RootProfile(100);
    worker.Call([&] { quantification->Connect(former->Output()); });
    Finish();
    worker.Call([&] {
        // Disconnecting must also drop the listener on the former source's profile, which the rest
        // of the test checks.
        quantification->Disconnect();
        quantification->Connect(root->Output());
    });
    Finish();
    worker.Call([&] { events.clear(); });

    // A profile change of the former source starts nothing; one of the current source does.
    worker.Call([&] { former->Output().SetSpectrumProfile(*formerProfile); });
    Finish();
    EXPECT_TRUE(Events().empty());
    worker.Call([&] { root->Output().SetSpectrumProfile(*rootProfile); });
    Finish();
    EXPECT_EQ(Events(), std::vector<std::string>{"0-99"});

    // The former source is released on the worker and its input before its profile, instead of
    // when the locals leave scope on the test's thread.
    worker.Call([&] {
        quantification->Disconnect();
        former.reset();
        formerProfile.reset();
    });
}

TEST_F(Quantification, SettingsChangeCancelsAndRestartsFromTheFirstChunk)
{
    SetMode(1);
    MakeQuantification({26});
    RootProfile(250);
    // 21 chunks of at least 20 ms take over 400 ms, which leaves time to change a setting while
    // the first run is still going.
    Hook(std::chrono::milliseconds(20));
    worker.Call([&] { quantification->Connect(root->Output()); });
    // Two chunks in the log prove that the run is under way and has not just been queued. They
    // also make the search from the second entry below valid.
    ASSERT_TRUE(ProfileTestSupport::WaitFor([&] { return Events().size() >= 2; }));
    worker.Call([&] { settings->GetQuantificationOptionsModel().SetIonizationCrossSectionModel(Qyr::Imaging::Brix::EDX_IonizationCrossSectionMethods::Lotz); });
    Finish();
    const auto seen = Events();
    // The search skips the first entry, which is the first run's own 0-12, and finds the start of
    // the second run.
    const auto restart = std::find(seen.begin() + 1, seen.end(), "0-12");
    ASSERT_NE(restart, seen.end());
    // A complete first run would put 21 entries ahead of the restart.
    EXPECT_LT(restart - seen.begin(), 21);   // the first run did not finish
    EXPECT_EQ(seen.end() - restart, 21);     // the second ran every chunk
    EXPECT_EQ(settings->GetQuantificationState(), QuantificationState::Idle);
}

TEST_F(Quantification, ElementOutputsComeAndGoAroundTheRecomputation)
{
    SetMode(1);
    MakeQuantification({26});
    RootProfile(20);
    Hook();
    worker.Call([&] { quantification->Connect(root->Output()); });
    Finish();
    worker.Call([&] {
        events.clear();
        settings->GetPeriodicTableModel().SetElementSelected(29, true);
    });
    Finish();
    auto seen = Events();
    ASSERT_GE(seen.size(), 2u);
    // The output is added before the recomputation starts, so it exists when the new result comes.
    // Twenty points fit in a single chunk, 0-19.
    EXPECT_EQ(seen[0], "added 29");
    EXPECT_EQ(seen[1], "0-19");
    worker.Call([&] {
        quantification->GetOutput(29);
        events.clear();
        settings->GetPeriodicTableModel().SetElementSelected(29, false);
        // Read within the same call as the deselection, so the removal must be signalled at once
        // and not by work posted for later.
        EXPECT_EQ(Events().front(), "removed 29");
        try {
            quantification->GetOutput(29);
            ADD_FAILURE() << "output kept";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid map<K, T> key");
        }
    });
    // Deselecting also starts a run; it is finished before the fixture is taken down.
    Finish();
}

TEST_F(Quantification, FastMappingProfileStepsWhereThePhasesMeet)
{
    SetMode(0);
    // Has to come before MakeQuantification, which would otherwise create a line of its own.
    MakeInput();
    MakeQuantification({26, 29});
    std::unique_ptr<ProfileTestSupport::Reader> iron, copper;
    worker.Call([&] {
        // The readers are attached before the connection starts the run, so the first result
        // cannot be missed.
        iron = std::make_unique<ProfileTestSupport::Reader>(quantification->GetOutput(26));
        copper = std::make_unique<ProfileTestSupport::Reader>(quantification->GetOutput(29));
        quantification->Connect(input->Output());
    });
    Finish();
    ASSERT_TRUE(iron->WaitReceived(1));
    ASSERT_TRUE(copper->WaitReceived(1));
    const auto fe = iron->Profile(), cu = copper->Profile();
    ASSERT_EQ(fe.size(), 8u);
    ASSERT_EQ(cu.size(), 8u);
    for (int p = 0; p < 8; ++p) {
        // In the iron half the value must be clearly above zero. For the other points the bound of
        // -1 only rules out negative results; the next check demands that they are not above zero.
        EXPECT_GT(fe[p], p < 4 ? 10.0f : -1.0f) << p;
        EXPECT_EQ(fe[p] > 0.0f, p < 4) << p;
        EXPECT_EQ(cu[p] > 0.0f, p >= 4) << p;
    }
    EXPECT_EQ(settings->GetQuantificationState(), QuantificationState::Idle);
    // The readers go before the quantification whose outputs they listen to, and on the worker
    // like the other objects.
    worker.Call([&] {
        iron.reset();
        copper.reset();
    });
}

TEST_F(Quantification, PatternPositionsRunFromStartTowardsEnd)
{
    for (bool leftToRight : {true, false}) {
        SCOPED_TRACE(leftToRight ? "left to right" : "right to left");
        SetMode(0);
        MakeInput(leftToRight);
        MakeQuantification({26});
        std::unique_ptr<ProfileTestSupport::Reader> reader;
        worker.Call([&] {
            reader = std::make_unique<ProfileTestSupport::Reader>(quantification->GetOutput(26));
            quantification->Connect(input->Output());
        });
        Finish();
        ASSERT_TRUE(reader->WaitReceived(1));
        // Lets the reader's filter finish with the image, so that the pattern fetched next belongs
        // to it.
        reader->filter->Flush();
        CComPtr<IUnknown> pattern;
        reader->filter->get_Pattern(&pattern);
        // The query leaves the pointer empty when the pattern is of another kind, which the ASSERT
        // below catches before it is used.
        ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(pattern);
        ASSERT_TRUE(buffer);
        const auto positions = ProfileTestSupport::Positions(buffer);
        ASSERT_EQ(positions.size(), 8u);
        for (std::size_t k = 1; k < positions.size(); ++k) {
            if (leftToRight)
                EXPECT_GT(positions[k].x, positions[k - 1].x) << k;
            else
                EXPECT_LT(positions[k].x, positions[k - 1].x) << k;
            EXPECT_EQ(positions[k].y, positions[0].y);
        }
        // The first point is the start of the line: 0.0625 · 65535 is 4095.9 and gives 4095, while
        // 0.9375 · 65535 is 61439.1 and gives 61439.
        EXPECT_EQ(positions[0].x, leftToRight ? 4095 : 61439);
        const auto values = reader->Profile();
        ASSERT_EQ(values.size(), 8u);
        // The values follow the profile's points, whatever the direction.
        EXPECT_EQ(values.front() > 0.0f, leftToRight);
        EXPECT_EQ(values.back() > 0.0f, !leftToRight);
        // The next direction needs a new line, so everything built on the old one is released
        // first, from the reader back to the line.
        worker.Call([&] {
            reader.reset();
            quantification.reset();
            input.reset();
            line.reset();
        });
    }
}

TEST_F(Quantification, FailureLeavesTheStateIdleAndIsReported)
{
    SetMode(1);
    MakeQuantification({26});
    RootProfile(20);
    // No delay, and a hook that throws in the first chunk.
    Hook({}, true);
    worker.Call([&] { quantification->Connect(root->Output()); });
    Finish();
    // The state has to return to idle when a run ends by an exception as well, or the settings
    // would go on showing a run that no longer exists.
    EXPECT_EQ(settings->GetQuantificationState(), QuantificationState::Idle);
    worker.Wait();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "injected failure"), errors.end());
}

TEST_F(Quantification, MultiPolynomialWithoutWindowsGivesNoWindows)
{
    // No source is connected: the quantifier's settings are derived from the options alone.
    MakeQuantification({26});
    worker.Call([&] {
        auto& options = settings->GetQuantificationOptionsModel();
        options.SetSuggestedBackgroundWindows({{1000.0, 1200.0}, {3000.0, 3300.0}});
        options.SetUserBackgroundWindows({{1000.0, 1200.0}});
        options.SetBgMethodModeled(false);
        options.SetBgMethodMultiPolynomial(3);
        // The two conditions that give the test its meaning: windows are there, but their use is
        // off. Without them an empty list at the end would prove nothing.
        ASSERT_FALSE(options.BgMethodModeledUseWindows());
        ASSERT_FALSE(options.GetBackgroundWindows().empty());
        const auto& quantifier = quantification->GetSettings();
        EXPECT_EQ(quantifier.backgroundMethod, Qyr::Imaging::Brix::BackgroundMethod::MultiPolynomial);
        EXPECT_EQ(quantifier.multiPolyOrder, 3);
        // The windows are left out because their use is off, even though the method itself and its
        // order of 3 have been passed on.
        EXPECT_TRUE(quantifier.backgroundWindows.empty());
    });
}

} // namespace ProfileSpectrumOperationTests

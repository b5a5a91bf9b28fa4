// Image-series displays and the series synchroniser.

#include "TestExperiment.h"
#include "camexport/CamExportSupport.h"

#include "Displays/ImageSeriesDisplay.h"
#include "Displays/SeriesSynchronizer.h"
#include "Features/ExportVideoFeature.h"
#include "Features/DcfiFeature.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Image/Image.h"
#include "Operations/Operation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"

#include "Metadata/Metadata.h"
#include "filters/ImageData.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QObject>

#include <objbase.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <future>
#include <thread>
#include <vector>

namespace SeriesDisplayTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Step = Types::ProcessingStep;

// Runs the event loop five times because a handler may post further events, and one pass could
// leave those waiting. The fixed count means that it cannot hang; whatever is posted after the
// last pass waits for the next call.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A series of a fixed number of frames (nothing is stored).
class FrameCounter : public Filters::IImageData
{
public:
    explicit FrameCounter(unsigned int frames) : m_frames(frames) {}
    Qyr::Imaging::size_2d<int> GetImageSize() const override { return {4, 4}; }
    unsigned int GetFrameCount() const override { return m_frames; }
    std::chrono::milliseconds GetFrameTimestamp(unsigned int frame) const override
    {
        // One millisecond per frame, so frame 3 is stamped 3 ms.
        return std::chrono::milliseconds(frame);
    }
    unsigned int GetFrameNumberFromTimestamp(std::chrono::milliseconds) const override { return 0; }
    bool SupportsFrameLookupByTimestamp() const override { return false; }
    Qyr::MetadataLib::Metadata GetMetadata(unsigned int) const override { return {}; }
    // The frame itself is dropped and just the count grows. The post-increment returns the index
    // of the new frame: with 10 frames it returns 10 and the count becomes 11.
    unsigned int AppendFrame(const Filters::ImageFrame&) override { return m_frames++; }
    // An empty frame: displays built on this source suit tests of indices and counts, not of
    // pixels.
    Filters::ImageFrame GetFrame(unsigned int) const override { return {}; }
    void ReplaceFrame(unsigned int, const Filters::ImageFrame&) override {}

private:
    unsigned int m_frames;
};

// Records each call as text, arguments included, so that one comparison with a vector checks the
// calls, their values and their order.
class SeriesView : public QObject, public View::IImageSeries
{
public:
    void ExportVideoFinished() override { calls.push_back("ExportVideoFinished"); }
    void SetSeriesIndex(std::int32_t index) override { calls.push_back("SetSeriesIndex " + std::to_string(index)); }
    void SetRollingBuffer(std::int32_t length) override { calls.push_back("SetRollingBuffer " + std::to_string(length)); }
    void AcquisitionCompleted() override { calls.push_back("AcquisitionCompleted"); }
    void SetFrameCount(std::int32_t count) override { calls.push_back("SetFrameCount " + std::to_string(count)); }
    void SetTrackingLastFrame() override { calls.push_back("SetTrackingLastFrame"); }
    void ShowSynchronizeButton(bool show) override { calls.push_back(show ? "Show true" : "Show false"); }
    void CheckSynchronizeButton(bool checked) override { calls.push_back(checked ? "Check true" : "Check false"); }
    std::vector<std::string> calls;
};

// Base for tests with real displays. Tests get displays from MakeLive, act on them, and read what
// reached the view through Calls.
struct SeriesFixture : ::testing::Test
{
    // S_OK (0) and S_FALSE (1, already initialised on this thread) both pass, and both have to be
    // balanced by the CoUninitialize in TearDown. Failure codes are negative.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        // The displays go while COM is still initialised and while the view and the experiment,
        // both members of the fixture, still exist.
        displays.clear();
        CoUninitialize();
    }

    // Builds a display over a series that reports the given number of frames. The reference stays
    // valid when a further display is made, since the vector moves its pointers and not the
    // displays; it ends when the display is removed from the vector.
    ImageSeriesDisplay& MakeLive(unsigned int frames)
    {
        counters.push_back(std::make_unique<FrameCounter>(frames));
        Image* image = experiment.CreateImageSeries({counters.back().get()});
        displays.push_back(std::make_unique<ImageSeriesDisplay>(
            experiment, experiment.GetBackgroundWorker(), "series", L"Series", image, 0, 0, true, false,
            Types::ScaleBarVisibility::Visible, Types::ScaleBarAlignment::Default, Types::DataBarVisibility::Hidden,
            std::set<Types::DisplayCapability>{}, DisplayView{{0.0, 0.0, 1.0}}, std::vector<Types::Annotation>{}));
        return *displays.back();
    }
    // The view calls made since the view was attached (or since the last call of this).
    std::vector<std::string> Calls(ImageSeriesDisplay& display)
    {
        // The view is attached once, to the display of the first call. A later call with another
        // display would still return the calls of the first one, so a test passes the same display
        // throughout.
        if (!attached) {
            display.ImageSeriesDisplayPresenter()->GetViewSource().AttachView(view);
            attached = &display;
        }
        // Calls to the view may still be queued as events; without this they would turn up in the
        // result of a later call.
        Pump();
        auto calls = std::move(view.calls);
        // A moved-from vector has an unspecified content, so it is emptied explicitly before the
        // next recording.
        view.calls.clear();
        return calls;
    }
    // A barrier: it relies on Call waiting for its empty task and on the worker taking tasks in
    // order, so that tasks posted earlier are done on return. It must not be used between Hold and
    // Release, where it would wait for a task that cannot start.
    void Settle() { experiment.GetBackgroundWorker().Call([] {}); }

    Testing::TestExperiment experiment;
    std::vector<std::unique_ptr<FrameCounter>> counters;
    std::vector<std::unique_ptr<ImageSeriesDisplay>> displays;
    SeriesView view;
    ImageSeriesDisplay* attached = nullptr;
};

TEST_F(SeriesFixture, ViewChoicesFireSignalsAndProgrammaticChangesDoNot)
{
    ImageSeriesDisplay& display = MakeLive(10);
    // Attaches the view and discards what attaching itself caused, so that the comparisons below
    // see just the calls made by the test.
    Calls(display);
    std::vector<std::string> fired;
    auto c1 = display.ConnectFrameSelected([&](long index) { fired.push_back("frame " + std::to_string(index)); });
    auto c2 = display.ConnectTrackLastFrameSelected([&] { fired.push_back("track"); });
    auto c3 = display.ConnectSynchronizationEnabled([&](bool on) { fired.push_back(on ? "sync on" : "sync off"); });
    // The same display seen through the interface on which a view makes its requests. Choices made
    // through it fire the signals; the setters called on the display further down change the same
    // state silently.
    Model::IImageSeries& commands = display;

    commands.FrameSelected(3);
    EXPECT_EQ(display.GetSeriesIndex(), 3);
    EXPECT_FALSE(display.GetTrackingLastFrame());
    commands.LastFrameTrackingRequested();
    // The last of 10 frames has index 9.
    EXPECT_EQ(display.GetSeriesIndex(), 9);
    EXPECT_TRUE(display.GetTrackingLastFrame());
    commands.SynchronizationEnabled(false);
    EXPECT_EQ(fired, (std::vector<std::string>{"frame 3", "track", "sync off"}));
    // The view made these choices itself, so they are not sent back to it.
    EXPECT_TRUE(Calls(display).empty());

    fired.clear();
    display.SetSeriesIndex(3);
    EXPECT_FALSE(display.GetTrackingLastFrame());
    display.SetTrackingLastFrame();
    EXPECT_EQ(display.GetSeriesIndex(), 9);
    display.SetSeriesIndex(2);
    display.SetSeriesIndexToLastFrame();   // leaves the tracking flag as it is
    EXPECT_FALSE(display.GetTrackingLastFrame());
    // A larger count does not move the selection: frame 9 stays selected, as the settings show at
    // the end, although the last index would now be 11.
    display.SetFrameCount(12);
    display.SetRollingBuffer(5);
    display.ShowSynchronizeButton(true);
    display.CheckSynchronizeButton(false);
    display.AcquisitionCompleted();
    EXPECT_TRUE(fired.empty());
    // Nine setters give nine view calls in the same order. Moving to the last frame without
    // tracking arrives as a plain "SetSeriesIndex 9", not as "SetTrackingLastFrame".
    EXPECT_EQ(Calls(display), (std::vector<std::string>{"SetSeriesIndex 3", "SetTrackingLastFrame", "SetSeriesIndex 2",
                                                        "SetSeriesIndex 9", "SetFrameCount 12", "SetRollingBuffer 5",
                                                        "Show true", "Check false", "AcquisitionCompleted"}));
    // A saved document restores the selected frame.
    EXPECT_EQ(display.GetImageDisplaySettings().frame, 9);
}

TEST_F(SeriesFixture, AnEmptySeriesTracksFrameMinusOne)
{
    ImageSeriesDisplay& display = MakeLive(0);
    Model::IImageSeries& commands = display;
    commands.LastFrameTrackingRequested();
    // The last index is the count minus one, here 0 - 1. The count is unsigned, so the result has
    // to be signed and must not wrap to a huge index.
    EXPECT_EQ(display.GetSeriesIndex(), -1);
}

TEST_F(SeriesFixture, FrameCountFromProgress)
{
    ImageSeriesDisplay& display = MakeLive(1);
    // Attaches the view ahead of the loop, so that the first case is not mixed with the calls
    // caused by attaching.
    Calls(display);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::map<Step, double> progress;
        std::vector<std::string> calls;
    };
    // FrameIntegration takes precedence over FrameCount, so 12 is shown and not 7. Fractions are
    // cut off, not rounded: 7.9 gives 7. 1e12 does not fit into the view's 32-bit count and is
    // limited to 2147483647; NaN has no count at all and sends nothing.
    const Case cases[] = {
        {"integration wins", {{Step::FrameCount, 7.9}, {Step::FrameIntegration, 12.0}}, {"SetFrameCount 12"}},
        {"frame count truncated", {{Step::FrameCount, 7.9}}, {"SetFrameCount 7"}},
        {"neither", {{Step::Quantifying, 0.5}}, {}},
        {"NaN", {{Step::FrameCount, nan}}, {}},
        {"huge", {{Step::FrameCount, 1e12}}, {"SetFrameCount 2147483647"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display.UpdateProgress(c.progress);
        // Reading the calls also empties the record, so each case is compared with its own calls
        // although the cases share one display.
        EXPECT_EQ(Calls(display), c.calls);
    }
}

// The extension decides the kind, with exact case: ".mrc" gives 6, ".mpg" gives 7 and the other
// paths tried give 0.
TEST(ExportFileKinds, FromTheExactExtension)
{
    struct Case
    {
        const wchar_t* path;
        int kind;
    };
    // Only what follows the last dot counts: "a.b.mpg" is 7, while "run.mrc.txt" is 0. A name
    // whose only dot is its first character, such as ".mrc", has no extension, and neither has
    // "..".
    const Case cases[] = {{L"/data/run.mrc", 6},   {L"/data/run.mpg", 7},   {L"/data/run.MRC", 0},
                          {L"/data/run.Mpg", 0},   {L"/data/run", 0},       {L"/data/.mrc", 0},
                          {L"/data/a.b.mpg", 7},   {L"/data/run.mrc.txt", 0}, {L"/data/..", 0},
                          {L"/data/run.tif", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ExportFileKind(c.path), c.kind) << std::string(c.path, c.path + std::wcslen(c.path));
}

// A feature that gives the series of one display: the export plays it.
class SeriesOwner : public Feature
{
public:
    SeriesOwner(Experiment& experiment, const ImageSeriesDisplay& display, Image* image)
        : Feature(experiment, experiment.GetBackgroundWorker()), m_display(display)
    {
        // The network creates the operation and hands back a plain pointer; this class keeps it
        // for the two getters and does not delete it.
        m_root = experiment.GetOperationNetwork().CreateOperation<CamExportSupport::SeriesRoot>(image);
    }
    IImageOutput* GetImageOutput(const Display& d) const override
    {
        // Matches by identity: both sides are Display pointers, so the addresses of the same base
        // part are compared. Any other display gets null, which means that this feature does not
        // feed it.
        return &d == static_cast<const Display*>(&m_display) ? &m_root->plain : nullptr;
    }
    IImageSeriesOutput* GetImageSeriesOutput(const Display& d) const override
    {
        return &d == static_cast<const Display*>(&m_display) ? &m_root->series : nullptr;
    }

private:
    const ImageSeriesDisplay& m_display;
    CamExportSupport::SeriesRoot* m_root = nullptr;
};

// Adds what an export needs beyond a bare display: frames with content, a feature that supplies
// the series, and a way to stop the worker so that a running export can be examined.
struct ExportFixture : SeriesFixture
{
    // A display of `frames` stored frames whose feature gives its series.
    ImageSeriesDisplay& MakeStored(unsigned int frames)
    {
        // Frame i is filled with the value i and stamped i + 1 ms: four frames hold 0 to 3 at 1 to
        // 4 ms, so the time stamps rise strictly.
        for (unsigned int i = 0; i < frames; ++i)
            stored.Append(CamExportSupport::FloatImage(4, 4, [i](LONG, LONG) { return double(i); }), nullptr,
                          std::chrono::milliseconds(i + 1));
        Image* image = experiment.CreateImageSeries({&stored});
        displays.push_back(std::make_unique<ImageSeriesDisplay>(
            experiment, experiment.GetBackgroundWorker(), "series", L"Series", image, 0, 0, true, false,
            Types::ScaleBarVisibility::Visible, Types::ScaleBarAlignment::Default, Types::DataBarVisibility::Hidden,
            std::set<Types::DisplayCapability>{}, DisplayView{{0.0, 0.0, 1.0}}, std::vector<Types::Annotation>{}));
        // The display has to exist first, because the feature keeps a reference to it and
        // recognises it by its address.
        auto owner = std::make_unique<SeriesOwner>(experiment, *displays.back(), image);
        // The plain pointer is taken before the move below empties the local one. The local
        // variable hides the member of the same name, hence "this->".
        this->owner = owner.get();
        experiment.GetFeatureNetwork().AddFeature(std::move(owner));
        return *displays.back();
    }
    // Holds the worker (where the play's end arrives) until Release.
    void Hold()
    {
        // The task holds its own copy of the shared future, which keeps the shared state alive
        // after Release has replaced the promise.
        auto blocked = release.get_future().share();
        // From here on, tasks posted later wait behind this one. Each Hold needs its Release
        // before Settle or the end of the test, or the worker stays blocked.
        experiment.GetBackgroundWorker().Post([blocked] { blocked.wait(); });
    }
    void Release()
    {
        release.set_value();
        // A promise can hand out its future and take its value just once, so a new one is needed
        // for the next Hold.
        release = std::promise<void>();
    }
    std::size_t ExportFeatures() { return experiment.GetFeatureNetwork().GetFeaturesOfType<ExportVideoFeature>().size(); }

    // Frames behind the image: they outlive the experiment.
    Filters::MemoryImageData stored;
    SeriesOwner* owner = nullptr;
    std::promise<void> release;
};

TEST_F(ExportFixture, ExportLifecycle)
{
    ImageSeriesDisplay& display = MakeStored(4);
    Calls(display);
    Model::IImageSeries& commands = display;

    commands.AbortExportVideo();   // nothing runs: nothing happens
    EXPECT_EQ(ExportFeatures(), 0u);

    // The worker is held: the play's end cannot take the feature away while it is looked at.
    Hold();
    commands.ExportVideo(L"/out/run.mrc", {64, 32}, 25, 0.5, 1.5, 2.5);
    ASSERT_NE(display.GetExportFeature(), nullptr);
    // This reference is good only while the worker is held; after Release the feature may be
    // removed at any time.
    ExportVideoFeature& feature = *display.GetExportFeature();
    EXPECT_TRUE(feature.IsExporting());
    // The frame count is not an argument of the request; it comes from the series, which has the
    // four frames stored above.
    EXPECT_EQ(feature.GetExportSettings().frameCount, 4u);
    EXPECT_EQ(feature.GetExportSettings().fileKind, 6);
    EXPECT_EQ(feature.GetExportSettings().option, 25);
    EXPECT_EQ(feature.GetExportSettings().size.width, 64);
    EXPECT_EQ(feature.GetExportSettings().third, 2.5);
    EXPECT_EQ(&feature.GetDisplay(), static_cast<ImageDisplay*>(&display));
    // The export hangs below the feature that feeds the display, which is why the fixture has to
    // add one.
    EXPECT_EQ(feature.GetParentFeature(), owner);
    // A second request while one runs creates nothing.
    commands.ExportVideo(L"/out/other.mpg", {8, 8}, 1, 0, 0, 0);
    // The address is compared as well as the count, so replacing the running export by a new one
    // would also be noticed.
    EXPECT_EQ(ExportFeatures(), 1u);
    EXPECT_EQ(display.GetExportFeature(), &feature);
    Release();

    // The end of the play: the view hears of it; the feature goes in a later task on the worker.
    std::vector<std::string> calls;
    // Waits for the play, which ends at its own pace: up to 500 rounds of 10 ms, about 5 seconds,
    // leaving at the first view call. Calls runs the event loop, without which the notice would
    // never be delivered to this thread.
    for (int i = 0; i < 500 && calls.empty(); ++i) {
        calls = Calls(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"ExportVideoFinished"}));
    // The notice may come before the feature is removed, so the test has to let the worker finish
    // before it counts.
    Settle();
    EXPECT_EQ(ExportFeatures(), 0u);
    EXPECT_EQ(display.GetExportFeature(), nullptr);

    // Abort removes the running export at once.
    Hold();
    commands.ExportVideo(L"/out/run.mpg", {64, 32}, 25, 0, 0, 0);
    ASSERT_NE(display.GetExportFeature(), nullptr);
    EXPECT_EQ(display.GetExportFeature()->GetExportSettings().fileKind, 7);
    // The worker is still held here, so the checks that follow show that the removal does not
    // depend on it.
    commands.AbortExportVideo();
    EXPECT_EQ(display.GetExportFeature(), nullptr);
    EXPECT_EQ(ExportFeatures(), 0u);
    // Release comes before Settle, which would otherwise wait for ever behind the held task.
    // Settling then lets any late end of the play run with its feature already gone.
    Release();
    Settle();
}

TEST_F(ExportFixture, AnExportOutlivedByNoDisplay)
{
    ImageSeriesDisplay& display = MakeStored(2);
    Model::IImageSeries& commands = display;
    // The play's end is pending on the worker, held until the display is gone.
    Hold();
    commands.ExportVideo(L"/out/run.mrc", {8, 8}, 0, 0, 0, 0);
    ASSERT_NE(display.GetExportFeature(), nullptr);
    displays.clear();   // removes the export itself
    // Checked before Release, so it is the display's destruction that removed the feature and not
    // the end of the play. The references taken above are dead from here on.
    EXPECT_EQ(ExportFeatures(), 0u);
    Release();
    Settle();
    // The pending end of the play has now run without its display, and has brought no feature
    // back.
    EXPECT_EQ(ExportFeatures(), 0u);
}

TEST_F(SeriesFixture, DriftCorrectedIntegrationNeedsTheSeriesOfTheDisplaysFeature)
{
    // A display that no feature feeds has no series to integrate: the request is refused and no
    // feature is left behind.
    ImageSeriesDisplay& display = MakeLive(3);
    Model::IImageSeries& commands = display;
    EXPECT_THROW(commands.CreateDcfi(CorrelationFunction{1}, 0.5), std::invalid_argument);
    EXPECT_TRUE(experiment.GetFeatureNetwork().GetFeaturesOfType<DcfiFeature>().empty());
}

// ---- the synchroniser ----------------------------------------------------------------------------

using Log = std::vector<std::string>;

// Writes SelectFrame and TrackLastFrame to the log under its name; calls to the other members
// leave no trace there. The log is held by reference and shared with the fake displays, which
// gives one order across displays and operations.
class FakeOperation : public ISeriesSelectOperation
{
public:
    FakeOperation(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}
    void SelectFrameAsync(unsigned int) override {}
    void SelectFrame(unsigned int index) override { m_log.push_back(m_name + ".SelectFrame " + std::to_string(index)); }
    void SelectNearestFrame(unsigned int) override {}
    long SelectFrameByTimestamp(std::chrono::milliseconds) override { return 0; }
    void TrackLastFrame() override { m_log.push_back(m_name + ".TrackLastFrame"); }
    void SelectLastFrame() override {}
    void Play() override {}
    void StopPlayback() override {}
    void Stop() override {}
    fastsignals::connection ConnectPlayFinished(fastsignals::function<void()>) override { return {}; }
    fastsignals::connection ConnectPlayProgressChanged(fastsignals::function<void(const double&)>) override
    {
        return {};
    }

private:
    std::string m_name;
    Log& m_log;
};

// A display reduced to its state and signals. The setters log and fire nothing, as a programmatic
// change should; UserSelects and UserTracks fire and log nothing. An entry in the log therefore
// comes from the synchroniser and not from the test's own action.
class FakeDisplay : public IImageSeriesDisplay
{
public:
    FakeDisplay(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}
    // Fired from the destructor's body, while the members, the signals among them, still exist; a
    // slot can still use the display's address to find its entry.
    ~FakeDisplay() override { destroyed(); }
    long GetSeriesIndex() const override { return index; }
    void SetSeriesIndex(long i) override
    {
        index = i;
        // Choosing a certain frame ends tracking, as in the real display.
        tracking = false;
        m_log.push_back(m_name + ".SetSeriesIndex " + std::to_string(i));
    }
    void SetSeriesIndexToLastFrame() override {}
    void SetFrameCount(long) override {}
    bool GetTrackingLastFrame() const override { return tracking; }
    void SetTrackingLastFrame() override
    {
        tracking = true;
        m_log.push_back(m_name + ".SetTrackingLastFrame");
    }
    // Button states are kept as flags and not logged, so the log comparisons cover just
    // selections.
    void ShowSynchronizeButton(bool show) override { shown = show; }
    void CheckSynchronizeButton(bool check) override { checked = check; }
    fastsignals::advanced_connection ConnectTrackLastFrameSelected(fastsignals::function<void()> slot) override
    {
        return trackSelected.connect_advanced(std::move(slot));
    }
    fastsignals::advanced_connection ConnectFrameSelected(fastsignals::function<void(long)> slot) override
    {
        return frameSelected.connect_advanced(std::move(slot));
    }
    fastsignals::advanced_connection ConnectSynchronizationEnabled(fastsignals::function<void(bool)> slot) override
    {
        return synchronizationEnabled.connect_advanced(std::move(slot));
    }
    fastsignals::advanced_connection ConnectDestroyed(fastsignals::function<void()> slot) override
    {
        return destroyed.connect_advanced(std::move(slot));
    }

    // What a view does: store, then fire.
    void UserSelects(long i)
    {
        // The state is set before the signal, so a slot that reads the display back finds the new
        // index and not the old one.
        index = i;
        tracking = false;
        frameSelected(i);
    }
    void UserTracks()
    {
        tracking = true;
        trackSelected();
    }

    long index = 0;
    bool tracking = true;
    bool shown = false;
    bool checked = false;
    fastsignals::signal<void()> trackSelected;
    fastsignals::signal<void(long)> frameSelected;
    fastsignals::signal<void(bool)> synchronizationEnabled;
    fastsignals::signal<void()> destroyed;

private:
    std::string m_name;
    Log& m_log;
};

// The order of the members matters. The log comes first because the fakes refer to it; the
// synchroniser comes last and is therefore destroyed first, while the displays and operations it
// was given still exist.
struct Synchroniser : ::testing::Test
{
    Log log;
    FakeOperation opA{"A", log}, opB{"B", log}, opC{"C", log};
    std::unique_ptr<FakeDisplay> a = std::make_unique<FakeDisplay>("a", log);
    std::unique_ptr<FakeDisplay> b = std::make_unique<FakeDisplay>("b", log);
    std::unique_ptr<FakeDisplay> c = std::make_unique<FakeDisplay>("c", log);
    SeriesSynchronizer synchronizer;

    void AddThree()
    {
        synchronizer.AddSeries(&opA, a.get(), nullptr);
        synchronizer.AddSeries(&opB, b.get(), nullptr);
        synchronizer.AddSeries(&opC, c.get(), nullptr);
        // Linking may itself write to the log; clearing it leaves the tests with the entries of
        // their own actions.
        log.clear();
    }
};

TEST_F(Synchroniser, TheSecondSeriesLinksThemAll)
{
    synchronizer.AddSeries(&opA, a.get(), nullptr);
    EXPECT_FALSE(synchronizer.IsLinked());
    // With a single series there is nothing to synchronise, so the button stays hidden; the second
    // registration also reaches back to the first display.
    EXPECT_FALSE(a->shown);
    EXPECT_FALSE(a->checked);
    synchronizer.AddSeries(&opB, b.get(), nullptr);
    EXPECT_TRUE(synchronizer.IsLinked());
    EXPECT_TRUE(a->shown && a->checked && b->shown && b->checked);
    // Registering again links again, even after the user switched it off.
    b->synchronizationEnabled(false);
    EXPECT_FALSE(synchronizer.IsLinked());
    EXPECT_FALSE(a->checked);
    synchronizer.AddSeries(&opC, c.get(), nullptr);
    EXPECT_TRUE(synchronizer.IsLinked());
    EXPECT_TRUE(a->checked && b->checked && c->checked);
}

TEST_F(Synchroniser, LinkedAndUnlinkedSelections)
{
    AddThree();
    a->UserSelects(4);
    // The display that was used is left out, since it already shows frame 4. The other displays
    // follow first, then the operations run in the order of registration, that of the used display
    // included.
    EXPECT_EQ(log, (Log{"b.SetSeriesIndex 4", "c.SetSeriesIndex 4", "A.SelectFrame 4", "B.SelectFrame 4",
                        "C.SelectFrame 4"}));
    log.clear();
    a->UserTracks();
    EXPECT_EQ(log, (Log{"b.SetTrackingLastFrame", "c.SetTrackingLastFrame", "A.TrackLastFrame", "B.TrackLastFrame",
                        "C.TrackLastFrame"}));

    // Switched off in b: a and c are unchecked and nothing moves.
    log.clear();
    b->synchronizationEnabled(false);
    EXPECT_FALSE(a->checked);
    EXPECT_FALSE(c->checked);
    EXPECT_TRUE(log.empty());
    a->UserSelects(4);
    // Unlinked, a choice still reaches the display's own operation, but neither the other displays
    // nor their operations.
    EXPECT_EQ(log, (Log{"A.SelectFrame 4"}));
    log.clear();
    c->UserTracks();
    EXPECT_EQ(log, (Log{"C.TrackLastFrame"}));

    // Switched on in b at frame 2: the others follow b; tracking in b: all track.
    log.clear();
    // Sets the fields directly: the setters would write to the log, and the signals would start a
    // selection. The synchroniser reads this state when it is switched on.
    b->index = 2;
    b->tracking = false;
    b->synchronizationEnabled(true);
    EXPECT_EQ(log, (Log{"a.SetSeriesIndex 2", "c.SetSeriesIndex 2", "A.SelectFrame 2", "B.SelectFrame 2",
                        "C.SelectFrame 2"}));
    log.clear();
    // The index is still 2, yet the others are told to track: tracking takes precedence over the
    // index when linking.
    b->tracking = true;
    b->synchronizationEnabled(true);
    EXPECT_EQ(log, (Log{"a.SetTrackingLastFrame", "c.SetTrackingLastFrame", "A.TrackLastFrame", "B.TrackLastFrame",
                        "C.TrackLastFrame"}));
}

TEST_F(Synchroniser, ANullOperationIsSkippedAndANegativeIndexSelectsNothing)
{
    synchronizer.AddSeries(&opA, a.get(), nullptr);
    // A series may have a display but no operation. It still takes part in the linking: its
    // choices move the other displays and their operations.
    synchronizer.AddSeries(nullptr, b.get(), nullptr);
    log.clear();
    b->UserSelects(1);
    EXPECT_EQ(log, (Log{"a.SetSeriesIndex 1", "A.SelectFrame 1"}));
    log.clear();
    b->UserTracks();
    EXPECT_EQ(log, (Log{"a.SetTrackingLastFrame", "A.TrackLastFrame"}));
    log.clear();
    a->UserSelects(-1);   // an empty series' "last frame"
    // The index is passed on to the other display, but not to the operations: SelectFrame takes an
    // unsigned index, in which -1 would become 4294967295.
    EXPECT_EQ(log, (Log{"b.SetSeriesIndex -1"}));
    // Unlinked, the null operation is not called either.
    b->synchronizationEnabled(false);
    log.clear();
    EXPECT_NO_THROW(b->UserSelects(3));
    EXPECT_TRUE(log.empty());
}

TEST_F(Synchroniser, AnUnregisteredDisplayReportingUnlinkedFindsNoOperation)
{
    synchronizer.AddSeries(&opA, a.get(), nullptr);
    // Unlinked with one series; a removed display's own signals no longer reach the synchroniser,
    // so only the lookup itself can fail: registered twice, removed once, it is gone entirely.
    synchronizer.AddSeries(&opB, b.get(), nullptr);
    synchronizer.RemoveSeries(b.get());
    // One series is left, so the link is dissolved and the button of the remaining display is
    // hidden again.
    EXPECT_FALSE(synchronizer.IsLinked());
    EXPECT_FALSE(a->shown);
    log.clear();
    b->UserSelects(2);
    EXPECT_TRUE(log.empty());
    a->UserSelects(2);
    // The series that stays keeps its operation and works as an unlinked one.
    EXPECT_EQ(log, (Log{"A.SelectFrame 2"}));
}

TEST_F(Synchroniser, ADisplayDestroyedFirstLeavesTheSeries)
{
    AddThree();
    b.reset();   // its series, operation included, leaves with it
    // The destructor's signal is handled at once, so the count has already dropped from 3 to 2
    // when reset returns.
    EXPECT_EQ(synchronizer.GetSeriesCount(), 2u);
    a->UserSelects(5);
    // Two series are enough to stay linked; neither the destroyed display nor its operation B
    // appears.
    EXPECT_EQ(log, (Log{"c.SetSeriesIndex 5", "A.SelectFrame 5", "C.SelectFrame 5"}));
}

TEST_F(Synchroniser, ADestroyedSynchroniserIsNotReached)
{
    {
        // Lives shorter than the displays, whose signals have to be disconnected when it goes. The
        // fixture's own synchroniser has no series in this test, so it cannot add entries to the
        // log.
        SeriesSynchronizer local;
        local.AddSeries(&opA, a.get(), nullptr);
        local.AddSeries(&opB, b.get(), nullptr);
    }
    log.clear();
    a->UserSelects(1);
    a->UserTracks();
    b->synchronizationEnabled(true);
    EXPECT_TRUE(log.empty());
}

// The least that makes a concrete operation: an owner for the series output of the next test, with
// nothing to do itself.
class OwnerOperation : public Operation
{
public:
    explicit OwnerOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

TEST_F(SeriesFixture, SeriesOutputsHearOfTheChoiceAndARealDisplayMayGoFirst)
{
    ImageSeriesDisplay& first = MakeLive(6);
    ImageSeriesDisplay& second = MakeLive(6);
    // Declared before the output that refers to it, so that it is destroyed after it.
    OwnerOperation owner(experiment);
    ImageSeriesOutput output(owner, first.GetImage());
    std::vector<std::pair<int, bool>> notices;
    auto connection = output.ConnectSeriesChanged(
        [&](const std::int32_t& frame, const bool& tracking) { notices.emplace_back(frame, tracking); });
    SeriesSynchronizer synchronizer;
    // The output belongs to the first series alone; both operations are null, so the effects seen
    // below come through displays and output.
    synchronizer.AddSeries(nullptr, &first, &output);
    synchronizer.AddSeries(nullptr, &second, nullptr);
    Model::IImageSeries& commands = first;
    commands.FrameSelected(2);
    EXPECT_EQ(second.GetSeriesIndex(), 2);
    commands.LastFrameTrackingRequested();
    EXPECT_TRUE(second.GetTrackingLastFrame());
    // The output is told the index along with the tracking flag: tracking a series of 6 frames
    // reports frame 5 and true.
    EXPECT_EQ(notices, (std::vector<std::pair<int, bool>>{{2, false}, {5, true}}));

    // The second display goes before the synchroniser: it leaves the series (AddressSanitizer
    // would see a call to it otherwise).
    displays.pop_back();
    EXPECT_EQ(synchronizer.GetSeriesCount(), 1u);
    commands.FrameSelected(1);
    // With one series left the link is gone, and the selection above has gone through without a
    // second display to follow it.
    EXPECT_FALSE(synchronizer.IsLinked());
}

} // namespace SeriesDisplayTests

/*
 * Checks an Experiment's state and notifications from construction through loading, editing and
 * stopping to destruction. The tests build an ExperimentFixture and run their steps through
 * OnWorker, which executes them on the experiment's worker and waits, so locals captured by
 * reference can be read on the test's thread once the call returns. Signals are recorded in
 * vectors or counters, so that a surplus delivery fails a test just as a missing one does. The two
 * error tests block the worker with promises to fix the order between its queued work and the
 * calls of the test's thread.
 */
#include "ExperimentTestSupport.h"

#include "Displays/HtmlDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Image/Image.h"
#include "Markers/Markers.h"
#include "Profiles/Profiles.h"
#include "Displays/PlotDisplay.h"
#include "Features/DcfiFeature.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Modification/LoadHandle.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <atomic>
#include <future>
#include <stdexcept>

namespace ExperimentTests {

using namespace ExperimentTest;

TEST(Experiment, NotModifiedAfterConstructionWithOrWithoutLoadHandle)
{
    {
        ExperimentFixture f;
        f.OnWorker([&] {
            EXPECT_FALSE(f.experiment->IsLoading());
            EXPECT_FALSE(f.experiment->IsModified());
            // The log display is one of the layout's displays, and the factories got the network.
            const auto displays = f.experiment->GetDisplayLayout().GetDisplays();
            // A failed ASSERT leaves only this lambda, which is enough to protect the access to
            // displays[0].
            ASSERT_EQ(displays.size(), 1u);
            EXPECT_EQ(displays[0], &f.experiment->GetLogDisplay());
            EXPECT_EQ(displays[0]->GetLabel(), L"Experiment log");
            EXPECT_EQ(f.network, &f.experiment->GetOperationNetwork());
        });
    }
    {
        auto handle = std::make_shared<LoadHandle>();
        ExperimentFixture f(handle);
        f.OnWorker([&] {
            EXPECT_TRUE(f.experiment->IsLoading());
            // A change reported while loading is dropped, not postponed: the flag is still false
            // after the handle is gone.
            f.experiment->SetModified("while loading");
            EXPECT_FALSE(f.experiment->IsModified());
        });
        handle.reset();   // the creator's reference was the last
        f.OnWorker([&] {
            EXPECT_FALSE(f.experiment->IsLoading());
            EXPECT_FALSE(f.experiment->IsModified());
        });
    }
}

// A DCFI feature whose flag the test sets directly.
class FlagOnlyDcfi : public DcfiFeature
{
public:
    FlagOnlyDcfi(Experiment& experiment, Qyr::Oskel::Threading::BackgroundWorker& worker) : DcfiFeature(experiment, worker) {}
};

// The experiment counts as busy while it acquires or integrates, and the signal fires only when
// that combined state changes. Overlapping activities therefore give one true at the first start
// and one false at the last end.
TEST(Experiment, BusyStateFollowsTheFirstStartAndTheLastEnd)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        std::vector<bool> busy;
        e.ConnectBusy([&](const bool& b) { busy.push_back(b); });
        auto dcfi = std::make_unique<FlagOnlyDcfi>(e, *f.worker);
        // Ownership moves into the feature network below, so the raw pointer is kept to set the
        // feature's flag later.
        DcfiFeature* feature = dcfi.get();
        e.GetFeatureNetwork().AddFeature(std::move(dcfi));

        struct Step
        {
            const char* name;
            std::function<void()> act;
            // The whole history expected after the step, not just its own signals; a step that
            // repeats the previous list must fire nothing.
            std::vector<bool> firedSoFar;
        };
        const std::vector<Step> steps = {
            {"acquire", [&] { e.SetAcquiring(true); }, {true}},
            {"acquire again", [&] { e.SetAcquiring(true); }, {true}},
            {"integrate while acquiring", [&] { e.SetDcfiInProgress(true); }, {true}},
            {"stop acquiring while integrating", [&] { e.SetAcquiring(false); }, {true}},
            {"feature still integrating",
             [&] {
                 // The experiment's own flag is cleared while a feature in the network still
                 // integrates, so the experiment has to stay busy.
                 feature->SetInProgress(true);
                 e.SetDcfiInProgress(false);
             },
             {true}},
            {"integration ends",
             [&] {
                 // The feature's flag goes down first, so that the call after it finds no
                 // integration left. In the opposite order that call would still see the feature
                 // integrating.
                 feature->SetInProgress(false);
                 e.SetDcfiInProgress(false);
             },
             {true, false}},
        };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.name);
            step.act();
            EXPECT_EQ(busy, step.firedSoFar);
        }
        EXPECT_FALSE(e.IsDcfiInProgress());
        EXPECT_FALSE(e.IsAcquiring());
    });
}

TEST(Experiment, ErrorsReachTheWorkerAndOnlyTheLastPendingOneIsDelivered)
{
    ExperimentFixture f;
    std::vector<std::string> delivered;
    // Combined with && on each delivery, so a single one on the wrong thread leaves it false for
    // good.
    std::atomic<bool> onWorker{true};
    f.OnWorker([&] {
        f.experiment->ConnectOnError([&](const std::string& m) {
            onWorker = onWorker && f.worker->IsOnBackgroundThread();
            delivered.push_back(m);
        });
    });

    // Hold the worker so that two reports from this thread wait for it.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> holding;
    f.worker->Post([&] {
        holding.set_value();
        released.wait();
    });
    // Waits until the worker is really inside the blocking task. Otherwise "first" could be
    // delivered before "second" is reported, and the test would see both.
    holding.get_future().wait();
    f.experiment->OnError("first");
    f.experiment->OnError("second");
    release.set_value();
    // The empty calls wait for the worker, so the pending delivery is through before the vector is
    // read on this thread.
    f.OnWorker([] {});
    f.OnWorker([] {});
    EXPECT_EQ(delivered, (std::vector<std::string>{"second"}));
    EXPECT_TRUE(onWorker);

    // On the worker a report is delivered at once; operations report through it.
    f.OnWorker([&] {
        // The check sits in the same worker function as the report, so it passes only if the
        // delivery happens inside OnError and not through the queue.
        f.experiment->OnError("direct");
        EXPECT_EQ(delivered.back(), "direct");
    });
}

TEST(Experiment, DestructionWithAPendingErrorDeliveryCancelsIt)
{
    // The counter and the release promise stand outside the inner block because handlers and tasks
    // on the fixture's worker refer to them; they outlive the fixture.
    std::atomic<int> delivered{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    {
        ExperimentFixture f;
        f.OnWorker([&] { f.experiment->ConnectOnError([&](const std::string&) { ++delivered; }); });
        std::promise<void> holding;
        f.worker->Post([&] {
            holding.set_value();
            released.wait();
        });
        holding.get_future().wait();
        f.experiment->OnError("pending");
        // Destroy the experiment from this thread while the delivery still waits on the worker.
        std::thread releaser([&] {
            // The pause lets the delete below begin while the worker is still blocked. The release
            // comes from a thread of its own, so the test cannot lock up even if the destructor
            // has to wait for the worker.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.set_value();
        });
        // Taking the pointer out of the fixture leaves it null, so the reset in the fixture's
        // destructor has nothing to delete a second time.
        auto* raw = f.experiment.release();
        delete raw;   // cancels the pending delivery; the worker is still held
        releaser.join();
        // Gives a delivery that was not cancelled the chance to run and be counted before the
        // check.
        f.OnWorker([] {});
    }
    EXPECT_EQ(delivered.load(), 0);
}

// Outside a load the request has no effect at all. During a load it is only noted, and the switch
// follows after the requesting function has returned.
TEST(Experiment, ModifiedOnLoadSwitchesToEditModeOnceTheLoadIsDone)
{
    {
        ExperimentFixture f;
        f.OnWorker([&] {
            f.experiment->SetModifiedOnLoad();
            EXPECT_FALSE(f.experiment->IsModifiedOnLoad());
            EXPECT_FALSE(f.experiment->IsModified());
        });
    }
    auto handle = std::make_shared<LoadHandle>();
    ExperimentFixture f(handle);
    std::vector<bool> modified;
    f.OnWorker([&] {
        f.experiment->ConnectModified([&](const bool& m) { modified.push_back(m); });
        f.experiment->SetModifiedOnLoad();
        EXPECT_TRUE(f.experiment->IsModifiedOnLoad());
        EXPECT_TRUE(f.experiment->IsLoading());
    });
    // Lets the worker get past the requested switch before the state is checked.
    f.OnWorker([] {});
    f.OnWorker([&] {
        // The test still holds its load handle here, so loading was ended by the request and not
        // by the handle's release.
        EXPECT_FALSE(f.experiment->IsLoading());
        EXPECT_TRUE(f.experiment->IsModified());
    });
    EXPECT_EQ(modified, (std::vector<bool>{true}));
}

TEST(Experiment, DisplayCreatorsReportButStoppedExperimentsDoNot)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        std::vector<bool> modified;
        e.ConnectModified([&](const bool& m) { modified.push_back(m); });

        PlotDisplay* plot = e.CreatePlotDisplay(L"Profile", 1, true, "p");
        EXPECT_EQ(plot->Id(), "p");
        EXPECT_TRUE(e.IsModified());
        EXPECT_EQ(modified, (std::vector<bool>{true}));

        e.OnExperimentFileSizeReduced();   // counts as saved
        EXPECT_FALSE(e.IsModified());
        EXPECT_EQ(modified.back(), false);

        // A wanted id that is taken gives the next free one.
        PlotDisplay* second = e.CreatePlotDisplay(L"Other", 1, true, "p");
        EXPECT_NE(second->Id(), "p");
        // A null display is accepted. The reset after it clears what creating the second display
        // had set, so the next check sees the effect of the removal alone.
        e.RemoveDisplay(nullptr);
        e.ResetModified();
        e.RemoveDisplay(second);
        EXPECT_TRUE(e.IsModified());

        // Data-side creators leave the state alone.
        e.ResetModified();
        EXPECT_EQ(e.GenerateUniqueLabel(L"Crop"), L"Crop#1");
        EXPECT_FALSE(e.IsModified());

        e.Stop();
        EXPECT_TRUE(e.GetDisplayLayout().GetDisplays().empty());
        // The flag was false before Stop, so this shows that a display created afterwards no
        // longer marks the experiment.
        e.CreatePlotDisplay(L"After stop", 1, true, "");
        EXPECT_FALSE(e.IsModified());
    });
}

TEST(Experiment, LayoutChangesFromTheWindowMarkTheDocumentModified)
{
    auto window = std::make_shared<Presenter::Window>();
    ExperimentFixture f({}, window);
    DockingArea::LayoutTree tree;
    tree.SetRoot(std::make_unique<DockingArea::TabNode>());
    // The second argument decides: with false the new layout leaves the document unmodified, with
    // true the same tree marks it.
    window->GetModelSource().UpdateLayout(tree, false);
    f.OnWorker([&] { EXPECT_FALSE(f.experiment->IsModified()); });
    window->GetModelSource().UpdateLayout(tree, true);
    f.OnWorker([&] { EXPECT_TRUE(f.experiment->IsModified()); });
}

// Numbers are kept per prefix, and a new label takes the lowest free one. The number is read
// between "#" and "(", so a stored label needs both.
TEST(Experiment, LabelNumbers)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        EXPECT_EQ(e.GenerateUniqueLabel(L"Crop"), L"Crop#1");
        EXPECT_EQ(e.GenerateUniqueLabel(L"Crop"), L"Crop#2");
        // Frees number 1 while 2 stays taken, so the next labels are 1 and then 3.
        e.FreeUniqueLabel(L"Crop", L"Crop#1 (x)");
        EXPECT_EQ(e.GenerateUniqueLabel(L"Crop"), L"Crop#1");
        EXPECT_EQ(e.GenerateUniqueLabel(L"Crop"), L"Crop#3");

        // Only 5 is taken, so the generated numbers run from 1 to 4 and skip to 6.
        e.RegisterUniqueLabel(L"Line", L"Line#5 (x)");
        for (int n : {1, 2, 3, 4, 6})
            EXPECT_EQ(e.GenerateUniqueLabel(L"Line"), L"Line#" + std::to_wstring(n));

        // Labels without "#" or "(" are neither registered nor freed; unknown prefixes and
        // numbers beyond the vector free nothing.
        e.RegisterUniqueLabel(L"Box", L"Box#3");
        e.RegisterUniqueLabel(L"Box", L"Box 3 (x)");
        e.FreeUniqueLabel(L"Never", L"Never#1 (x)");
        e.FreeUniqueLabel(L"Line", L"Line#99 (x)");
        EXPECT_EQ(e.GenerateUniqueLabel(L"Box"), L"Box#1");

        // Stored numbers below 1 or above the bound are ignored instead of indexing before the
        // table or growing it without bound.
        const std::wstring huge = std::to_wstring(Experiment::g_maxLabelNumber + 1);
        for (const std::wstring& label : std::vector<std::wstring>{L"Area#0 (x)", L"Area#-4 (x)", L"Area#" + huge + L" (x)"})
            e.RegisterUniqueLabel(L"Area", label);
        EXPECT_EQ(e.GenerateUniqueLabel(L"Area"), L"Area#1");
        // The bound itself does not exceed the limit, and the numbers below it stay free, so the
        // next label is still 1.
        e.RegisterUniqueLabel(L"Edge", L"Edge#" + std::to_wstring(Experiment::g_maxLabelNumber) + L" (x)");
        EXPECT_EQ(e.GenerateUniqueLabel(L"Edge"), L"Edge#1");

        // Texts that carry no number raise the standard parsing errors.
        try
        {
            e.RegisterUniqueLabel(L"Crop", L"Crop#x (y)");
            ADD_FAILURE();
        }
        catch (const std::invalid_argument& ex)
        {
            // The wording comes from Microsoft's standard library; another implementation of
            // std::stol words its errors differently.
            EXPECT_STREQ(ex.what(), "invalid stol argument");
        }
        try
        {
            // Has only digits but more than a long can hold, so parsing fails with a range error
            // and not as an invalid argument.
            e.FreeUniqueLabel(L"Crop", L"Crop#99999999999999999999999 (y)");
            ADD_FAILURE();
        }
        catch (const std::out_of_range& ex)
        {
            EXPECT_STREQ(ex.what(), "stol argument out of range");
        }
    });
}

TEST(Experiment, FeatureNotificationsAndSettingsRequests)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        std::vector<std::string> events;
        e.ConnectFeatureCreatedSignal([&](Feature&) { events.push_back("created"); });
        e.ConnectFeatureRemovedSignal([&](Feature&) { events.push_back("removed"); });
        e.ConnectToSaveRequestedSignal(
            [&](const std::wstring& path, QuantificationSettingsModel&) { events.push_back("save"); });
        auto feature = std::make_unique<Feature>(e, *f.worker);
        Feature* raw = feature.get();
        e.GetFeatureNetwork().AddFeature(std::move(feature));
        // Adding a feature to the network does not announce it; the creation signal is fired
        // separately. Removal does announce itself, as the event list below shows.
        e.FireFeatureCreatedSignal(*raw);
        EXPECT_TRUE(e.IsModified());
        e.GetFeatureNetwork().RemoveFeature(raw);
        EXPECT_TRUE(e.GetFeatureNetwork().GetFeatures().empty());
        e.SaveSettings(L"x.xml", *reinterpret_cast<QuantificationSettingsModel*>(&e));
        EXPECT_EQ(events, (std::vector<std::string>{"created", "removed", "save"}));

        EXPECT_EQ(e.GetPartialImagePercentage(), 100);
        e.SetPartialImagePercentage(40);
        EXPECT_EQ(e.GetPartialImagePercentage(), 40);
        e.HideLogDisplay();
        EXPECT_FALSE(e.GetLogDisplay().IsVisible());
    });
}

TEST(Experiment, DisplaysByNameReadTheirBarSettingsAndCapabilities)
{
    QSettings settings;
    // The stored value 1 has opposite meanings for the two bars: it hides the scale bar but shows
    // the data bar, as the "Both" row expects.
    settings.setValue("ImageDisplay/Both/ScaleBarVisibility", 1);
    settings.setValue("ImageDisplay/Both/DataBarVisibility", 1);
    // Not a usable alignment; the display is expected to fall back to 0, while the 2 stored for
    // "Right" is taken over.
    settings.setValue("ImageDisplay/Both/ScaleBarAlignment", -3);
    settings.setValue("ImageDisplay/Right/ScaleBarAlignment", 2);
    // Writes the values out so that other QSettings objects can read them.
    settings.sync();

    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        Image image(e);
        struct Row
        {
            const wchar_t* name;
            Types::ScaleBarVisibility scale;
            Types::DataBarVisibility data;
            int alignment;
        };
        const std::vector<Row> rows = {
            {L"Nothing stored", Types::ScaleBarVisibility::Visible, Types::DataBarVisibility::Hidden, 0},
            {L"Both", Types::ScaleBarVisibility::Hidden, Types::DataBarVisibility::Visible, 0},
            {L"Right", Types::ScaleBarVisibility::Visible, Types::DataBarVisibility::Hidden, 2},
        };
        for (const auto& row : rows)
        {
            ImageDisplay* d = e.CreateImageDisplay(row.name, 1, true, image, {}, "");
            EXPECT_EQ(d->GetContext().scaleBarVisibility, row.scale);
            EXPECT_EQ(d->GetContext().dataBarVisibility, row.data);
            EXPECT_EQ(static_cast<int>(d->GetContext().scaleBarAlignment), row.alignment);
            // No current experiment is set in the logic yet, so capability 18 must be absent.
            EXPECT_EQ(d->GetCapabilities().GetCapabilities().count(Types::DisplayCapability(18)), 0u);
        }
        // The logic's current experiment gets capability 18, once.
        f.logic.current = &e;
        ImageDisplay* current = e.CreateImageDisplay(L"Current", 1, true, image, {Types::DisplayCapability(18)}, "");
        EXPECT_EQ(current->GetCapabilities().GetCapabilities().count(Types::DisplayCapability(18)), 1u);

        // The colour-mix display by name brings its own image and the capabilities {2, 17}.
        ImageDisplay* mix = e.CreateColorMixDisplay(L"Mix", 1, true, nullptr, "");
        ASSERT_NE(mix->GetImage(), nullptr);
        EXPECT_EQ(mix->GetCapabilities().GetCapabilities(),
                  (std::set<Types::DisplayCapability>{Types::DisplayCapability(2), Types::DisplayCapability(17)}));
        // The displays were created on the local image, which ends with this function, so they are
        // removed first. The log display stays.
        for (auto* d : e.GetDisplayLayout().GetDisplays())
            if (d != &e.GetLogDisplay())
                e.RemoveDisplay(d);
    });
    // QSettings outlives the process, so the keys are deleted to keep later runs from reading
    // them.
    settings.remove("ImageDisplay");
}

TEST(Experiment, DataObjectsAreOwnedAndRemovedByTheirOperations)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        LineProfile* line = e.CreateLine({0, 0}, {1, 1}, 2.0, L"L");
        RadialProfile* arc = e.CreateArc({0, 0}, {1, 1}, 0.5, L"R");
        Position* position = e.CreatePositionMarker(3.0);
        Range* range = e.CreateRangeMarker(1.0, 2.0, true);   // a non-silent range reports its own first value
        Text* text = e.CreateText();
        EXPECT_FALSE(e.IsModified()) << "data creators do not report";

        // Counts the destroyed signal, which shows that RemoveLine ends the object's life and does
        // not merely take it off a list.
        int lineGone = 0;
        line->ConnectLineProfileDestroyedSignal([&] { ++lineGone; });
        e.RemoveLine(line);
        EXPECT_EQ(lineGone, 1);
        e.RemoveLine(line);   // no longer held: nothing happens
        EXPECT_EQ(lineGone, 1);
        e.RemoveArc(arc);
        e.RemovePositionMarker(position);
        e.RemoveRangeMarker(range);
        e.RemoveText(text);
        // Null is accepted as well and removes nothing.
        e.RemoveText(nullptr);

        // The log text is the log display's.
        e.GetLogText().Append(L"started");
        EXPECT_NE(e.GetLogText().GetText().find(L"started"), std::wstring::npos);
    });
}

} // namespace ExperimentTests

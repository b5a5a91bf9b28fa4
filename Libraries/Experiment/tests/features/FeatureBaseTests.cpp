// The feature base: a feature is its presenter's model while it lives; the network lists only the
// menus features have; an exportable image descriptor's defaults and shared overlays.

#include "ExperimentTestSupport.h"
#include "FeatureFixture.h"

#include "Overlays/Overlay.h"
#include "presenters/FeatureMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace FeatureBaseTests {

using namespace FeatureFixture;

// Gives the network a feature that has a menu. The menu is public so that a test can compare the
// listed pointer with it.
class WithMenu : public Feature
{
public:
    using Feature::Feature;
    // Adds nothing to its base, because only the identity of the object is compared.
    struct Menu : Presenter::FeatureMenu {
    };
    std::shared_ptr<Presenter::FeatureMenu> GetFeatureMenuPresenter() const override { return menu; }
    std::shared_ptr<Presenter::FeatureMenu> menu = std::make_shared<Menu>();
};

class FeatureBase : public FeatureTest
{
};

// A feature that records the view's requests and the thread they arrive on.
class Requested : public Feature
{
public:
    using Feature::Feature;
    // Runs on the thread that delivers the request, so the recorded id tells where the call really
    // arrived.
    void ShowSegmentSpectra(bool show) override
    {
        requests.push_back(show);
        thread = std::this_thread::get_id();
    }
    std::vector<bool> requests;
    std::thread::id thread;
};

TEST_F(FeatureBase, TheViewsRequestsReachTheFeatureOnItsWorkerAndItsCallsUnderEitherName)
{
    std::shared_ptr<Presenter::Feature> presenter;
    Requested* feature = nullptr;
    std::thread::id workerThread;
    // The raw pointer and the presenter are taken before the feature is moved into the network,
    // since the unique pointer is null afterwards. The worker's thread id is kept for the
    // comparison below.
    OnWorker([&] {
        auto made = std::make_unique<Requested>(*experiment, worker());
        feature = made.get();
        presenter = feature->Presenter();
        experiment->GetFeatureNetwork().AddFeature(std::move(made));
        workerThread = std::this_thread::get_id();
    });
    RecordingFeatureView view;
    presenter->GetViewSource().AttachView(view);
    // The view asks; the feature answers on its worker.
    presenter->GetModelSource().Invoke([](Model::IFeature& model) { model.ShowSegmentSpectra(true); });
    // The record is read on the worker too, the thread expected to write it, so the test thread
    // never touches it.
    OnWorker([&] {
        EXPECT_EQ(feature->requests, std::vector<bool>{true});
        EXPECT_EQ(feature->thread, workerThread);
    });
    // The features' names of the view calls are the view's own calls.
    OnWorker([&] {
        presenter->GetViewSource().SetSegmented(true);
        presenter->GetViewSource().SetSegmentSpectraShown(false);
        presenter->GetViewSource().SetFeatureState(1);
        presenter->GetViewSource().SetFeatureState(2);
    });
    // Waits for all four calls before comparing their order. SetSegmented(true) arrives as
    // ShowDataSelection, SetSegmentSpectraShown(false) as HideSegmentSpectra, and states 1 and 2
    // as Ready and NotReady.
    EXPECT_TRUE(ExperimentTest::PumpUntil([&] { return view.calls.size() >= 4; }));
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"ShowDataSelection", "HideSegmentSpectra", "Ready", "NotReady"}));
    // The view is a local, so it is detached before it goes out of scope while the presenter still
    // exists.
    presenter->GetViewSource().DetachView(view);
}

TEST_F(FeatureBase, AFeatureIsTheModelOfItsPresenterWhileItLives)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"/data/a");
        // This shared pointer keeps the presenter alive past the removal, so its model can still
        // be asked for and found null.
        std::shared_ptr<Presenter::Feature> presenter = image.Presenter();
        EXPECT_EQ(presenter->GetModel(), static_cast<Model::IFeature*>(&image));
        experiment->GetFeatureNetwork().RemoveFeature(&image);
        EXPECT_EQ(presenter->GetModel(), nullptr);
    });
}

TEST_F(FeatureBase, TheMenuListHoldsOnlyTheMenusFeaturesHave)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        FeatureNetwork& network = experiment->GetFeatureNetwork();
        // A feature without a menu is added on each side of the one that has it, so a list holding
        // an empty entry for either would fail the size check.
        Open(frames, L"/data/a");
        auto feature = std::make_unique<WithMenu>(*experiment, worker());
        // Copied before the move, after which the local feature pointer is null.
        const auto menu = feature->menu;
        network.AddFeature(std::move(feature));
        Open(frames, L"/data/b");
        const auto menus = network.GetFeatureMenuPresenterList();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus.front(), menu);
    });
}

TEST_F(FeatureBase, ADescriptorStartsEmptyOfKindThreeAndCopiesShareTheOverlays)
{
    const ExportableImageDescriptor empty;
    EXPECT_EQ(empty.kind, 3);
    EXPECT_TRUE(empty.label.empty());
    EXPECT_EQ(empty.display, nullptr);
    EXPECT_TRUE(empty.sources.empty());
    EXPECT_TRUE(empty.overlays.empty());
    OnWorker([&] {
        ExportableImageDescriptor descriptor;
        descriptor.overlays.push_back(std::make_shared<AnnotationOverlay>(*experiment, worker(), Area(0, 0, 1, 1)));
        // Copying the descriptor copies the shared pointers and not the overlays, so both lists
        // hold the same address and a change made through one is seen through the other.
        const ExportableImageDescriptor copy = descriptor;
        ASSERT_EQ(copy.overlays.size(), 1u);
        EXPECT_EQ(copy.overlays[0].get(), descriptor.overlays[0].get());
    });
}

} // namespace FeatureBaseTests

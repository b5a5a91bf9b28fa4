/*
 * Checks how a feature network adds, finds, removes and clears features by comparing a log of
 * strings with the expected sequence. The test features write to the log when they are destroyed,
 * and handlers on the experiment's signals write to it when a feature is created or removed, so
 * one vector shows the order of both. The log is shared by reference and has to be declared before
 * the fixture, because features still in the network at the end write to it from their
 * destructors. Each test body runs inside the fixture's OnWorker.
 */
#include "ExperimentTestSupport.h"

#include "Displays/HtmlDisplay.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Operations/Output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FeatureNetworkTests {

using namespace ExperimentTest;

// A feature that records its destruction and answers for one output.
template <class Base>
class Recorded : public Base
{
public:
    Recorded(Experiment& e, Threading::BackgroundWorker& w, Feature* parent, std::string name,
             std::vector<std::string>& events, const IOutput* output = nullptr)
        : Base(e, w, parent), m_name(std::move(name)), m_events(events), m_output(output)
    {
    }
    ~Recorded() override { m_events.push_back("destroyed " + m_name); }
    // Matches by address, not by content. With the default null output no reference compares
    // equal, so such a feature does not answer for any output.
    bool DoesOutput(const IOutput& output) const override { return &output == m_output; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>& m_events;
    const IOutput* m_output;
};
using Plain = Recorded<Feature>;
using Processing = Recorded<ProcessingFeature>;

struct NoOutput : IOutput
{
    // A lookup by output needs only the address, which DoesOutput compares. If a lookup asked this
    // output for its operation, the exception would fail the test.
    Operation& GetOperation() const override { throw std::logic_error("no operation"); }
    std::vector<Operation*> GetConnectedOperations() const override { return {}; }
    std::vector<Display*> GetConnectedDisplays() const override { return {}; }
    fastsignals::connection ConnectProgressChanged(ProgressSlot) override { return {}; }
    void UpdateProgress(const ProgressMap&) override {}
};

std::string NameOf(Feature& f)
{
    // The signals hand over the base type. The pointer cast gives null for a processing feature;
    // the reference cast below then throws std::bad_cast if the feature is neither kind.
    if (auto* p = dynamic_cast<Plain*>(&f))
        return p->Name();
    return dynamic_cast<Processing&>(f).Name();
}

template <class T>
T* Add(FeatureNetwork& network, Experiment& e, Threading::BackgroundWorker& w, Feature* parent,
       const std::string& name, std::vector<std::string>& events, const IOutput* output = nullptr)
{
    auto feature = std::make_unique<T>(e, w, parent, name, events, output);
    // Taken before the move, which leaves the unique pointer empty. The network owns the feature
    // from then on, so the returned pointer is valid only until the feature is removed.
    T* raw = feature.get();
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(*raw);
    return raw;
}

// acquisition -> fft (processing) -> profile of the fft, crop (processing) of the fft;
// acquisition -> profile of the acquisition.
TEST(FeatureNetwork, RemovalTakesDependentsFirstAndDetachesProcessingChildren)
{
    std::vector<std::string> events;   // outlives the features the experiment destroys last
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        FeatureNetwork& network = e.GetFeatureNetwork();
        e.ConnectFeatureCreatedSignal([&](Feature& x) { events.push_back("created " + NameOf(x)); });
        e.ConnectFeatureRemovedSignal([&](Feature& x) { events.push_back("removed " + NameOf(x)); });

        auto* acquisition = Add<Plain>(network, e, *f.worker, nullptr, "acquisition", events);
        auto* fft = Add<Processing>(network, e, *f.worker, acquisition, "fft", events);
        Add<Plain>(network, e, *f.worker, fft, "fft profile", events);
        auto* crop = Add<Processing>(network, e, *f.worker, fft, "crop", events);
        Add<Plain>(network, e, *f.worker, acquisition, "profile", events);
        // The list keeps the order of adding (fft, then crop) and leaves out the three plain
        // features.
        EXPECT_EQ(network.GetFeaturesOfType<ProcessingFeature>(), (std::vector<ProcessingFeature*>{fft, crop}));
        // Drops the entries from the creation phase, so that the next comparison sees the removal
        // alone.
        events.clear();

        // A processing feature takes its profile with it; the crop only loses its parent.
        network.RemoveFeature(fft);
        EXPECT_EQ(events, (std::vector<std::string>{"removed fft profile", "destroyed fft profile", "removed fft",
                                                    "destroyed fft"}));
        EXPECT_TRUE(crop->GetParents().empty());
        EXPECT_EQ(crop->GetParentFeature(), nullptr);
        events.clear();

        // Any other feature takes its whole subtree, each announced while alive.
        network.RemoveFeature(acquisition);
        // The crop is missing here although it once hung below the acquisition: its link went with
        // the fft, so it is no longer part of this subtree.
        EXPECT_EQ(events, (std::vector<std::string>{"removed profile", "destroyed profile", "removed acquisition",
                                                    "destroyed acquisition"}));
        ASSERT_EQ(network.GetFeatures(), (std::list<Feature*>{crop}));

        events.clear();
        network.RemoveFeature(nullptr);
        EXPECT_TRUE(events.empty());
    });
}

TEST(FeatureNetwork, LookupByOutputTakesTheFirstInOrderAndClearDestroysLastFirstWithoutSignals)
{
    std::vector<std::string> events;   // outlives the features the experiment destroys last
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        FeatureNetwork& network = e.GetFeatureNetwork();
        NoOutput shown, unknown;
        auto* first = Add<Plain>(network, e, *f.worker, nullptr, "first", events, &shown);
        Add<Plain>(network, e, *f.worker, nullptr, "second", events, &shown);
        // Both features answer for this output; the one added first wins.
        EXPECT_EQ(network.GetFeature(static_cast<const IOutput&>(shown)), first);
        EXPECT_EQ(network.GetFeature(static_cast<const IOutput&>(unknown)), nullptr);
        EXPECT_EQ(network.GetFeature(e.GetLogDisplay()), nullptr);
        EXPECT_TRUE(network.GetFeatureMenuPresenterList().empty());

        // Connected before Clear, so that a removal signal sent by it would add an entry and break
        // the comparison below.
        e.ConnectFeatureRemovedSignal([&](Feature&) { events.push_back("removed"); });
        network.Clear();
        EXPECT_EQ(events, (std::vector<std::string>{"destroyed second", "destroyed first"}));
        EXPECT_TRUE(network.GetFeatures().empty());
    });
}

} // namespace FeatureNetworkTests

// The principal-component view's operation: its component outputs follow the requested count,
// readers of a removed output are disconnected while the output still exists, and the input
// refuses a second connection.
#include "TestExperiment.h"

#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SingleInput.h"
#include "Operations/TrivaneOperation.h"
#include "Operations/TypedOutputs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace TrivaneOperationTests {

using namespace Qyr::Oskel::DataModel;
namespace Threading = Qyr::Oskel::Threading;

// An operation that reads one image output and notes, when told to disconnect, whether the
// component it reads was still published at that moment.
class Reader : public Operation
{
public:
    // CreateOperation supplies the experiment and the worker itself and passes on the arguments it
    // was given, hence the worker parameter that goes unused here.
    Reader(Experiment& experiment, Threading::BackgroundWorker&, TrivaneOperation& trivane, int component,
           std::vector<std::string>& log)
        : Operation(experiment), m_trivane(trivane), m_component(component), m_log(log)
    {
        // The component must already be published, or ComponentMapOutput throws std::out_of_range
        // and no reader is made.
        input.Connect(trivane.ComponentMapOutput(component));
    }
    void Disconnect() override
    {
        // Asks for the output before letting go of the input, so the log entry shows the state at
        // the moment of the call: "disconnect 3 present" means component 3 could still be looked
        // up.
        bool present = true;
        try {
            m_trivane.ComponentMapOutput(m_component);
        } catch (const std::out_of_range&) {
            present = false;
        }
        m_log.push_back("disconnect " + std::to_string(m_component) + (present ? " present" : " gone"));
        input.Disconnect();
    }
    void UpdateProgress(const ProgressMap&) override {}

    SingleInput<Reader, IImageOutput> input{*this};

private:
    TrivaneOperation& m_trivane;
    int m_component;
    // Belongs to the fixture and must outlive the reader.
    std::vector<std::string>& m_log;
};

// Offers a spectrum image output to connect to. It has no input, so there is nothing to do on
// Disconnect.
class SpectrumImageSource : public Operation
{
public:
    SpectrumImageSource(Experiment& experiment, Threading::BackgroundWorker&) : Operation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    SpectrumImageOutput output;
};

// The member order matters: log comes before experiment and so outlives the readers that write to
// it, and network and trivane are taken from the experiment built above them. The network keeps
// the operations; the fixture deletes none.
struct Trivane : ::testing::Test {
    std::vector<std::string> log;
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    TrivaneOperation* trivane = network.CreateOperation<TrivaneOperation>();

    // Probes the indices 0 to 15 and returns those that have an output, so a test with more than
    // 16 components would need a higher limit. A missing index is told by std::out_of_range; other
    // exceptions pass through and fail the test.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int index = 0; index < 16; ++index) {
            try {
                auto& output = dynamic_cast<Output&>(trivane->ComponentMapOutput(index));
                EXPECT_EQ(output.GetOutputId(), index);
                ids.push_back(index);
            } catch (const std::out_of_range&) {
            }
        }
        return ids;
    }
};

TEST_F(Trivane, OutputsFollowTheCount)
{
    try {
        trivane->ComponentMapOutput(0);
        ADD_FAILURE() << "a new operation has a component output";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
    struct Step {
        int count;
        std::vector<int> ids;
    };
    // The steps run on one operation, so they cover growing, shrinking, emptying and refilling. A
    // count of -1 is stored as given but yields no outputs, like 0.
    const Step steps[] = {{5, {0, 1, 2, 3, 4}}, {3, {0, 1, 2}}, {6, {0, 1, 2, 3, 4, 5}}, {0, {}}, {2, {0, 1}}, {-1, {}}};
    for (const auto& step : steps) {
        trivane->SetComponentsCount(step.count);
        EXPECT_EQ(trivane->GetComponentsCount(), step.count);
        EXPECT_EQ(Ids(), step.ids) << "count " << step.count;
    }
}

TEST_F(Trivane, TheSameCountKeepsTheOutputs)
{
    trivane->SetComponentsCount(2);
    // The address is compared because readers hold on to the output object: a rebuilt output with
    // the same id would leave them pointing at the old one.
    IImageOutput* first = &trivane->ComponentMapOutput(1);
    trivane->SetComponentsCount(2);
    EXPECT_EQ(&trivane->ComponentMapOutput(1), first);
    trivane->TriggerPCAAnalysis();
    EXPECT_EQ(&trivane->ComponentMapOutput(1), first);
}

TEST_F(Trivane, ReadersAreDisconnectedBeforeTheirOutputGoesInAscendingOrder)
{
    trivane->SetComponentsCount(5);
    auto* reader3 = network.CreateOperation<Reader>(*trivane, 3, log);
    auto* reader4 = network.CreateOperation<Reader>(*trivane, 4, log);
    auto* reader1 = network.CreateOperation<Reader>(*trivane, 1, log);
    // Going from 5 to 3 removes the outputs 3 and 4, so their readers are told and reader1 is left
    // alone.
    trivane->SetComponentsCount(3);
    EXPECT_EQ(log, (std::vector<std::string>{"disconnect 3 present", "disconnect 4 present"}));
    EXPECT_FALSE(reader3->input.IsConnected());
    EXPECT_FALSE(reader4->input.IsConnected());
    EXPECT_TRUE(reader1->input.IsConnected());
    trivane->SetComponentsCount(6);
    // Growing again publishes 3, 4 and 5 and does not disturb the connection to output 1.
    EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(reader1->input.IsConnected());
}

TEST_F(Trivane, TheInputTakesOneSpectrumImage)
{
    auto* source = network.CreateOperation<SpectrumImageSource>();
    trivane->Connect(source->output);
    try {
        trivane->Connect(source->output);
        ADD_FAILURE() << "a second connection was taken";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Connecting to an already connected input is not allowed.");
    }
    // The operation is listed once, so the refused attempt left no second entry at the source.
    EXPECT_EQ(source->output.GetConnectedOperations(), std::vector<Operation*>{trivane});
    trivane->Disconnect();
    EXPECT_TRUE(source->output.GetConnectedOperations().empty());
    // After Disconnect the input is free again; the test passes here if nothing is thrown.
    trivane->Connect(source->output);
}

} // namespace TrivaneOperationTests

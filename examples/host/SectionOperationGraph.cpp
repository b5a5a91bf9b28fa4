// The operation graph over the pipeline stand-in: three operations of the host's own (a simulated
// source, a frames-limit filter behind a node with an event sink, a data-access tap) wired in an
// experiment's operation network. Frames, progress and the limit event are printed as they flow;
// then the middle operation is deleted, and the graph, the progress path and the pipeline links
// stay consistent while the tap, connected to the source instead, keeps receiving frames.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "CheckedCoCreateInstance.h"
#include "Experiment/Experiment.h"
#include "Logic/ILogicModel.h"
#include "Node.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "conduvia/Conduvia.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "strainex/Strainex.h"

#include <objbase.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace OperationGraphSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using DataProcessing::Node;
using DataProcessing::UniqueNode;

std::mutex g_printMutex;

// Lines come from the worker, the host thread and the filters' threads.
void Say(const std::string& text)
{
    std::lock_guard lock(g_printMutex);
    QyrHost::Line(text);
}

struct StrainexLibrary {
    QYR_COM_UUID(StrainexLibrary, "8E3F1A20-4C6B-4D97-A5E2-1B7C9D0F3A11");
};
struct ConduviaLibrary {
    QYR_COM_UUID(ConduviaLibrary, "5B2D8E40-7A19-4C63-9F05-2E8D1C4B6A21");
};

std::string ProgressText(const ProgressMap& progress)
{
    std::string text;
    for (const auto& [step, value] : progress)
        text += (text.empty() ? "" : ", ") + std::string("step ") + std::to_string(static_cast<int>(step)) + " = " +
                std::to_string(static_cast<int>(value));
    return text;
}

// A node over a filter with an input and an output end at positions 7 and 8.
template <typename Filter>
class FilterNode : public DataProcessing::IInternalNode, public Node
{
public:
    explicit FilterNode(const CLSID& clsid) : Node(true, true)
    {
        // Construction has to happen in a multithreaded apartment; RunOperationGraph creates its
        // operations inside worker.Call, on a worker started as MULTI_THREADED.
        DataProcessing::CheckMtaApartment();
        m_filter = Qyr::CheckedCoCreateInstance<Filter>(clsid);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        Qyr::ThrowIfFailed(m_filter->get_Input(&input));
        // The input end is filed under id 1 and the output end under id 2. NodeOperation asks for
        // source 2 by number, so that id can't change here alone.
        SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
        ATL::CComPtr<Flumen::IPipelineSource> output;
        Qyr::ThrowIfFailed(m_filter->get_Output(&output));
        SetSource(2, std::make_shared<Pipeline::ImagingPipelineSource>(output));
    }
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override { return GetInput(id); }
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override { return GetOutput(id); }
    void Wait() override { Qyr::ThrowIfFailed(m_filter->Flush()); }

protected:
    ATL::CComPtr<Filter> m_filter;
};

class LimitNode : public FilterNode<Strainex::ILimitFramesFilter>
{
public:
    explicit LimitNode(LONG limit) : FilterNode(Strainex::CLSID_LimitFramesFilter)
    {
        Qyr::ThrowIfFailed(m_filter->put_Limit(limit));
        // The limit is set and the handler registered before Advise, so an event that arrives as
        // soon as the sink is connected already finds both.
        m_events.RegisterHandler(0, &LimitNode::OnLimitReached);
        m_events.Advise(m_filter);
    }
    // A destructor's body runs before the members and the base class are destroyed, so the sink is
    // disconnected while the counter and the filter still exist.
    ~LimitNode() override { m_events.Unadvise(); }
    void OnLimitReached()
    {
        ++limitReached;
        Say("limit node: the filter fired LimitReached on its own thread");
    }
    // Atomic because the handler raises it on the sink's thread while RunOperationGraph polls it
    // from the host thread.
    std::atomic<int> limitReached{0};

private:
    Threading::DecoupledConnectionPointEventSink<LimitNode, StrainexLibrary, Strainex::ILimitFramesFilterEvents> m_events{*this};
};

class TapNode : public FilterNode<Conduvia::IDataAccessFilter>
{
public:
    TapNode() : FilterNode(Conduvia::CLSID_DataAccessFilter)
    {
        m_events.RegisterHandler(1, &TapNode::OnFrameCompleted);
        m_events.Advise(m_filter);
    }
    ~TapNode() override { m_events.Unadvise(); }
    void OnFrameCompleted()
    {
        LONG number = -1;
        m_filter->get_FrameNumber(&number);
        ++frames;
        Say("tap: frame " + std::to_string(number) + " complete");
    }
    std::atomic<int> frames{0};

private:
    Threading::DecoupledConnectionPointEventSink<TapNode, ConduviaLibrary, Conduvia::IDataAccessFilterEvents> m_events{*this};
};

// The root: the simulated acquisition's output end is its image output's source.
class SimulatedSourceOperation : public InputOperation
{
public:
    SimulatedSourceOperation(Experiment& experiment, Threading::BackgroundWorker&, PipelineStandIn::SimulatedAcquisition& acquisition)
        : InputOperation(experiment), output(*this)
    {
        ATL::CComPtr<Flumen::IPipelineSource> end;
        Qyr::ThrowIfFailed(acquisition.GetOutput(0, &end));
        static_cast<IImageOutput&>(output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(end));
    }
    // Progress starts at this operation: RunOperationGraph calls UpdateProgress on the output
    // directly, and without an input there is nothing to disconnect or receive.
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ImageOutput output;
};

// One image input linked to a node's sink 1, and the node's source 2 as its image output.
template <typename NodeType>
class NodeOperation : public Operation
{
public:
    template <typename... Args>
    NodeOperation(Experiment& experiment, std::string name, Args&&... args)
        : Operation(experiment), m_name(std::move(name)), node(DataProcessing::MakeUniqueNode<NodeType>(std::forward<Args>(args)...)),
          output(*this, node->GetSource(2))
    {
    }
    // Unlinks the input while the node that holds the linked sink still exists; the members are
    // destroyed only after this body.
    ~NodeOperation() override { input.Disconnect(); }
    void Connect(IImageOutput& source)
    {
        // Throws before anything is linked if the input is already in use, so the old link has to
        // be gone before a new source is connected. The node has a single sink, so front() is id
        // 1.
        input.ThrowIfConnected();
        input.Connect(source, node->GetSink(node->GetSinkIds().front()));
    }
    void Disconnect() override { input.Disconnect(); }
    // Progress is passed on unchanged, so a count of 3 leaves the limit operation as 3 even though
    // its filter lets only 2 frames through: it tells what was acquired, not what arrived.
    void UpdateProgress(const ProgressMap& progress) override
    {
        Say(m_name + ": progress " + ProgressText(progress));
        output.UpdateProgress(progress);
    }

    std::string m_name;
    // Members are initialized in declaration order, so node must stay declared before output,
    // whose initializer takes source 2 from the finished node.
    UniqueNode<NodeType> node;
    SingleInput<NodeOperation, IImageOutput> input{*this};
    ImageOutput output;
};

class LimitOperation : public NodeOperation<LimitNode>
{
public:
    LimitOperation(Experiment& experiment, Threading::BackgroundWorker&, LONG limit)
        : NodeOperation(experiment, "frames limit", limit)
    {
    }
};

class TapOperation : public NodeOperation<TapNode>
{
public:
    TapOperation(Experiment& experiment, Threading::BackgroundWorker&) : NodeOperation(experiment, "tap") {}
};

using QyrHost::HostLogic;

// Counts only the source's direct followers: 1 while the tap hangs behind the limit, and 1 again
// once the tap is connected to the source itself.
void PrintGraph(Experiment& experiment, SimulatedSourceOperation& source, TapOperation& tap)
{
    Say("operations in the network: " + std::to_string(experiment.GetOperations().size()) +
        "; the source feeds " + std::to_string(source.output.GetConnectedOperations().size()) +
        " operation(s); the tap's input is " + (tap.input.IsConnected() ? "connected" : "unconnected"));
}

int RunOperationGraph(const QyrHost::Options&)
{
    QyrHost::Heading("Operation graph over the pipeline stand-in");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    {
        PipelineStandIn::SimulationSettings settings;
        settings.width = 32;
        settings.height = 32;
        settings.linesPerBlock = 32;
        PipelineStandIn::SimulatedAcquisition acquisition(settings);
        // Locals are destroyed in reverse order, so the experiment, which is given the worker and
        // the logic, has to be declared after both, and after the acquisition whose output it
        // links.
        HostLogic logic;
        Threading::BackgroundWorker worker("OperationGraph", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        std::unique_ptr<Experiment> experiment;
        // Plain pointers that own nothing, set inside the first worker call; limit must not be
        // used once RemoveOperation has run.
        SimulatedSourceOperation* source = nullptr;
        LimitOperation* limit = nullptr;
        TapOperation* tap = nullptr;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            OperationNetwork& network = experiment->GetOperationNetwork();
            source = network.CreateOperation<SimulatedSourceOperation>(acquisition);
            limit = network.CreateOperation<LimitOperation>(LONG(2));
            tap = network.CreateOperation<TapOperation>();
            limit->Connect(source->output);
            tap->Connect(limit->output);
            PrintGraph(*experiment, *source, *tap);
            check.Equal("operations in the network", std::size_t{3}, experiment->GetOperations().size());
            check.Equal("operations the source feeds", std::size_t{1}, source->output.GetConnectedOperations().size());
        });

        Say("acquiring 3 frames through source -> frames limit (2) -> tap");
        acquisition.Acquire(3);
        worker.Call([&] {
            source->output.UpdateProgress({{Types::ProcessingStep::FrameCount, 3.0}});
            // The waits go downstream: once the limit filter has been flushed, flushing the tap
            // covers the frames it let through. In the other order the tap could be flushed before
            // they arrive.
            limit->node->Wait();
            tap->node->Wait();
        });
        const int throughLimit = tap->node->frames;
        Say("the tap received " + std::to_string(throughLimit) + " frame(s) through the limit");
        check.Equal("frames through the limit of 2", 2, throughLimit);
        // The event is decoupled onto the sink's thread: waited for, with a deadline.
        const auto eventDeadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        // Polls every 2 ms and gives up at the deadline, so an event that never comes ends as a
        // failed check with 0 events instead of a hang.
        while (limit->node->limitReached.load() == 0 && std::chrono::steady_clock::now() < eventDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        check.Equal("LimitReached events", 1, limit->node->limitReached.load());

        worker.Call([&] {
            Say("deleting the frames-limit operation");
            // The counters needed from limit have been read by now. The tap is left unconnected
            // rather than joined to the source, which lets the Connect call below pass its
            // ThrowIfConnected.
            experiment->RemoveOperation(limit);
            PrintGraph(*experiment, *source, *tap);
            check.Equal("operations after the deletion", std::size_t{2}, experiment->GetOperations().size());
            check.Equal("the tap's input after the deletion is connected", false, tap->input.IsConnected());
            tap->Connect(source->output);
            // The acquisition has stopped: its last frame is the source's current one, and the tap
            // linked to it now takes that frame at once.
            Say("the tap is connected to the source itself (stopped: it takes the last frame at once)");
            PrintGraph(*experiment, *source, *tap);
            check.Equal("operations the source feeds afterwards", std::size_t{1}, source->output.GetConnectedOperations().size());
        });

        Say("acquiring 2 more frames");
        acquisition.Acquire(2);
        worker.Call([&] {
            source->output.UpdateProgress({{Types::ProcessingStep::FrameCount, 5.0}});
            tap->node->Wait();
        });
        // The tap's counter is never reset, so it adds up 2 + 1 + 2 = 5. This equals the 3 + 2
        // frames acquired because the limit held back the third frame and connecting to the
        // stopped source delivered it.
        const int total = tap->node->frames;
        Say("the tap received " + std::to_string(total) + " frame(s) in all");
        check.Equal("frames the tap received in all (2 through the limit, the stopped source's last, 2 straight)", 5, total);

        // Destroys the experiment on the thread that built it. Left to the end of the block, it
        // would be destroyed on the host thread.
        worker.Call([&] { experiment.reset(); });
    }
    // Comes after the block, so that the acquisition, the worker and the COM pointers held in it
    // are gone before COM is shut down on this thread.
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection operationGraphSectionRegistration(61, "operation-graph", RunOperationGraph);

} // namespace OperationGraphSection

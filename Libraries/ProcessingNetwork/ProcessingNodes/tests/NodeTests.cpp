// The node framework: both name sets on one table, ids created by lookup, the four messages,
// release order, the error signal, UniqueNode, the apartment line, and a node over the stand-in's
// frame-limit filter whose event reaches the node through the event sink.
#include "CheckedCoCreateInstance.h"
#include "Node.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "pipelinesim/SimulatedAcquisition.h"
#include "strainex/Strainex.h"

#include <debugapi.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace NodeTests {

using namespace Qyr::Oskel::DataProcessing;
using Qyr::Oskel::Pipeline::ISink;
using Qyr::Oskel::Pipeline::ISource;

// Filled by the destructors of NamedSink and NamedSource, so the order of entries is the order of
// destruction. The list is global and outlives each test, which is why a test clears it before the
// part it measures.
std::vector<std::string> g_released;

struct NamedSink : ISink {
    explicit NamedSink(std::string n) : name(std::move(n)) {}
    ~NamedSink() override { g_released.push_back(name); }
    void Connect(ISource&) override {}
    void Disconnect() override {}
    std::string name;
};

struct NamedSource : ISource {
    explicit NamedSource(std::string n) : name(std::move(n)) {}
    ~NamedSource() override { g_released.push_back(name); }
    std::string name;
};

// The using declarations make the protected side of Node callable from the tests. GetSink and
// GetSource forward to GetInput and GetOutput, so whatever those do on an unknown id happens here
// as well.
class PlainNode : public IInternalNode, public Node {
public:
    PlainNode(bool sinks, bool sources) : Node(sinks, sources) {}
    std::shared_ptr<ISink> GetSink(std::size_t id) override { return GetInput(id); }
    std::shared_ptr<ISource> GetSource(std::size_t id) override { return GetOutput(id); }
    using Node::EmitMessage;
    using Node::RaiseError;
    using Node::RemoveInput;
    using Node::RemoveSink;
    using Node::SetInput;
    using Node::SetOutput;
    using Node::SetSink;
    using Node::SetSource;
};

// Turns the outcome of a call into text that a table row can compare. Only NotFoundException is
// caught; an exception of another type leaves this function and fails the test that called it.
std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const NotFoundException& e) {
        const std::exception& base = e;   // also a std::invalid_argument and a std::exception
        return base.what();
    }
    return "no exception";
}

TEST(Node, NodesWithoutPortsOrSettingsGiveTheirMessages)
{
    PlainNode none(false, false);
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // Texts are compared character for character, so the two spaces in the setter rows count. The
    // null pointers are never stored, because the missing port kind is reported first.
    const Row rows[] = {
        {"get sink", [&] { none.GetSink(0); }, "Node has no inputs."},
        {"set sink", [&] { none.SetSink(0, nullptr); }, "Node has  no inputs."},
        {"set input", [&] { none.SetInput(0, nullptr); }, "Node has  no inputs."},
        {"get source", [&] { none.GetSource(0); }, "Node has no outputs."},
        {"set source", [&] { none.SetOutput(0, nullptr); }, "Node has no outputs."},
        {"get settings", [&] { none.GetSettings(); }, "Node has no settings"},
        {"set settings", [&] {
             // SetSettings takes a reference, so the row needs a real object; this is the smallest
             // class that can be instantiated.
             struct Empty : ISettings {
                 std::unique_ptr<ISettings> Clone() const override { return std::make_unique<Empty>(); }
             } settings;
             none.SetSettings(settings);
         }, "Node has no settings"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MessageOf(row.call), row.message) << row.name;
    // Unlike the port lookups above, listing the ids of a node without ports gives an empty list
    // instead of throwing.
    EXPECT_TRUE(none.GetSinkIds().empty());
    EXPECT_TRUE(none.GetInputIds().empty());
    none.RemoveSink(3);   // no entry, no flags looked at
    none.Wait();
}

TEST(Node, BothNameSetsShareOneTableAndLookupsCreateIds)
{
    g_released.clear();
    {
        PlainNode node(true, true);
        // Ids are set out of order and through both names, 2 with SetInput and 0 with SetSink, so
        // the sorted list 0, 2, 5 below shows one table that orders its keys.
        node.SetInput(2, std::make_shared<NamedSink>("sink 2"));
        node.SetSink(0, std::make_shared<NamedSink>("sink 0"));
        node.SetSource(1, std::make_shared<NamedSource>("source 1"));
        node.SetOutput(0, std::make_shared<NamedSource>("source 0 first"));
        node.SetOutput(0, std::make_shared<NamedSource>("source 0"));
        EXPECT_EQ(g_released, std::vector<std::string>{"source 0 first"});   // replaced and released at once

        // The lookup returns null but still leaves an entry for 5, which is why 5 appears among
        // the ids on the next line.
        EXPECT_EQ(node.GetSink(5), nullptr);
        EXPECT_EQ(node.GetSinkIds(), (std::vector<std::size_t>{0, 2, 5}));
        EXPECT_EQ(node.GetInputIds(), node.GetSinkIds());
        EXPECT_EQ(node.GetOutputIds(), (std::vector<std::size_t>{0, 1}));
        EXPECT_EQ(static_cast<NamedSink&>(*node.GetSink(2)).name, "sink 2");
        // Takes out the empty entry that the lookup made. The sources keep ids 0 and 1, so
        // removing an input does not touch the outputs.
        node.RemoveInput(5);
        EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1}));
        // Drops the entry of the replaced source, so that only what the node releases at the
        // closing brace is compared.
        g_released.clear();
    }
    // Inputs before outputs, each in ascending id order.
    EXPECT_EQ(g_released, (std::vector<std::string>{"sink 0", "sink 2", "source 0", "source 1"}));
}

TEST(Node, ErrorAndMessageSignalAreOne)
{
    PlainNode node(true, false);
    std::vector<std::string> received;
    auto first = node.ConnectErrorSignal([&](const std::string& m) { received.push_back("error " + m); });
    auto second = node.ConnectMessageSignal([&](const std::string& m) { received.push_back("message " + m); });
    // Each of the three calls reaches both slots in the order they were connected: "a" gives
    // "error a" and then "message a", which makes six entries in all.
    node.RaiseError("a");
    node.EmitMessage("b");
    node.OnEventSinkError("c");
    EXPECT_EQ(received, (std::vector<std::string>{"error a", "message a", "error b", "message b", "error c", "message c"}));
}

TEST(Node, UniqueNodeDestroysThroughTheInternalInterface)
{
    g_released.clear();
    {
        UniqueNode<PlainNode> node = MakeUniqueNode<PlainNode>(true, false);
        node->SetSink(1, std::make_shared<NamedSink>("owned"));
        // release() empties the first owner, so the node is destroyed once, through the interface
        // type. The sink's name shows that this still runs the whole destructor chain down to the
        // ports.
        UniqueNode<IInternalNode> base(node.release());
    }
    EXPECT_EQ(g_released, std::vector<std::string>{"owned"});
}

// The pieces are joined because one line may reach the debug output in several writes. An empty
// result means that the check wrote nothing for the calling thread.
std::string ApartmentLineOnThisThread()
{
    Win32Test::ClearDebugOutput();
    CheckMtaApartment();
    std::string output;
    for (const std::string& piece : Win32Test::DebugOutput())
        output += piece;
    return output;
}

TEST(CheckMtaApartment, WritesTheApartmentOfOtherThreads)
{
    // The first single-threaded apartment of the process is the main one (3); it stays while
    // the other threads check theirs.
    std::promise<void> mainReady, done;
    // Written before mainReady is set and read after the wait on it, so the promise orders the two
    // accesses and no lock is needed.
    std::string mainLine;
    std::thread mainSta([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        mainLine = ApartmentLineOnThisThread();
        mainReady.set_value();
        // If this thread left its apartment now, the next single-threaded one would become the
        // main apartment and its row would read 3 instead of 0.
        done.get_future().wait();
        CoUninitialize();
    });
    mainReady.get_future().wait();
    EXPECT_EQ(mainLine, "Expected MTA apartment, got 3 instead\n");

    struct Row {
        const char* name;
        DWORD init;
        std::string expected;
    };
    const Row rows[] = {
        {"multithreaded", COINIT_MULTITHREADED, ""},
        {"single-threaded", COINIT_APARTMENTTHREADED, "Expected MTA apartment, got 0 instead\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string output;
        // A thread keeps the apartment it entered first, so each row gets a thread of its own. The
        // join comes before output is read.
        std::thread([&] {
            CoInitializeEx(nullptr, row.init);
            output = ApartmentLineOnThisThread();
            CoUninitialize();
        }).join();
        EXPECT_EQ(output, row.expected);
    }
    // Must come before the join, since the thread is waiting for it.
    done.set_value();
    mainSta.join();
}

// ---- A node over the stand-in's frame-limit filter ----------------------------------------------

struct StrainexLibrary {
    QYR_COM_UUID(StrainexLibrary, "8E3F1A20-4C6B-4D97-A5E2-1B7C9D0F3A11");
};

class LimitNode : public IInternalNode, public Node {
public:
    // Advise is the last step: a throw before it skips the destructor, and at that point there is
    // no event connection to undo.
    explicit LimitNode(LONG limit) : Node(true, true)
    {
        CheckMtaApartment();
        m_filter = Qyr::CheckedCoCreateInstance<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        Qyr::ThrowIfFailed(m_filter->get_Input(&input));
        SetSink(0, std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
        ATL::CComPtr<Flumen::IPipelineSource> output;
        Qyr::ThrowIfFailed(m_filter->get_Output(&output));
        SetSource(0, std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output));
        Qyr::ThrowIfFailed(m_filter->put_Limit(limit));
        // Registered before Advise, so that an event arriving straight after the connection
        // already finds its handler.
        m_events.RegisterHandler(0, &LimitNode::OnLimitReached);
        m_events.Advise(m_filter);
    }
    // The connection is cut while the filter and the counter still exist, so no event can reach a
    // node that is half destroyed.
    ~LimitNode() override
    {
        CheckMtaApartment();
        m_events.Unadvise();
    }
    std::shared_ptr<ISink> GetSink(std::size_t id) override { return GetInput(id); }
    std::shared_ptr<ISource> GetSource(std::size_t id) override { return GetOutput(id); }
    void Wait() override { Qyr::ThrowIfFailed(m_filter->Flush()); }

    void OnLimitReached() { ++limitReached; }

    // Atomic because the handler may run on another thread than the test that polls the value.
    std::atomic<int> limitReached{0};

private:
    ATL::CComPtr<Strainex::ILimitFramesFilter> m_filter;
    // Declared after m_filter and therefore destroyed before it. It keeps a reference to this
    // node, whose address must not change.
    Qyr::Oskel::Threading::DecoupledConnectionPointEventSink<LimitNode, StrainexLibrary, Strainex::ILimitFramesFilterEvents>
        m_events{*this};
};

TEST(Node, ANodeOverAStandInFilterHearsItsEvent)
{
    // S_FALSE is a success too, hence the comparison with 0. The inner block releases all COM
    // pointers before CoUninitialize.
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    {
        PipelineStandIn::SimulationSettings settings;
        settings.width = 16;
        settings.height = 16;
        PipelineStandIn::SimulatedAcquisition acquisition(settings);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(acquisition.GetOutput(0, &output), S_OK);
        auto source = std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output);

        // With a limit of 2 and three acquired frames the limit is reached, and the event is
        // expected once, not again for the third frame.
        auto node = MakeUniqueNode<LimitNode>(2);
        const auto ids = node->GetSinkIds();
        ASSERT_EQ(ids, std::vector<std::size_t>{0});
        node->GetSink(ids.front())->Connect(*source);
        ASSERT_EQ(acquisition.Acquire(3), S_OK);
        node->Wait();
        // The event may come after Wait has returned, so the test polls for up to five seconds and
        // goes on as soon as it is counted.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (node->limitReached == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(node->limitReached, 1);
        node->GetSink(0)->Disconnect();

        // The wrong kind of source is refused.
        Qyr::Oskel::Pipeline::SignalSlotSource other;
        // Connect accepts a reference to any ISource, so the mismatch can only be found at run
        // time.
        EXPECT_THROW(node->GetSink(0)->Connect(other), Qyr::Oskel::Pipeline::InvalidPipelineSourceCastException);
    }
    CoUninitialize();
}

} // namespace NodeTests

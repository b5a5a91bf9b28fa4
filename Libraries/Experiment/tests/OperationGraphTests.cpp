// The operation graph: creation and deletion in the network, inputs and their sources, flushing
// (diamonds, unreachable operations, cycles), progress, pipeline outputs and their connection
// handles, and the typed outputs.
#include "ExperimentLogCapture.h"
#include "TestExperiment.h"

#include "Modification/LoadHandle.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/Output.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"
#include "Spectra/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OperationGraphTests {

using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Pipeline::ISink;
using Qyr::Oskel::Pipeline::ISource;
using Qyr::Oskel::Types::ProcessingStep;
namespace Threading = Qyr::Oskel::Threading;

// A source that carries nothing but a name, so that a recording sink can write down which source
// it was linked to.
struct NamedSource : ISource {
    explicit NamedSource(std::string n) : name(std::move(n)) {}
    std::string name;
};

// A pipeline sink that writes what happens to it into a shared log.
struct RecordingSink : ISink {
    // The log is held by reference and belongs to the caller, so it has to outlive the sink. A
    // disconnect during teardown still writes to it.
    RecordingSink(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    // The cast is unchecked. Any source that reaches a recording sink has to be a NamedSource,
    // otherwise reading the name is undefined behaviour.
    void Connect(ISource& source) override { log.push_back(name + " connect " + static_cast<NamedSource&>(source).name); }
    void Disconnect() override { log.push_back(name + " disconnect"); }
    std::string name;
    std::vector<std::string>& log;
};

// The smallest operation the graph tests need: one image input, one image output, and a record of
// the flushes and progress maps it is given. Tests build graphs by passing one operation's output
// to another's Connect.
class TestOperation : public Operation
{
public:
    // CreateOperation supplies the experiment and the worker ahead of the arguments given to Make.
    // The worker has no use here but must stay in the signature. The flush list is kept by
    // reference, so operations made with the same list share it and their relative order shows.
    TestOperation(Experiment& experiment, Threading::BackgroundWorker&, std::string name, std::vector<std::string>& flushes)
        : Operation(experiment), m_name(std::move(name)), m_flushes(flushes), output(*this)
    {
    }
    ~TestOperation() override = default;

    // The sink is optional. Without one the call passes a null sink on to the input, which is
    // enough for tests that look only at the operation graph.
    void Connect(IImageOutput& source, std::shared_ptr<ISink> sink = nullptr)
    {
        // The check comes before the input is touched, so a refused second connection leaves the
        // first one in place and links no sink.
        input.ThrowIfConnected();
        input.Connect(source, std::move(sink));
    }
    void Disconnect() override { input.Disconnect(); }
    // Each operation records the map and then hands it to its own output, which calls the
    // operations connected downstream. Without the second step progress would stop at the first
    // operation below the sender.
    void UpdateProgress(const ProgressMap& progress) override
    {
        received.push_back(progress);
        output.UpdateProgress(progress);
    }

    using Operation::TriggerError;

    std::vector<ProgressMap> received;

protected:
    // Writes the name and does not pass the flush on. Operations further down therefore appear in
    // the list because the network visits them, not because their neighbour called them.
    void Flush(bool) override { m_flushes.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_flushes;

public:
    ImageOutput output;
    // Declared after the output and therefore destroyed before it, so an operation drops its own
    // connection while its output still exists.
    SingleInput<TestOperation, IImageOutput> input{*this};
};

// An operation that reports itself as a root. OperationNetwork::Flush starts its walk at such
// operations, so a graph without one flushes nothing.
class TestRoot : public TestOperation
{
public:
    using TestOperation::TestOperation;

protected:
    bool IsRoot() const override { return true; }
};

// One experiment with its network for each test, plus the two lists the helpers write to. The
// network is a reference into the experiment and is valid as long as the fixture is.
struct Graph : ::testing::Test {
    std::vector<std::string> log;   // what the recording sinks see; outlives the operations
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    std::vector<std::string> flushes;

    // The returned pointer is for looking at the operation; the network keeps the operation and
    // deletes it. T defaults to an ordinary operation, so roots have to be asked for with
    // Make<TestRoot>.
    template <typename T = TestOperation>
    T* Make(const std::string& name)
    {
        return network.CreateOperation<T>(name, flushes);
    }
};

// Creating an operation appends it in creation order, writes a log message and sets the modified
// flag. In an experiment built with a load handle the operation is still added, but the flag stays
// clear.
TEST_F(Graph, CreationAppendsAndMarksTheExperimentUnlessLoading)
{
    std::optional<Testing::LogCapture> capture;
    // The capture has to exist before the first operation is made, because the test looks for the
    // message that the creation writes.
    capture.emplace();
    TestOperation* first = Make<TestRoot>("first");
    TestOperation* second = Make("second");
    EXPECT_EQ(network.GetOperations(), (std::vector<Operation*>{first, second}));
    EXPECT_EQ(experiment.GetOperations(), network.GetOperations());
    EXPECT_TRUE(experiment.IsModified());
    bool found = false;
    // The test searches for the qualified method name inside each message, so other messages and
    // any text around the name do not matter.
    for (const std::string& message : capture->Messages())
        found = found || message.find("Qyr::Oskel::DataModel::OperationNetwork::CreateOperation") != std::string::npos;
    EXPECT_TRUE(found);

    // The handle stays alive to the end of the test, so the second experiment counts as loading
    // while its operation is created.
    auto handle = std::make_shared<LoadHandle>();
    Testing::TestExperiment loading(handle);
    loading.GetOperationNetwork().CreateOperation<TestOperation>(std::string("loaded"), flushes);
    EXPECT_FALSE(loading.IsModified());
    EXPECT_EQ(loading.GetOperations().size(), 1u);

    experiment.RemoveOperation(nullptr);   // ignored
    // The address is that of a vector, not of an operation. The expectation holds only if the
    // network compares the pointer with its entries before it dereferences it.
    network.DeleteOperation(reinterpret_cast<Operation*>(&flushes));   // not in the network: nothing
    EXPECT_EQ(network.GetOperations().size(), 2u);
}

// In the chain a -> b -> c the middle operation is known on two sides: in the sink list of a's
// output and as the source of c's input. Removing b has to clear both, or one neighbour would keep
// a pointer to a deleted operation.
TEST_F(Graph, DeletingAMiddleOperationLeavesBothNeighboursConsistent)
{
    TestOperation* a = Make<TestRoot>("a");
    TestOperation* b = Make("b");
    TestOperation* c = Make("c");
    b->Connect(a->output);
    c->Connect(b->output);
    EXPECT_EQ(a->output.GetConnectedOperations(), std::vector<Operation*>{b});

    // From here on b points to a deleted operation, so the rest of the test looks only at a and c.
    experiment.RemoveOperation(b);
    EXPECT_EQ(network.GetOperations(), (std::vector<Operation*>{a, c}));
    EXPECT_TRUE(a->output.GetConnectedOperations().empty());
    EXPECT_FALSE(c->input.IsConnected());
    // An input without a source throws instead of returning a reference to nothing, so callers
    // have to ask IsConnected first.
    try {
        c->input.GetSource();
        FAIL() << "an unconnected input gave a source";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not return the source of an unconnected input.");
    }
    c->Connect(a->output);   // the freed input connects again
    // GetSource returns the interface, which can lie at another address than the full output
    // object. The cast makes both pointers the same type before they are compared.
    EXPECT_EQ(&c->input.GetSource(), static_cast<IImageOutput*>(&a->output));
}

// A connected input refuses another connection, even to the same output with the same sink. After
// a disconnect the same pair can be connected again, and the input still counts one pipeline
// connection, not two.
TEST_F(Graph, ConnectingTwiceIsRefusedAndReconnectingReusesThePipelineEntry)
{
    TestOperation* a = Make<TestRoot>("a");
    TestOperation* b = Make("b");
    // The source is set before b connects, so the sink is linked at once and the first log entry
    // appears during Connect.
    static_cast<IImageOutput&>(a->output).SetSource(std::make_shared<NamedSource>("frames"));
    auto sink = std::make_shared<RecordingSink>("node", log);
    b->Connect(a->output, sink);
    try {
        b->Connect(a->output, sink);
        FAIL() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Connecting to an already connected input is not allowed.");
    }
    EXPECT_TRUE(b->input.IsConnected());
    b->Disconnect();
    EXPECT_FALSE(b->input.IsConnected());
    b->Connect(a->output, sink);
    EXPECT_EQ(b->input.PipelineConnectionCount(), 1u);
    // Two links and one unlink. The refused attempt in between left no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"node connect frames", "node disconnect", "node connect frames"}));
}

// The walk follows paths, not distinct operations: an operation is flushed once for each way that
// leads to it from a root. A path ends when it would meet an operation it already contains, which
// is what keeps a cycle from running forever.
TEST_F(Graph, FlushVisitsEveryPathFromTheRootsAndStopsOnCycles)
{
    // root -> left, right -> join (a diamond); lonely hangs off no root; x <-> y form a cycle below root.
    TestOperation* root = Make<TestRoot>("root");
    TestOperation* left = Make("left");
    TestOperation* right = Make("right");
    TestOperation* join = Make("join");
    Make("lonely");
    TestOperation* x = Make("x");
    TestOperation* y = Make("y");
    left->Connect(root->output);
    right->Connect(root->output);
    join->Connect(left->output);
    // The join's input takes one source; the right branch reaches it through an extra input.
    SingleInput<TestOperation, IImageOutput> second(*join);
    // This extra input belongs to join, so join now counts as a sink of right as well. Being a
    // local, it goes away before the fixture deletes the operations.
    second.Connect(right->output);
    x->Connect(root->output);
    y->Connect(x->output);
    // An additional input of x fed by y closes the cycle. The path root -> x -> y would lead back
    // to x and ends there.
    SingleInput<TestOperation, IImageOutput> back(*x);
    back.Connect(y->output);

    network.Flush(false);
    std::map<std::string, int> counts;
    // The expected list has seven entries: root, left, right, x and y once, and join twice,
    // through left and through right.
    for (const std::string& name : flushes)
        ++counts[name];
    EXPECT_EQ(counts["root"], 1);
    EXPECT_EQ(counts["join"], 2);
    // Looks the name up without inserting it, so the test shows that lonely has no entry at all.
    // It is neither a root nor connected to one.
    EXPECT_EQ(counts.count("lonely"), 0u);
    EXPECT_EQ(counts["x"], 1);
    EXPECT_EQ(counts["y"], 1);
    // Only the position of root is fixed. The order among its branches depends on the addresses of
    // the sinks, so it is not compared.
    EXPECT_EQ(flushes.front(), "root");
}

// One UpdateProgress on the root's output reaches middle, then leaf, then the slot on leaf's
// output, before the call returns. The sizes are therefore checked straight away without waiting.
TEST_F(Graph, ProgressTravelsDownstreamUnchangedInOneCall)
{
    TestOperation* root = Make<TestRoot>("root");
    TestOperation* middle = Make("middle");
    TestOperation* leaf = Make("leaf");
    middle->Connect(root->output);
    leaf->Connect(middle->output);
    std::vector<ProgressMap> display;
    // The slot stands in for a display at the end of the chain. It writes to a local vector, which
    // has to exist for as long as progress can arrive.
    auto connection = leaf->output.ConnectProgressChanged([&](const ProgressMap& map) { display.push_back(map); });

    // The map holds an ordinary value and a negative one. Both have to arrive as they are, so an
    // operation may not clamp or drop the -1.0.
    const ProgressMap map{{ProcessingStep::FrameCount, 3.0}, {ProcessingStep::AcquiringProgress, -1.0}};
    root->output.UpdateProgress(map);
    ASSERT_EQ(middle->received.size(), 1u);
    ASSERT_EQ(leaf->received.size(), 1u);
    ASSERT_EQ(display.size(), 1u);
    EXPECT_EQ(middle->received[0], map);
    EXPECT_EQ(leaf->received[0], map);
    EXPECT_EQ(display[0], map);
}

// The connected operations come back sorted by address, whatever the order of connecting, and
// adding the same sink again does not create a second entry.
TEST_F(Graph, SinksAreListedInAddressOrderOnce)
{
    TestOperation* root = Make<TestRoot>("root");
    std::vector<TestOperation*> sinks{Make("s1"), Make("s2"), Make("s3")};
    // The sinks connect in the reverse of their creation order, so a list that kept the order of
    // insertion or of creation would be told apart from a sorted one, unless the addresses happen
    // to agree.
    for (auto it = sinks.rbegin(); it != sinks.rend(); ++it)
        (*it)->Connect(root->output);
    root->output.AddSink(*sinks[0]);   // again: nothing changes
    std::vector<Operation*> expected(sinks.begin(), sinks.end());
    // Addresses from the heap need not rise with the order of creation, so the expected order has
    // to be computed at run time.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(root->output.GetConnectedOperations(), expected);

    TestOperation* other = Make("other");
    root->UnregisterOutput(other->output);   // not registered with root: nothing changes
    network.Flush(false);
    // The four are root, s1, s2 and s3. A duplicate entry for s1 would make it five, and other is
    // not reached because it is no root and has no source.
    EXPECT_EQ(flushes.size(), 4u);
}

// An error raised by an operation that is not connected to anything still reaches listeners of the
// experiment, with its text unchanged.
TEST_F(Graph, TriggerErrorReachesTheExperimentsErrorSignal)
{
    TestOperation* operation = Make("failing");
    // The promise carries the message over even if the signal is raised on another thread. It can
    // be set just once, so a second signal would make the slot throw.
    std::promise<std::string> received;
    auto connection = experiment.ConnectOnError([&](const std::string& message) { received.set_value(message); });
    operation->TriggerError("the filter stopped");
    auto future = received.get_future();
    // The wait is bounded, so a signal that does not come fails the test after five seconds
    // instead of blocking the run.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), "the filter stopped");
}

// ---- Pipeline outputs ---------------------------------------------------------------------------

TEST_F(Graph, PipelineConnectionsFollowTheSource)
{
    TestOperation* owner = Make("owner");
    auto first = std::make_shared<NamedSource>("first");
    auto second = std::make_shared<NamedSource>("second");
    IPipelineOutput& output = owner->output;   // the pipeline operations are public on the interface

    // One action on the shared output and the log entries that this action alone should cause. The
    // rows are not independent: each starts from the sources and handles the previous ones left
    // behind, so their order must stay.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    // Both handles start empty and are captured by reference, so what one step assigns is there
    // for the next.
    PipelineOutputConnection early;
    PipelineOutputConnection other;
    auto sinkA = std::make_shared<RecordingSink>("a", log);
    auto sinkB = std::make_shared<RecordingSink>("b", log);
    // Setting a source links the live handles, and replacing a source logs a new connect without a
    // disconnect before it. When early takes over other, sink a is dropped silently; the next
    // SetSource therefore reaches b alone. In the last row the handle is built from a source
    // directly, so it links at once, ignores the output's SetSource and unlinks at the end of its
    // scope.
    const Step steps[] = {
        {"handle before any source", [&] { early = output.Connect(sinkA); }, {}},
        {"first source links it", [&] { output.SetSource(first); }, {"a connect first"}},
        {"the same source again", [&] { output.SetSource(first); }, {}},
        {"reset", [&] { output.ResetSource(); }, {"a disconnect"}},
        {"reset without source", [&] { output.ResetSource(); }, {}},
        {"a new source", [&] { output.SetSource(second); }, {"a connect second"}},
        {"a second handle", [&] { other = output.Connect(sinkB); }, {"b connect second"}},
        {"move over a linked handle", [&] { early = std::move(other); }, {}},
        {"only the moved handle follows", [&] { output.SetSource(first); }, {"b connect first"}},
        {"disconnect", [&] { early.Disconnect(); }, {"b disconnect"}},
        {"disconnect again", [&] { early.Disconnect(); }, {}},
        {"an empty sink", [&] { PipelineOutputConnection none = output.Connect(nullptr); EXPECT_FALSE(none); }, {}},
        {"a bare source once", [&] { PipelineOutputConnection once(second, sinkA); output.SetSource(second); }, {"a connect second", "a disconnect"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Clearing before the action limits the comparison to this step, so a failure points at
        // the step named in the trace.
        log.clear();
        step.act();
        EXPECT_EQ(log, step.expected);
    }
    // One handle was disconnected and the other was moved from. Both have to read as empty.
    EXPECT_FALSE(early);
    EXPECT_FALSE(other);
}

// ---- Typed outputs ------------------------------------------------------------------------------

TEST_F(Graph, AnImageOutputUnlinksItsSinksBeforeItIsGoneAProfileOutputDoesNot)
{
    TestOperation* owner = Make("owner");
    // The outputs are made outside their operation's own members, so the test can destroy them one
    // at a time while the operation lives on.
    auto image = std::make_unique<ImageOutput>(*owner, std::make_shared<NamedSource>("image"));
    auto profile = std::make_unique<ProfileOutput>(*owner);
    static_cast<IPipelineOutput&>(*profile).SetSource(std::make_shared<NamedSource>("profile"));
    // The handles outlive the outputs, so what is logged while an output is destroyed comes from
    // the output and not from a handle going out of scope.
    PipelineOutputConnection imageLink = static_cast<IPipelineOutput&>(*image).Connect(std::make_shared<RecordingSink>("i", log));
    PipelineOutputConnection profileLink = static_cast<IPipelineOutput&>(*profile).Connect(std::make_shared<RecordingSink>("p", log));
    auto a = image->ConnectDestroyed([&] { log.push_back("image destroyed"); });
    auto b = profile->ConnectDestroyed([&] { log.push_back("profile destroyed"); });
    // Drops the entries written when the two sinks were linked, leaving only what the destruction
    // writes.
    log.clear();
    image.reset();
    profile.reset();
    // The image output unlinks its sink first and then announces its end. The profile output just
    // announces it, so p has no disconnect entry at this point.
    EXPECT_EQ(log, (std::vector<std::string>{"i disconnect", "image destroyed", "profile destroyed"}));
}

// A run through the outputs that carry data of their own, with the null or empty values they
// accept and the signals they pass on.
TEST_F(Graph, TypedOutputsKeepTheirDataAndSignals)
{
    TestOperation* owner = Make("owner");

    SpectrumImageOutput cubes(*owner);
    int cubeSignals = 0;
    // The slot also reads the cube back from the output, so the stored value has to be valid while
    // the signal is being delivered.
    auto cubeConnection = cubes.ConnectSpectrumCubeChanged([&](SpectrumCube* cube) {
        ++cubeSignals;
        EXPECT_EQ(cube, nullptr);
        EXPECT_EQ(cubes.GetSpectrumCube(), nullptr);
    });
    // A null cube is passed on like any other: the signal fires once with null as its argument.
    cubes.SetSpectrumCube(nullptr);
    EXPECT_EQ(cubeSignals, 1);

    TextureOutput texture(*owner);
    EXPECT_EQ(texture.GetDisplayRoot(), nullptr);

    // A null image is accepted when the output is made. The error comes later, when somebody asks
    // for the image.
    EelsSpectrumImageOutput eels(*owner, nullptr);
    try {
        eels.GetEelsSpectrumImage();
        FAIL() << "no image given";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "EelsSpectrumImage is not set");
    }

    ImageSeriesOutput series(*owner, nullptr);
    std::vector<std::pair<std::int32_t, bool>> seriesChanges;
    auto seriesConnection = series.ConnectSeriesChanged([&](const std::int32_t& frame, const bool& complete) {
        seriesChanges.emplace_back(frame, complete);
    });
    // The series is null here as well. Firing the signal just forwards the frame number and the
    // flag to the slots.
    series.FireSeriesChanged(4, true);
    EXPECT_EQ(seriesChanges, (std::vector<std::pair<std::int32_t, bool>>{{4, true}}));

    QuantifiedSpectrumOutput quantified(*owner);
    EXPECT_TRUE(quantified.GetSpectra(0).empty());   // not a quantification operation
}

// The container makes and owns its outputs, numbers them with the given id and signals every
// addition and removal, including the removals caused by its own destruction.
TEST_F(Graph, TheQuantifiedSpectraContainerSignalsWithIds)
{
    TestOperation* owner = Make("owner");
    {
        QuantifiedSpectraOutput container;
        // The connection objects go away before the container does, yet the expected log ends with
        // a removal signalled by the container's destructor. The test thus relies on a
        // subscription outliving the object returned for it.
        auto added = container.ConnectOutputAdded(
            [&](int id, QuantifiedSpectrumOutput& output) { log.push_back("added " + std::to_string(id) + " " + std::to_string(output.GetOutputId())); });
        auto removed = container.ConnectOutputRemoved([&](int id, QuantifiedSpectrumOutput& output) {
            log.push_back("removed " + std::to_string(id) + " " + std::to_string(output.GetOutputId()));
        });
        // The reference points into the container and must not be used after RemoveOutput. Both
        // slots still read the output's id, so the removal signal has to come while the output
        // exists.
        QuantifiedSpectrumOutput& three = container.AddOutput(*owner, 3);
        container.AddOutput(*owner, 5);
        EXPECT_EQ(three.GetOutputId(), 3);
        EXPECT_EQ(container.GetOutputs().size(), 2u);
        container.RemoveOutput(three);

        QuantifiedSpectraOutput other;
        // The other container has no listeners, so neither the addition of 9 nor its later removal
        // shows in the log.
        QuantifiedSpectrumOutput& foreign = other.AddOutput(*owner, 9);
        container.RemoveOutput(foreign);   // not held: nothing happens, nothing is deleted
        EXPECT_EQ(foreign.GetOutputId(), 9);
        EXPECT_EQ(container.GetOutputs().size(), 1u);
    }
    // The entry for 5 is written when the scope closes, without any call to RemoveOutput for it.
    EXPECT_EQ(log, (std::vector<std::string>{"added 3 3", "added 5 5", "removed 3 3", "removed 5 5"}));
}

// A token held by a slot of the spectrum's own signal: it is released when the spectrum is.
std::weak_ptr<int> WatchLifetime(Spectrum& spectrum)
{
    // The slot copies the shared pointer and the local one ends with the function, so the slot
    // becomes the sole owner. The weak pointer expires when the signal is destroyed together with
    // its spectrum.
    auto token = std::make_shared<int>(0);
    spectrum.ConnectSpectrumDataChangedSignal([token](ISpectrumOutput* const&) {});
    return token;
}

// A spectrum handed to an output stays with the caller; one that the output creates for itself is
// deleted with it. The constructor chosen decides which case applies.
TEST_F(Graph, ASpectrumOutputDeletesOnlyTheSpectrumItMade)
{
    TestOperation* owner = Make("owner");
    Spectrum given(experiment);
    // Watches the caller's spectrum over the whole table, so a deletion in either of the first two
    // rows would be seen at the end.
    const auto givenAlive = WatchLifetime(given);
    // The factory returns a fresh output for its row. The channel count is compared only where the
    // output made the spectrum itself.
    struct Row {
        const char* name;
        std::function<std::unique_ptr<SpectrumOutput>()> make;
        bool owns;
        std::int64_t channels;
    };
    // A spectrum pointer among the arguments means the spectrum is borrowed. Without one the
    // output creates it, with no bins unless a count follows: 64 gives a bin_count of 64.
    const Row rows[] = {
        {"given, no source", [&] { return std::make_unique<SpectrumOutput>(experiment, *owner, &given); }, false, 0},
        {"given, with source", [&] {
             return std::make_unique<SpectrumOutput>(experiment, *owner, std::make_shared<NamedSource>("s"), &given);
         }, false, 0},
        {"made empty", [&] {
             return std::make_unique<SpectrumOutput>(experiment, *owner, std::make_shared<NamedSource>("s"));
         }, true, 0},
        {"made with 64 bins", [&] {
             return std::make_unique<SpectrumOutput>(experiment, *owner, std::make_shared<NamedSource>("s"), 64);
         }, true, 64},
    };
    for (const Row& row : rows)
    {
        auto output = row.make();
        Spectrum* spectrum = output->GetSpectrum();
        EXPECT_EQ(spectrum == &given, !row.owns) << row.name;
        if (row.owns) {
            EXPECT_EQ(spectrum->GetData().bin_count, row.channels) << row.name;
        }
        // The watch is placed before the output is destroyed, because afterwards the pointer may
        // refer to a deleted spectrum. Expiry then has to match the ownership flag of the row.
        const auto alive = WatchLifetime(*spectrum);
        output.reset();
        EXPECT_EQ(alive.expired(), row.owns) << row.name;
    }
    EXPECT_FALSE(givenAlive.expired());

    // A plain nullptr would fit both the spectrum pointer and the shared source pointer. The cast
    // selects the overload that takes a spectrum.
    SpectrumOutput none(experiment, *owner, static_cast<Spectrum*>(nullptr));
    try {
        none.GetSpectrum();
        FAIL() << "no spectrum given";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No spectrum has been set to output");
    }
}

// Fixes the order in which a spectrum output is taken down: sinks first, so that nothing is linked
// any more when the spectrum goes, and the destroyed signal last.
TEST_F(Graph, ASpectrumOutputUnlinksItsSinksThenDeletesItsSpectrumBeforeItIsGone)
{
    TestOperation* owner = Make("owner");
    auto output = std::make_unique<SpectrumOutput>(experiment, *owner, std::make_shared<NamedSource>("eels"), 16);
    PipelineOutputConnection link = output->Connect(std::make_shared<RecordingSink>("s", log));
    // Writes its line when it is destroyed. Held by a slot of the spectrum's signal, it marks the
    // moment the spectrum is deleted.
    struct Release {
        std::vector<std::string>& log;
        ~Release() { log.push_back("spectrum deleted"); }
    };
    // The temporary that is copied from also writes its line when it dies here. That early entry
    // is removed by the clear further down.
    auto release = std::make_shared<Release>(Release{log});
    output->GetSpectrum()->ConnectSpectrumDataChangedSignal([release](ISpectrumOutput* const&) {});
    // Leaves the slot as the only owner. With the local pointer still set, the line would not
    // appear until the end of the test.
    release.reset();
    auto destroyed = output->ConnectDestroyed([&] { log.push_back("output destroyed"); });
    log.clear();
    output.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"s disconnect", "spectrum deleted", "output destroyed"}));
}

// Removing an output by hand is signalled, but outputs still held when the container dies are
// deleted silently. The container of quantified spectra behaves differently and signals those too.
TEST_F(Graph, TheSpectraContainerSignalsWithIdsAndDeletesWithoutSignals)
{
    TestOperation* owner = Make("owner");
    // The watch lives outside the inner scope, so it can be examined after the container has gone.
    auto alive = std::make_shared<std::weak_ptr<int>>();
    {
        SpectraOutput container(experiment, *owner);
        // Both slots log the id and the bin count of the spectrum. Reading the count on removal
        // requires the signal to come before the spectrum is deleted.
        auto added = container.ConnectOutputAdded([&](int id, SpectrumOutput& output) {
            log.push_back("added " + std::to_string(id) + " " + std::to_string(output.GetSpectrum()->GetData().bin_count));
        });
        auto removed = container.ConnectOutputRemoved([&](int id, SpectrumOutput& output) {
            log.push_back("removed " + std::to_string(id) + " " + std::to_string(output.GetSpectrum()->GetData().bin_count));
        });
        SpectrumOutput& first = container.AddOutput(4, 8, std::make_shared<NamedSource>("a"));
        SpectrumOutput& second = container.AddOutput(7, 32, std::make_shared<NamedSource>("b"));
        *alive = WatchLifetime(*second.GetSpectrum());
        // Removal takes the id as well as the output, here the pair that AddOutput was called with
        // and returned.
        container.RemoveOutput(4, first);

        SpectraOutput other(experiment, *owner);
        // An output can be added without a source. It still gets its spectrum, here with two bins.
        SpectrumOutput& foreign = other.AddOutput(9, 2, nullptr);
        container.RemoveOutput(9, foreign);   // not held: nothing happens, nothing is deleted
        EXPECT_EQ(foreign.GetSpectrum()->GetData().bin_count, 2);
    }
    EXPECT_TRUE(alive->expired());   // deleted with the container, without a removed signal
    EXPECT_EQ(log, (std::vector<std::string>{"added 4 8", "added 7 32", "removed 4 8"}));
}

} // namespace OperationGraphTests

#pragma once
// The processing-node framework: the node interfaces, the settings base, the base class Node with
// its tables of sinks (inputs) and sources (outputs) and its error (message) signal, and the owning
// pointer UniqueNode.
//
// Node answers two sets of names for one thing: GetSinkIds/GetSourceIds/SetSink/RemoveSink/
// RaiseError/ConnectErrorSignal and GetInputIds/GetOutputIds/SetInput/RemoveInput/EmitMessage/
// ConnectMessageSignal read and change the same tables and the same signal.

#include "ExperimentExport.h"

#include "Pipeline/PipelineInterfaces.h"

#include <fastsignals/signal.h>

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

// A node port or the settings of a node that lacks them. The texts are "Node has no inputs.",
// "Node has  no inputs." (SetSink/SetInput), "Node has no outputs." and "Node has no settings".
class EXPERIMENT_EXPORT NotFoundException : public std::invalid_argument
{
public:
    explicit NotFoundException(const std::string& message);
    ~NotFoundException() override;
};

// The base of every settings record: a record copies itself as its own concrete type.
class EXPERIMENT_EXPORT ISettings
{
public:
    virtual ~ISettings();
    virtual std::unique_ptr<ISettings> Clone() const = 0;
};

class EXPERIMENT_EXPORT INode
{
public:
    using ErrorCallback = fastsignals::function<void(const std::string&)>;

    virtual ~INode();
    virtual std::vector<std::size_t> GetSinkIds() = 0;
    virtual std::vector<std::size_t> GetSourceIds() = 0;
    virtual void SetSettings(const ISettings& settings) = 0;
    virtual const ISettings& GetSettings() const = 0;
    virtual void Wait() = 0;
    virtual fastsignals::connection ConnectErrorSignal(ErrorCallback callback) = 0;

    // The same slots under the other names.
    std::vector<std::size_t> GetInputIds() { return GetSinkIds(); }
    std::vector<std::size_t> GetOutputIds() { return GetSourceIds(); }
    fastsignals::connection ConnectMessageSignal(ErrorCallback callback) { return ConnectErrorSignal(std::move(callback)); }
};

// What operations use to wire nodes; a concrete node answers it with Node's lookups.
class EXPERIMENT_EXPORT IInternalNode
{
public:
    virtual std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) = 0;
    virtual std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) = 0;
    virtual ~IInternalNode();
};

class EXPERIMENT_EXPORT Node : public virtual INode
{
public:
    using Signal = fastsignals::signal<void(const std::string&)>;

    // Ids of the tables, ascending, including entries a lookup created empty.
    std::vector<std::size_t> GetSinkIds() override;
    std::vector<std::size_t> GetSourceIds() override;
    // Throw NotFoundException "Node has no settings".
    void SetSettings(const ISettings& settings) override;
    const ISettings& GetSettings() const override;
    // Nothing to wait for.
    void Wait() override;
    fastsignals::connection ConnectErrorSignal(ErrorCallback callback) override;

    // A failure inside an event sink of the node reaches the node's error signal.
    void OnEventSinkError(const std::string& message) { RaiseError(message); }

protected:
    Node(bool hasSinks, bool hasSources);
    ~Node() override;

    // Lookups for the concrete node's GetSink/GetSource: a copy of the stored pointer; an id
    // without an entry gets an empty one. A node without sinks (sources) throws
    // NotFoundException "Node has no inputs." ("Node has no outputs.").
    std::shared_ptr<Pipeline::ISink> GetInput(std::size_t id);
    std::shared_ptr<Pipeline::ISource> GetOutput(std::size_t id);

    // Insert or replace; a node without sinks throws "Node has  no inputs.", without sources
    // "Node has no outputs.".
    void SetSink(std::size_t id, std::shared_ptr<Pipeline::ISink> sink);
    void SetSource(std::size_t id, std::shared_ptr<Pipeline::ISource> source);
    void SetInput(std::size_t id, std::shared_ptr<Pipeline::ISink> sink) { SetSink(id, std::move(sink)); }
    void SetOutput(std::size_t id, std::shared_ptr<Pipeline::ISource> source) { SetSource(id, std::move(source)); }
    // Erase the entry when there is one.
    void RemoveSink(std::size_t id);
    void RemoveSource(std::size_t id);
    void RemoveInput(std::size_t id) { RemoveSink(id); }
    void RemoveOutput(std::size_t id) { RemoveSource(id); }

    // Calls every slot of the error signal with the UTF-8 message, on the calling thread.
    void RaiseError(const std::string& message);
    void EmitMessage(const std::string& message) { RaiseError(message); }

private:
    std::map<std::size_t, std::shared_ptr<Pipeline::ISink>> m_sinks;
    std::map<std::size_t, std::shared_ptr<Pipeline::ISource>> m_sources;
    bool m_hasSinks;
    bool m_hasSources;
    std::shared_ptr<Signal> m_errorSignal;
};

// Deletes a node through IInternalNode's virtual destructor.
struct NodeDeleter {
    void operator()(IInternalNode* node) const { delete node; }
};

template <typename T>
class UniqueNode : public std::unique_ptr<T, NodeDeleter>
{
public:
    using std::unique_ptr<T, NodeDeleter>::unique_ptr;
    UniqueNode() = default;
    explicit UniqueNode(std::unique_ptr<T> node) : std::unique_ptr<T, NodeDeleter>(node.release()) {}
};

// Makes a node of type T owned by a UniqueNode.
template <typename T, typename... Args>
UniqueNode<T> MakeUniqueNode(Args&&... args)
{
    return UniqueNode<T>(new T(std::forward<Args>(args)...));
}

// Writes "Expected MTA apartment, got <type> instead" to the library's debug stream when the
// calling thread is not in the multithreaded apartment. Never throws.
EXPERIMENT_EXPORT void CheckMtaApartment();

} // namespace Qyr::Oskel::DataProcessing

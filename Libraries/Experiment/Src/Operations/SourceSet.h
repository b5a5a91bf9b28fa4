#pragma once
// The bookkeeping of the sources of one kind that an operation is connected to: the connected
// outputs, their progress and destroyed subscriptions, and the pipeline connections from each
// source into a sink of the operation's nodes. Also known as OperationSourceConnections.

#include "Operations/Operation.h"
#include "Operations/Output.h"
#include "Operations/PipelineOutput.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

template <typename Source>
class SourceSet
{
public:
    explicit SourceSet(Operation& owner) : m_owner(owner) {}
    ~SourceSet() { RemoveAll(); }
    SourceSet(const SourceSet&) = delete;
    SourceSet& operator=(const SourceSet&) = delete;

    bool Contains(Source& source) const { return m_sources.count(&source) != 0; }
    bool Empty() const { return m_sources.empty(); }

    void Add(Source& source)
    {
        if (Contains(source))
            throw std::logic_error("Can not connect the same source twice");
        m_sources.insert(&source);
        m_progress[&source] = source.ConnectProgressChanged(
            [this](const ProgressMap& progress) { m_owner.UpdateProgress(progress); });
        if (auto* output = dynamic_cast<Output*>(&source)) {
            m_destroyed[&source] = output->ConnectDestroyed([this, &source] { Remove(source); });
            output->AddSink(m_owner);
        }
    }

    void Add(Source& source, const std::shared_ptr<Pipeline::ISink>& sink)
    {
        Add(source);
        if (sink)
            m_connections[sink] = static_cast<IPipelineOutput&>(source).Connect(sink);
    }

    void Remove(Source& source)
    {
        if (!Contains(source))
            return;
        if (auto* output = dynamic_cast<Output*>(&source))
            output->RemoveSink(m_owner);
        m_progress.erase(&source);
        m_destroyed.erase(&source);
        m_sources.erase(&source);
        if (m_sources.empty())
            m_owner.UpdateProgress({});
    }

    void RemoveAll()
    {
        for (Source* source : m_sources)
            if (auto* output = dynamic_cast<Output*>(source))
                output->RemoveSink(m_owner);
        m_sources.clear();
        m_progress.clear();
        m_destroyed.clear();
    }

    // Disconnects and forgets the pipeline connection into the sink, when there is one.
    void DisconnectSink(const std::shared_ptr<Pipeline::ISink>& sink)
    {
        auto found = m_connections.find(sink);
        if (found == m_connections.end())
            return;
        if (found->second)
            found->second.Disconnect();
        m_connections.erase(found);
    }

private:
    Operation& m_owner;
    std::set<Source*> m_sources;
    std::map<Source*, fastsignals::scoped_connection> m_progress;
    std::map<Source*, fastsignals::scoped_connection> m_destroyed;
    std::map<std::shared_ptr<Pipeline::ISink>, PipelineOutputConnection> m_connections;
};

template <typename Source>
using OperationSourceConnections = SourceSet<Source>;

} // namespace Qyr::Oskel::DataModel

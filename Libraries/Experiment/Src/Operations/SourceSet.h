#pragma once
// SourceSet<Source>: the sources of one kind that a multi-input operation reads (spectrum outputs,
// stream outputs). For each source the owner is one of the output's sinks, the output's progress
// reaches the owner's UpdateProgress, and the output's destruction removes it from the set. A
// source given with a pipeline sink also has its pipeline output joined to that sink; those joins
// are kept per sink and outlive the removal of the source. Used on the experiment's worker only.
// Also known as OperationSourceConnections. Displays keep their sources the same way (the owner
// is then the display: DisplaySourceConnections).

#include "Operations/Operation.h"
#include "Operations/Output.h"
#include "Operations/PipelineOutput.h"

#include <fastsignals/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

template <class Source, class Owner = Operation>
class SourceSet
{
public:
    explicit SourceSet(Owner& owner) : m_owner(owner) {}
    ~SourceSet()
    {
        RemoveAll();
        m_pipelineConnections.clear();
    }
    SourceSet(const SourceSet&) = delete;
    SourceSet& operator=(const SourceSet&) = delete;

    // std::logic_error "Can not connect the same source twice" for a source in the set.
    void Add(Source& source)
    {
        if (m_sources.count(&source) != 0)
            throw std::logic_error("Can not connect the same source twice");
        m_sources.insert(&source);
        const auto forward = [this](const ProgressMap& progress) { m_owner.UpdateProgress(progress); };
        if constexpr (requires { source.ConnectProgressChanged(forward); })
            m_progress[&source] = source.ConnectProgressChanged(forward);
        if (auto* output = dynamic_cast<Output*>(&source)) {
            if (m_progress.count(&source) == 0)
                m_progress[&source] = output->ConnectProgressChanged(forward);
            m_destroyed[&source] = output->ConnectDestroyed([this, &source] { Remove(source); });
            output->AddSink(m_owner);
        }
    }

    // Adds the source, then joins its pipeline output to `sink` (when given and the source has a
    // pipeline output), replacing an earlier join of that sink.
    void Add(Source& source, const std::shared_ptr<Pipeline::ISink>& sink)
    {
        Add(source);
        if (!sink)
            return;
        if (auto* pipeline = dynamic_cast<IPipelineOutput*>(&source))
            m_pipelineConnections[sink] = pipeline->Connect(sink);
    }

    // Called by Remove (also when a source is destroyed) after the source left the set, so the
    // owner can drop what it keeps for that source.
    void SetRemovedHandler(std::function<void(Source&)> handler) { m_removed = std::move(handler); }

    // A source not in the set changes nothing. The pipeline joins stay.
    void Remove(Source& source)
    {
        if (m_sources.count(&source) == 0)
            return;
        if (auto* output = dynamic_cast<Output*>(&source))
            output->RemoveSink(m_owner);
        m_progress.erase(&source);
        m_destroyed.erase(&source);
        m_sources.erase(&source);
        if (m_removed)
            m_removed(source);
        if (m_sources.empty())
            m_owner.UpdateProgress({});
    }

    // Every source leaves (without the empty progress call); the pipeline joins stay.
    void RemoveAll()
    {
        for (Source* source : m_sources)
            if (auto* output = dynamic_cast<Output*>(source))
                output->RemoveSink(m_owner);
        m_sources.clear();
        m_progress.clear();
        m_destroyed.clear();
    }

    // Disconnects and forgets the join of one sink.
    void ReleasePipelineConnection(const std::shared_ptr<Pipeline::ISink>& sink)
    {
        auto it = m_pipelineConnections.find(sink);
        if (it == m_pipelineConnections.end())
            return;
        it->second.Disconnect();
        m_pipelineConnections.erase(it);
    }

    bool Contains(const Source& source) const { return m_sources.count(const_cast<Source*>(&source)) != 0; }
    bool Empty() const { return m_sources.empty(); }
    const std::set<Source*>& Sources() const { return m_sources; }

private:
    Owner& m_owner;
    std::set<Source*> m_sources;
    std::map<Source*, fastsignals::scoped_connection> m_progress;
    std::map<Source*, fastsignals::scoped_connection> m_destroyed;
    std::map<std::shared_ptr<Pipeline::ISink>, PipelineOutputConnection> m_pipelineConnections;
    std::function<void(Source&)> m_removed;
};

template <class Source>
using OperationSourceConnections = SourceSet<Source>;

} // namespace Qyr::Oskel::DataModel

#pragma once
// SingleInput<Owner, Source>: one input of an operation (or display) connected to at most one
// output of the typed interface Source. It keeps the owner in the output's sinks, passes the
// output's progress to the owner, lets go when the output is destroyed, and holds one pipeline
// link per pipeline sink of the owner fed from the output. Built, connected and destroyed on the
// experiment's worker thread; IsConnected may be asked from any thread (a pipeline event handler
// asks it while the worker lets go of a destroyed source).

#include "Operations/Output.h"
#include "Operations/PipelineOutput.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

template <typename Owner, typename Source>
class SingleInput
{
public:
    explicit SingleInput(Owner& owner) : m_owner(owner) {}
    virtual ~SingleInput()
    {
        Disconnect();
        m_pipelineConnections.clear();
        m_progressConnection.disconnect();
        m_destroyedConnection.disconnect();
    }
    SingleInput(const SingleInput&) = delete;
    SingleInput& operator=(const SingleInput&) = delete;

    // Callers check IsConnected first (see ThrowIfConnected).
    void Connect(Source& source) { Connect(source, nullptr); }

    // Connects the input and, when `sink` is not null, links the source's pipeline output to it;
    // a sink given again reuses its entry.
    void Connect(Source& source, std::shared_ptr<Pipeline::ISink> sink)
    {
        Output& output = AsOutput(source);
        IPipelineOutput* pipeline = nullptr;
        if (sink) {
            pipeline = dynamic_cast<IPipelineOutput*>(&source);
            if (!pipeline)
                throw std::logic_error("The source of this input has no pipeline output.");
        }
        m_source.store(&source);
        m_progressConnection =
            output.ConnectProgressChanged([this](const ProgressMap& progress) { m_owner.UpdateProgress(progress); });
        m_destroyedConnection = output.ConnectDestroyed([this, &output] {
            output.RemoveSink(m_owner);
            m_progressConnection.disconnect();
            m_destroyedConnection.disconnect();
            m_source.store(nullptr);
        });
        output.AddSink(m_owner);
        if (pipeline) {
            PipelineOutputConnection link = pipeline->Connect(sink);
            m_pipelineConnections[sink] = std::move(link);
        }
    }

    // Unlinks every pipeline sink (the entries stay) and lets go of the source.
    void Disconnect()
    {
        for (auto& entry : m_pipelineConnections)
            if (entry.second)
                entry.second.Disconnect();
        if (Source* source = m_source.load()) {
            AsOutput(*source).RemoveSink(m_owner);
            m_progressConnection.disconnect();
            m_destroyedConnection.disconnect();
            m_source.store(nullptr);
        }
    }

    Source& GetSource() const
    {
        Source* source = m_source.load();
        if (!source)
            throw std::logic_error("Can not return the source of an unconnected input.");
        return *source;
    }
    Source& operator()() const { return GetSource(); }
    bool IsConnected() const { return m_source.load() != nullptr; }

    // The check every owner's Connect makes first.
    void ThrowIfConnected() const
    {
        if (IsConnected())
            throw std::logic_error("Connecting to an already connected input is not allowed.");
    }

    std::size_t PipelineConnectionCount() const { return m_pipelineConnections.size(); }

private:
    static Output& AsOutput(Source& source)
    {
        auto* output = dynamic_cast<Output*>(&source);
        if (!output)
            throw std::logic_error("The source of this input is not an output.");
        return *output;
    }

    Owner& m_owner;
    std::atomic<Source*> m_source{nullptr};
    fastsignals::scoped_connection m_progressConnection;
    fastsignals::scoped_connection m_destroyedConnection;
    std::map<std::shared_ptr<Pipeline::ISink>, PipelineOutputConnection> m_pipelineConnections;
};

} // namespace Qyr::Oskel::DataModel

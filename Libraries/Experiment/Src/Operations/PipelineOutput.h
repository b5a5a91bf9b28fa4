#pragma once
// The pipeline face of an output: its current pipeline source, replaced when the owner rebuilds
// the node behind it, and the move-only handle that keeps one sink linked to whatever source the
// output has.

#include "ExperimentExport.h"

#include "Pipeline/PipelineInterfaces.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::DataModel {

class PipelineOutputConnection;

using SourcePointer = std::shared_ptr<Pipeline::ISource>;
using SinkPointer = std::shared_ptr<Pipeline::ISink>;
using ReconnectSlot = fastsignals::function<void(const SourcePointer&)>;

class EXPERIMENT_EXPORT IPipelineOutput
{
public:
    IPipelineOutput();
    IPipelineOutput(const IPipelineOutput&);
    IPipelineOutput& operator=(const IPipelineOutput&);
    virtual ~IPipelineOutput();
    virtual fastsignals::connection ReconnectHandler(ReconnectSlot slot) = 0;
    virtual SourcePointer GetSource() = 0;
    virtual void SetSource(SourcePointer source) = 0;
    virtual PipelineOutputConnection Connect(SinkPointer sink) = 0;
    virtual void ResetSource() = 0;
};

// A sink linked to an output's source; follows the output's SetSource and ResetSource.
class EXPERIMENT_EXPORT PipelineOutputConnection
{
public:
    PipelineOutputConnection();
    // Links `sink` to the output's current source (when there is one) and follows its changes.
    PipelineOutputConnection(IPipelineOutput& output, SinkPointer sink);
    // Links `sink` to `source` once; follows nothing and keeps no reference to `source`.
    PipelineOutputConnection(const SourcePointer& source, SinkPointer sink);
    PipelineOutputConnection(PipelineOutputConnection&& other) noexcept;
    // Takes the other handle's sink and subscription; the sink held before stays linked to what
    // it was linked to, and is no longer followed.
    PipelineOutputConnection& operator=(PipelineOutputConnection&& other) noexcept;
    PipelineOutputConnection(const PipelineOutputConnection&) = delete;
    PipelineOutputConnection& operator=(const PipelineOutputConnection&) = delete;
    ~PipelineOutputConnection();

    // Unlinks the sink (its Disconnect), ends the subscription and lets go of the sink.
    void Disconnect();
    explicit operator bool() const { return static_cast<bool>(m_sink); }

private:
    SinkPointer m_sink;
    fastsignals::scoped_connection m_subscription;
};

class EXPERIMENT_EXPORT PipelineOutput : public virtual IPipelineOutput
{
public:
    PipelineOutput();
    explicit PipelineOutput(SourcePointer source);
    ~PipelineOutput() override;

protected:
    fastsignals::connection ReconnectHandler(ReconnectSlot slot) override;
    SourcePointer GetSource() override;
    // The same source again does nothing; another (also none) replaces it and emits it.
    void SetSource(SourcePointer source) override;
    // A null sink gives an empty handle.
    PipelineOutputConnection Connect(SinkPointer sink) override;
    // With a source: releases it and emits none; without: nothing.
    void ResetSource() override;

private:
    SourcePointer m_source;
    fastsignals::signal<void(const SourcePointer&)> m_reconnect;
};

} // namespace Qyr::Oskel::DataModel

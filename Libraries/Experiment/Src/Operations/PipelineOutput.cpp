/*
 * Lets a sink follow an output whose source can be set, replaced or cleared at run time. The
 * output announces each change through its reconnect signal, and a connection object translates
 * that into Connect or Disconnect calls on its sink. Whoever holds the connection object controls
 * the link, since destroying it detaches the sink.
 */
#include "Operations/PipelineOutput.h"

namespace Qyr::Oskel::DataModel {

IPipelineOutput::IPipelineOutput() = default;
IPipelineOutput::IPipelineOutput(const IPipelineOutput&) = default;
IPipelineOutput& IPipelineOutput::operator=(const IPipelineOutput&) = default;
IPipelineOutput::~IPipelineOutput() = default;

// ---- PipelineOutputConnection -------------------------------------------------------------------

PipelineOutputConnection::PipelineOutputConnection() = default;

PipelineOutputConnection::PipelineOutputConnection(IPipelineOutput& output, SinkPointer sink) : m_sink(std::move(sink))
{
    if (!m_sink)
        return;
    // The subscription below reports only later changes, so a source that is already present has
    // to be connected here.
    if (const SourcePointer source = output.GetSource())
        m_sink->Connect(*source);
    SinkPointer followed = m_sink;   // the slot keeps the sink alive as long as it is subscribed
    m_subscription = output.ReconnectHandler([followed](const SourcePointer& source) {
        if (source)
            followed->Connect(*source);
        else
            followed->Disconnect();
    });
}

PipelineOutputConnection::PipelineOutputConnection(const SourcePointer& source, SinkPointer sink) : m_sink(std::move(sink))
{
    // This form is bound to one fixed source: there is no subscription, so later changes of an
    // output do not reach the sink.
    if (m_sink && source)
        m_sink->Connect(*source);
}

PipelineOutputConnection::PipelineOutputConnection(PipelineOutputConnection&& other) noexcept
    : m_sink(std::move(other.m_sink)), m_subscription(std::move(other.m_subscription))
{
}

PipelineOutputConnection& PipelineOutputConnection::operator=(PipelineOutputConnection&& other) noexcept
{
    if (this != &other) {
        m_subscription.disconnect();
        m_subscription = std::move(other.m_subscription);
        m_sink = std::move(other.m_sink);
    }
    return *this;
}

PipelineOutputConnection::~PipelineOutputConnection()
{
    Disconnect();
}

void PipelineOutputConnection::Disconnect()
{
    // The sink pointer is cleared at the end, so when the destructor follows an explicit call, the
    // sink is not disconnected a second time.
    if (m_sink)
        m_sink->Disconnect();
    m_subscription.disconnect();
    m_sink.reset();
}

// ---- PipelineOutput -----------------------------------------------------------------------------

PipelineOutput::PipelineOutput() = default;
PipelineOutput::PipelineOutput(SourcePointer source) : m_source(std::move(source)) {}
PipelineOutput::~PipelineOutput() = default;

fastsignals::connection PipelineOutput::ReconnectHandler(ReconnectSlot slot)
{
    return m_reconnect.connect(std::move(slot));
}

SourcePointer PipelineOutput::GetSource()
{
    return m_source;
}

void PipelineOutput::SetSource(SourcePointer source)
{
    // Setting the same source again emits nothing, which spares the sinks a needless reconnection.
    if (source == m_source)
        return;
    m_source = std::move(source);
    // Slots get this local copy, which keeps the source alive and unchanged during the emission
    // even if one of them sets another source.
    const SourcePointer current = m_source;
    m_reconnect(current);
}

PipelineOutputConnection PipelineOutput::Connect(SinkPointer sink)
{
    // A null sink yields an empty connection that subscribes to nothing.
    if (!sink)
        return {};
    return PipelineOutputConnection(*this, std::move(sink));
}

void PipelineOutput::ResetSource()
{
    if (!m_source)
        return;
    m_source.reset();
    // The null pointer tells each following connection to disconnect its sink; the subscriptions
    // remain, so a later SetSource connects the sinks again.
    m_reconnect(SourcePointer());
}

} // namespace Qyr::Oskel::DataModel

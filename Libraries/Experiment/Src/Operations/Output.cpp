/*
 * Ties an operation's output to its owner for the whole of its life and records, without owning
 * them, the operations and displays that read it. Progress and destruction go out through signals.
 */
#include "Operations/Output.h"

namespace Qyr::Oskel::DataModel {

IOutput::IOutput() = default;
IOutput::~IOutput() = default;

Output::Output(Operation& owner) : m_operation(owner)
{
    m_operation.RegisterOutput(*this);
}

Output::~Output()
{
    // The owner is told first, so the slots of the destroyed signal run when the output is already
    // unregistered. Emitting from the body matters because the members still exist here.
    m_operation.UnregisterOutput(*this);
    m_destroyed();
}

Operation& Output::GetOperation() const
{
    return m_operation;
}

std::vector<Operation*> Output::GetConnectedOperations() const
{
    // The caller gets a copy and may add or remove sinks while walking it.
    return {m_sinkOperations.begin(), m_sinkOperations.end()};
}

std::vector<Display*> Output::GetConnectedDisplays() const
{
    return {m_sinkDisplays.begin(), m_sinkDisplays.end()};
}

fastsignals::connection Output::ConnectProgressChanged(ProgressSlot slot)
{
    return m_progress.connect(std::move(slot));
}

void Output::UpdateProgress(const ProgressMap& progress)
{
    m_progress(progress);
}

void Output::AddSink(Operation& operation)
{
    m_sinkOperations.insert(&operation);
}

void Output::AddSink(Display& display)
{
    m_sinkDisplays.insert(&display);
}

void Output::RemoveSink(Operation& operation)
{
    m_sinkOperations.erase(&operation);
}

void Output::RemoveSink(Display& display)
{
    m_sinkDisplays.erase(&display);
}

fastsignals::connection Output::ConnectDestroyed(fastsignals::function<void()> slot)
{
    return m_destroyed.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel

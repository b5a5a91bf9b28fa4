/*
 * Provides the shared base behaviour of graph operations: a list of outputs, default hooks and the
 * recursive flush. Outputs are held as plain pointers that the operation does not own, so they
 * must be unregistered before they disappear. DeepFlush follows them to the connected operations
 * and relies on m_onFlushPath to end in cyclic graphs.
 */
#include "Operations/Operation.h"

#include "Experiment/Experiment.h"
#include "Operations/Output.h"

#include <algorithm>
#include <vector>

namespace Qyr::Oskel::DataModel {

Operation::Operation(Experiment& experiment) : ModifiableObject(experiment), m_experiment(experiment) {}

Operation::~Operation() = default;

void Operation::UpdateProgress(const ProgressMap&) {}

void Operation::RegisterOutput(Output& output)
{
    m_outputs.push_back(&output);
}

void Operation::UnregisterOutput(Output& output)
{
    const auto it = std::find(m_outputs.begin(), m_outputs.end(), &output);
    if (it != m_outputs.end())
        m_outputs.erase(it);
}

std::shared_ptr<Threading::BasePresenter> Operation::GetDisplayRoot(const IOutput&)
{
    return {};
}

bool Operation::IsRoot() const
{
    return false;
}

void Operation::Flush(bool) {}

// If A feeds B and C, and both feed D, the order is A, B, D, C, D.
void Operation::DeepFlush(bool flag)
{
    if (m_onFlushPath)
        return;
    m_onFlushPath = true;
    // The destructor clears the flag on every exit, including an exception from Flush; otherwise
    // later flushes would skip this operation.
    struct PathEnd {
        bool& onPath;
        ~PathEnd() { onPath = false; }
    } end{m_onFlushPath};
    Flush(flag);
    // Iterating over a copy keeps the loop valid if a flush registers or unregisters outputs.
    const std::list<Output*> outputs = m_outputs;
    for (Output* output : outputs) {
        const std::vector<Operation*> sinks = output->GetConnectedOperations();
        for (Operation* sink : sinks)
            sink->DeepFlush(flag);
    }
}

void Operation::TriggerError(const std::string& message)
{
    m_experiment.OnError(message);
}

InputOperation::InputOperation(Experiment& experiment) : Operation(experiment) {}
InputOperation::~InputOperation() = default;

bool InputOperation::IsRoot() const
{
    return true;
}

} // namespace Qyr::Oskel::DataModel

/*
 * Owns an experiment's operations in the order they were added and hands out raw pointers to them.
 * Deleting takes entries out of the list first and destroys them afterwards, while flushing walks
 * a copied list of pointers.
 */
#include "Operations/OperationNetwork.h"

#include "Experiment/Experiment.h"
#include "Operations/Operation.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

OperationNetwork::OperationNetwork(Experiment& experiment, Threading::BackgroundWorker& worker)
    : ModifiableObject(experiment)
    , m_experiment(experiment)
    , m_worker(worker)
{
}

OperationNetwork::~OperationNetwork()
{
    // Creation order: each operation's outputs tell the inputs still connected to them.
    for (auto& operation : m_operations)
        operation.reset();
    m_operations.clear();
}

Operation* OperationNetwork::AddOperation(std::unique_ptr<Operation> operation)
{
    Operation* raw = operation.get();
    m_operations.push_back(std::move(operation));
    return raw;
}

void OperationNetwork::DeleteOperation(Operation* operation)
{
    // Keeps the removed entries until the function returns, so their destructors run after the
    // loop. A destructor that came back to the network in mid-loop could invalidate the iterator.
    std::vector<std::unique_ptr<Operation>> gone;
    for (auto it = m_operations.begin(); it != m_operations.end();)
    {
        if (it->get() == operation)
        {
            gone.push_back(std::move(*it));
            it = m_operations.erase(it);
        }
        else
            ++it;
    }
}

void OperationNetwork::Flush(bool force)
{
    // This walks a copy, so an operation added during a DeepFlush does not disturb the loop and is
    // not visited in this pass.
    for (Operation* op : GetOperations())
        if (op->IsRoot())
            op->DeepFlush(force);
}

std::vector<Operation*> OperationNetwork::GetOperations() const
{
    std::vector<Operation*> result;
    for (const auto& op : m_operations)
        result.push_back(op.get());
    return result;
}

IOperationFactories::~IOperationFactories() = default;
IImageQuantificationOperationFactory::~IImageQuantificationOperationFactory() = default;

} // namespace Qyr::Oskel::DataModel

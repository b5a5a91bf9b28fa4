#pragma once
// The operations of one experiment, in network order. The network owns them.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"

#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class Operation;

class EXPERIMENT_EXPORT OperationNetwork : public ModifiableObject
{
public:
    OperationNetwork(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~OperationNetwork() override;

    // Takes the operation; returns it.
    Operation* AddOperation(std::unique_ptr<Operation> operation);
    // Takes out and destroys every entry holding the pointer; unknown pointers change nothing.
    void DeleteOperation(Operation* operation);
    // DeepFlush with the flag on every root operation, in network order.
    void Flush(bool force);
    std::vector<Operation*> GetOperations() const;

private:
    Threading::BackgroundWorker& m_worker;
    std::vector<std::unique_ptr<Operation>> m_operations;
};

// The factories of the operations that need more than the network (the operation subsystem
// implements them). The experiment hands its network over once, right after creating it.
class IImageQuantificationOperationFactory;

class EXPERIMENT_EXPORT IOperationFactories
{
public:
    virtual ~IOperationFactories();
    virtual void SetOperationNetwork(OperationNetwork& network) = 0;
    virtual std::unique_ptr<IImageQuantificationOperationFactory> CreateImageQuantificationOperationFactory() = 0;
};

class EXPERIMENT_EXPORT IImageQuantificationOperationFactory
{
public:
    virtual ~IImageQuantificationOperationFactory();
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The operations of one experiment, in network order. The network owns them.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"

#include <map>
#include <memory>
#include <utility>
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

    // Constructs T(experiment, worker, args...), appends it, reports the modification
    // "Qyr::Oskel::DataModel::OperationNetwork::CreateOperation" and returns it; the network owns it.
    template <typename T, typename... Args>
    T* CreateOperation(Args&&... args)
    {
        auto operation = std::make_unique<T>(m_experiment, m_worker, std::forward<Args>(args)...);
        T* raw = operation.get();
        AddOperation(std::move(operation));
        SetModified("Qyr::Oskel::DataModel::OperationNetwork::CreateOperation");
        return raw;
    }

    // Takes the operation (appended at the end) without reporting a modification; returns it.
    Operation* AddOperation(std::unique_ptr<Operation> operation);
    // Takes out and destroys every entry holding the pointer; unknown pointers change nothing.
    void DeleteOperation(Operation* operation);
    // DeepFlush with the flag on every root operation, in creation order.
    void Flush(bool force);
    // The operations in creation order.
    std::vector<Operation*> GetOperations() const;

    Experiment& GetExperiment() const { return m_experiment; }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }

private:
    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::vector<std::unique_ptr<Operation>> m_operations;
};

// The factories of the operations that need more than the network (the operation subsystem
// implements them). The experiment hands its network over once, right after creating it.
class IImageQuantificationOperationFactory;
class Image;
class ImageQuantificationOperation;
class ImageQuantificationSettingsModel;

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
    // A new operation for a new acquisition, owned by the network.
    virtual ImageQuantificationOperation* CreateImageQuantificationOperation(ImageQuantificationSettingsModel& settings) = 0;
    // A new operation over the saved element maps (by atomic number) of a reopened experiment.
    virtual ImageQuantificationOperation* CreateImageQuantificationOperation(ImageQuantificationSettingsModel& settings,
                                                                             std::map<int, Image*>& images) = 0;
};

} // namespace Qyr::Oskel::DataModel

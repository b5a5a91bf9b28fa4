#pragma once
// TrivaneOperation: the principal-component view of a spectrum image. It keeps one image output
// per requested component (ids 0 to count - 1), removing the outputs no longer wanted (after
// disconnecting the operations that read them) and creating the missing ones. The component
// images themselves are not computed: TriggerPCAAnalysis does nothing and the outputs have no
// pipeline source.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT TrivaneOperation : public Operation
{
public:
    // The component indices to create and to remove, each ascending.
    struct ComponentsUpdateContext {
        std::vector<std::int32_t> toCreate;
        std::vector<std::int32_t> toRemove;
    };

    TrivaneOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~TrivaneOperation() override;

    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(ISpectrumImageOutput& output);
    void Disconnect() override;
    // The spectrum image's progress does not reach the component outputs.
    void UpdateProgress(const ProgressMap&) override {}

    // A different count updates the outputs; the same count changes nothing.
    void SetComponentsCount(int count);
    int GetComponentsCount() const { return m_componentsCount; }
    // std::out_of_range "invalid map<K, T> key" for a component without an output.
    IImageOutput& ComponentMapOutput(int index) const;
    // Computes nothing (the component images are not computed).
    void TriggerPCAAnalysis();

private:
    void UpdateComponentImageOutputs();
    ComponentsUpdateContext GetComponentsUpdateContext() const;
    void CreateComponentImageOutput(int index);
    void RemoveComponentImageOutput(int index);

    std::unique_ptr<SingleInput<TrivaneOperation, ISpectrumImageOutput>> m_input;
    std::map<std::int32_t, std::unique_ptr<ImageOutput>> m_componentOutputs;
    std::int32_t m_componentsCount = 0;
};

} // namespace Qyr::Oskel::DataModel

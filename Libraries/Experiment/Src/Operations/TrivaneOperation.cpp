// TrivaneOperation: one image output per requested principal component (see the header).
#include "Operations/TrivaneOperation.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

TrivaneOperation::TrivaneOperation(Experiment& experiment, Threading::BackgroundWorker&)
    : Operation(experiment),
      m_input(std::make_unique<SingleInput<TrivaneOperation, ISpectrumImageOutput>>(*this))
{
}

TrivaneOperation::~TrivaneOperation()
{
    // The outputs go first (their destroyed signals let readers go), then the input.
    m_componentOutputs.clear();
    m_input.reset();
}

void TrivaneOperation::Connect(ISpectrumImageOutput& output)
{
    // Throws before the new output is touched, so an existing connection stays as it was.
    m_input->ThrowIfConnected();
    m_input->Connect(output);
}

void TrivaneOperation::Disconnect()
{
    // Makes a call without a connection harmless.
    if (m_input->IsConnected())
        m_input->Disconnect();
}

void TrivaneOperation::SetComponentsCount(int count)
{
    if (count == m_componentsCount)
        return;
    // Stored before the update, which reads m_componentsCount to work out the wanted indices. A
    // count of zero or less wants none and removes every output.
    m_componentsCount = count;
    UpdateComponentImageOutputs();
}

IImageOutput& TrivaneOperation::ComponentMapOutput(int index) const
{
    const auto found = m_componentOutputs.find(index);
    if (found == m_componentOutputs.end())
        throw std::out_of_range("invalid map<K, T> key");
    return *found->second;
}

void TrivaneOperation::TriggerPCAAnalysis()
{
}

TrivaneOperation::ComponentsUpdateContext TrivaneOperation::GetComponentsUpdateContext() const
{
    // set_difference needs both lists sorted: this one is counted upwards, and the other comes
    // from a std::map, which iterates in key order.
    std::vector<std::int32_t> wanted;
    for (std::int32_t index = 0; index < m_componentsCount; ++index)
        wanted.push_back(index);
    std::vector<std::int32_t> present;
    for (const auto& entry : m_componentOutputs)
        present.push_back(entry.first);
    ComponentsUpdateContext context;
    // Going from 3 to 5 components, wanted is 0 to 4 and present 0 to 2, so 3 and 4 are created.
    // Going from 5 to 2 removes 2, 3 and 4.
    std::set_difference(wanted.begin(), wanted.end(), present.begin(), present.end(), std::back_inserter(context.toCreate));
    std::set_difference(present.begin(), present.end(), wanted.begin(), wanted.end(), std::back_inserter(context.toRemove));
    return context;
}

void TrivaneOperation::UpdateComponentImageOutputs()
{
    // The lists are copies of the indices, so the map can change during the loops.
    const ComponentsUpdateContext context = GetComponentsUpdateContext();
    for (const std::int32_t index : context.toRemove)
        RemoveComponentImageOutput(index);
    for (const std::int32_t index : context.toCreate)
        CreateComponentImageOutput(index);
}

void TrivaneOperation::CreateComponentImageOutput(int index)
{
    auto output = std::make_unique<ImageOutput>(*this);
    // The output id equals the map key.
    output->AssignOutputId(index);
    m_componentOutputs.emplace(index, std::move(output));
}

void TrivaneOperation::RemoveComponentImageOutput(int index)
{
    const auto found = m_componentOutputs.find(index);
    if (found == m_componentOutputs.end())
        throw std::out_of_range("invalid map<K, T> key");
    // A local copy of the list, so disconnecting readers cannot disturb the loop. They must let go
    // before erase destroys the output.
    const std::vector<Operation*> readers = found->second->GetConnectedOperations();
    for (Operation* reader : readers)
        reader->Disconnect();
    m_componentOutputs.erase(found);
}

} // namespace Qyr::Oskel::DataModel

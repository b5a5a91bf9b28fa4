/*
 * Wraps a sum node whose sinks and source count from 1, while callers number the inputs from 0.
 * Each input links one spectrum output to one sink, and the index check in InputAt guards the
 * methods that take an index. Leaving an input out of the sum does not touch its connection.
 */
#include "Operations/SpectrumSumOperation.h"

#include "SpectrumStreamNodes.h"

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataModel {

SpectrumSumOperation::SpectrumSumOperation(Experiment& experiment, Threading::BackgroundWorker&)
    : Operation(experiment), m_sumNode(std::make_unique<DataProcessing::SpectrumSumNode>())
{
    // The filter starts with fewer inputs than a detector has segments.
    m_sumNode->EnsureInputCount(InputCount);
    m_output = std::make_unique<SpectrumOutput>(experiment, *this, m_sumNode->GetSource(1));
    for (auto& input : m_inputs)
        input = std::make_unique<Input>(*this);
}

SpectrumSumOperation::~SpectrumSumOperation()
{
    // The inputs hold connections to the node's sinks and the output was built on its source, so
    // the node is released last.
    Disconnect();
    m_output.reset();
    for (auto& input : m_inputs)
        input.reset();
    m_sumNode.reset();
}

SpectrumSumOperation::Input& SpectrumSumOperation::InputAt(long index) const
{
    if (index < 0 || index >= InputCount)
        throw std::out_of_range("The spectrum sum has inputs 0 to 5, not " + std::to_string(index));
    return *m_inputs[static_cast<std::size_t>(index)];
}

void SpectrumSumOperation::Connect(ISpectrumOutput& source, int index)
{
    Input& input = InputAt(index);
    input.ThrowIfConnected();
    // Input 0 feeds sink 1 and input 5 feeds sink 6.
    input.Connect(source, m_sumNode->GetSink(static_cast<std::size_t>(index) + 1));
}

void SpectrumSumOperation::Disconnect(int index)
{
    Input& input = InputAt(index);
    if (input.IsConnected())
        input.Disconnect();
}

void SpectrumSumOperation::Disconnect()
{
    // The null test also covers an array slot that holds no input.
    for (auto& input : m_inputs)
        if (input && input->IsConnected())
            input->Disconnect();
}

void SpectrumSumOperation::SetInputSumStatus(long index, bool included)
{
    // Called only for its range check, before the index is narrowed.
    InputAt(index);
    m_sumNode->SetInputSumStatus(static_cast<std::int32_t>(index), included);
    // Set after the node call, so a throw there leaves the remembered status unchanged.
    m_summed[static_cast<std::size_t>(index)] = included;
}

bool SpectrumSumOperation::IsInputSummed(int index) const
{
    InputAt(index);
    return m_summed[static_cast<std::size_t>(index)];
}

bool SpectrumSumOperation::IsConnected(int index) const
{
    return InputAt(index).IsConnected();
}

void SpectrumSumOperation::Flush(bool)
{
    m_sumNode->Wait();
}

ISpectrumOutput& SpectrumSumOperation::Output() const
{
    return *m_output;
}

} // namespace Qyr::Oskel::DataModel

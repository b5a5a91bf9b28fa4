/*
 * Feeds one image source into a drift measuring node and exposes three of the node's sources as
 * image outputs: the image, the reference and the cross-correlation. The correlation function is
 * kept in m_function and pushed to the node as a number by ApplyFunction, at construction and
 * again on each change.
 */
#include "Operations/DriftMeasurementOperation.h"

#include "DriftMeasureNode.h"
#include "LookupTables.h"

#include "Diagnostics/LibraryTexts.h"

namespace Qyr::Oskel::DataModel {

namespace DriftMeasurementDetail {

std::int32_t CorrelationNumber(CorrelationFunction function)
{
    const auto it = g_correlationFunctionMap.find(function);
    // A function without an entry in the table ends in an exception here, so the end iterator is
    // never dereferenced.
    if (it == g_correlationFunctionMap.end())
        Exception::ThrowInvalidMapKey();
    return it->second;
}

} // namespace DriftMeasurementDetail

DriftMeasurementOperation::DriftMeasurementOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                     CorrelationFunction function)
    : Operation(experiment)
    , m_node(std::make_unique<DataProcessing::DriftMeasureNode>())
    , m_input(std::make_unique<SingleInput<DriftMeasurementOperation, IImageOutput>>(*this))
    , m_imageOutput(std::make_unique<ImageOutput>(*this, m_node->GetSource(0)))
    , m_referenceOutput(std::make_unique<ImageOutput>(*this, m_node->GetSource(1)))
    , m_correlationOutput(std::make_unique<ImageOutput>(*this, m_node->GetSource(2)))
    , m_function(function)
{
    ApplyFunction();
}

DriftMeasurementOperation::~DriftMeasurementOperation()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
    // The outputs were built on sources of the node, so they are released before it, and the node
    // goes last.
    m_correlationOutput.reset();
    m_referenceOutput.reset();
    m_imageOutput.reset();
    m_input.reset();
    m_node.reset();
}

void DriftMeasurementOperation::Connect(IImageOutput& source)
{
    // Only one source at a time: a second Connect throws until Disconnect has been called, and the
    // existing connection stays.
    m_input->ThrowIfConnected();
    m_input->Connect(source, m_node->GetSink(1));
}

void DriftMeasurementOperation::Disconnect()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
}

void DriftMeasurementOperation::SetDriftCorreleation(CorrelationFunction function)
{
    m_function = function;
    ApplyFunction();
}

void DriftMeasurementOperation::ApplyFunction()
{
    // The settings are built afresh on each call, so fields other than correlation return to their
    // defaults, including any set directly through GetDriftMeasureNode.
    DataProcessing::IDriftMeasureNode::Settings settings;
    settings.correlation = DriftMeasurementDetail::CorrelationNumber(m_function);
    m_node->SetSettings(settings);
}

IImageOutput& DriftMeasurementOperation::GetImageOutput() const
{
    return *m_imageOutput;
}

IImageOutput& DriftMeasurementOperation::GetRefOutput() const
{
    return *m_referenceOutput;
}

IImageOutput& DriftMeasurementOperation::GetCrossCorrelationOutput() const
{
    return *m_correlationOutput;
}

DataProcessing::IDriftMeasureNode& DriftMeasurementOperation::GetDriftMeasureNode() const
{
    return *m_node;
}

} // namespace Qyr::Oskel::DataModel

/*
 * Puts a scale node between one image input and one image output, and forwards the node's refusals
 * as experiment errors. Connecting links the source to the node's sink, so frames pass through
 * without further calls here.
 */
#include "Operations/ScaleOperation.h"

#include "FrameRefusals.h"
#include "ImageGeometryNodes.h"

namespace Qyr::Oskel::DataModel {

// The initializer of m_output reads m_node, which works because the header declares m_node first;
// members are built in declaration order.
ScaleOperation::ScaleOperation(Experiment& experiment, Threading::BackgroundWorker&, const Qyr::Imaging::size_2d<int>& size)
    : Operation(experiment)
    , m_node(std::make_unique<DataProcessing::ScaleNode>())
    , m_input(std::make_unique<SingleInput<ScaleOperation, IImageOutput>>(*this))
    , m_output(std::make_unique<ImageOutput>(*this, m_node->GetSource(1)))
{
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_node->ReportRefusalsTo(*m_refusals);
    m_node->SetSize(size);
}

ScaleOperation::~ScaleOperation()
{
    m_refusals.reset();
    m_output.reset();
    m_input.reset();
    m_node.reset();
}

void ScaleOperation::Connect(IImageOutput& output)
{
    m_input->ThrowIfConnected();
    m_input->Connect(output, m_node->GetSink(1));
}

void ScaleOperation::Disconnect()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
}

void ScaleOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

} // namespace Qyr::Oskel::DataModel

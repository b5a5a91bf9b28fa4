/*
 * Feeds a folded transform through an inverse-FFT filter and offers the filter's result as an
 * image output. The output is built once in the constructor, while the filter's input pin is
 * fetched anew for each link. Connect goes through m_input, which records the link; LoadInverseFft
 * links the pin directly and leaves m_input out of it.
 */
#include "Operations/InverseFftOperation.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "KELVO/KelvoException.h"
#include "strainex/NumericFilters.h"

namespace Qyr::Oskel::DataModel {

namespace InverseFftOperationDetail {

std::shared_ptr<Pipeline::ImagingPipelineSink> InputOf(Strainex::IInverseFftFilter* filter)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(filter->get_Input(&input), "IInverseFftFilter::get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

} // namespace InverseFftOperationDetail

InverseFftOperation::InverseFftOperation(Experiment& experiment, Threading::BackgroundWorker&)
    : Operation(experiment)
{
    KELVO::RunStep("Qyr::Oskel::DataModel::InverseFftOperation::InverseFftOperation", [this] {
        // The filter comes first because the output below wraps its source pin.
        m_filter = CheckedCoCreateInstance<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
        m_input = std::make_unique<SingleInput<InverseFftOperation, IImageOutput>>(*this);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ThrowIfFailed(m_filter->get_Output(&output), "IInverseFftFilter::get_Output");
        m_output = std::make_unique<ImageOutput>(*this, std::make_shared<Pipeline::ImagingPipelineSource>(output));
    });
}

InverseFftOperation::~InverseFftOperation()
{
    // The link is taken down while the filter and output still exist; they are released after it.
    if (m_input && m_input->IsConnected())
        m_input->Disconnect();
    m_output.reset();
    m_input.reset();
    m_filter.Release();
}

void InverseFftOperation::Connect(IImageOutput& folded)
{
    KELVO::RunStep("Qyr::Oskel::DataModel::InverseFftOperation::Connect", [&] {
        // Checked before the filter's pin is requested, so a refused second Connect leaves the
        // existing link as it was.
        m_input->ThrowIfConnected();
        m_input->Connect(folded, InverseFftOperationDetail::InputOf(m_filter));
    });
}

void InverseFftOperation::LoadInverseFft(IImageOutput& stored)
{
    KELVO::RunStep("Qyr::Oskel::DataModel::InverseFftOperation::LoadInverseFft", [&] {
        IPipelineOutput& pipeline = stored;
        // The source is read once, at the time of the call; if the stored output gets another
        // source later, this method has to be called again to follow it.
        if (auto source = pipeline.GetSource())
            InverseFftOperationDetail::InputOf(m_filter)->Connect(*source);
    });
}

void InverseFftOperation::Disconnect()
{
    // Without a recorded connection this does nothing, so repeated calls are harmless.
    if (m_input->IsConnected())
        m_input->Disconnect();
}

void InverseFftOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

} // namespace Qyr::Oskel::DataModel

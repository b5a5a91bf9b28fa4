/*
 * Wraps the COM DPC filter as an operation with segment inputs and one image output. The
 * constructor creates the filter, publishes the filter's output as the source of m_output and
 * hands over the rotation angle, while GetSinks exposes the filter's input pins for the X and Y
 * components. A failing COM call surfaces through ThrowIfFailed.
 */
#include "Operations/DpcOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "flumen/Flumen.h"
#include "strainex/NumericFilters.h"

namespace Qyr::Oskel::DataModel {

DpcOperation::DpcOperation(Experiment& experiment, Threading::BackgroundWorker&, Image* dpcImage,
                           double detectorRotationAngle, bool decoupled)
    : InputSegmentsOperation(experiment, detectorRotationAngle, decoupled)
{
    m_filter = CheckedCoCreateInstance<Strainex::IDpcFilter>(Strainex::CLSID_DpcFilter);
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_filter);
    m_output = std::make_unique<ImageOutput>(*this);
    m_dpcImage = dpcImage;
    Initialize();
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "IDpcFilter::get_Output");
    static_cast<IPipelineOutput&>(*m_output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(output));
    // Until here only the base class has the angle; the filter learns it from this call.
    ApplySettings();
}

DpcOperation::DpcOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const DpcOperationContext& context)
    : DpcOperation(experiment, worker, context.dpcImage, context.detectorRotationAngle, false)
{
}

DpcOperation::~DpcOperation()
{
    // The refusal callback captures this, so it goes first. m_output wraps a source obtained from
    // the filter and is dropped before the filter is released.
    m_refusals.reset();
    Disconnect();
    m_output.reset();
    m_filter.Release();
}

void DpcOperation::ApplySettings()
{
    ThrowIfFailed(m_filter->put_Angle(static_cast<float>(GetDetectorRotationAngle())), "IDpcFilter::put_Angle");
}

void DpcOperation::SetDetectorRotationAngle(double angle)
{
    // The base stores the angle first, because ApplySettings reads it back through
    // GetDetectorRotationAngle.
    InputSegmentsOperation::SetDetectorRotationAngle(angle);
    ApplySettings();
}

std::vector<std::shared_ptr<Pipeline::ISink>> DpcOperation::GetSinks()
{
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(m_filter->get_Inputs(&pins), "IDpcFilter::get_Inputs");
    return PinSinks(pins);
}

void DpcOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

} // namespace Qyr::Oskel::DataModel

/*
 * Wraps a COM image-arithmetic filter that combines two profiles, first operand on pin 0 and
 * second on pin 1. The constructor creates the filter, selects the operation and publishes the
 * filter's output as the source of m_output. ConnectOperands then links the two inputs to the
 * filter's pins, after which the data flows through the pipeline without further calls here.
 * Frames that the filter refuses are reported through TriggerError.
 */
#include "Operations/ProfileMathematicsOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "LookupTables.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "Diagnostics/LibraryTexts.h"
#include "strainex/NumericFilters.h"

namespace Qyr::Oskel::DataModel {

namespace ProfileMathematicsDetail {

// The collection returns a plain IDispatch, so the pin is queried for IPipelineInput. A pin
// without that interface gives a null pointer, which is turned into an E_NOINTERFACE exception.
ATL::CComPtr<Flumen::IPipelineInput> OperandPin(Flumen::IPipelinePins* pins, LONG index)
{
    ATL::CComPtr<IDispatch> pin;
    ThrowIfFailed(pins->get_Item(index, &pin), "IPipelinePins::get_Item");
    ATL::CComQIPtr<Flumen::IPipelineInput> input(pin);
    if (!input)
        throw HResultException(E_NOINTERFACE, "IPipelineInput");
    return ATL::CComPtr<Flumen::IPipelineInput>(input);
}

} // namespace ProfileMathematicsDetail

ProfileMathematicsOperation::ProfileMathematicsOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                         MathematicsOperationType type)
    : Operation(experiment), m_first(std::make_unique<SingleInput<ProfileMathematicsOperation, IProfileOutput>>(*this)),
      m_second(std::make_unique<SingleInput<ProfileMathematicsOperation, IProfileOutput>>(*this)),
      m_output(std::make_unique<ProfileOutput>(*this))
{
    m_filter = CheckedCoCreateInstance<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
    const auto found = g_profileMathematicsOperationMap.find(type);
    if (found == g_profileMathematicsOperationMap.end())
        Exception::ThrowInvalidMapKey();
    ThrowIfFailed(m_filter->put_Operation(found->second), "IImageArithmeticFilter::put_Operation");
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_filter);
    // Comes last because GetSource asks m_filter for its output pin, so the filter must already
    // exist.
    static_cast<IProfileOutput&>(*m_output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(GetSource(*m_output)));
}

ProfileMathematicsOperation::~ProfileMathematicsOperation()
{
    // The refusal callback captures this and watches the filter, so it goes before the filter and
    // the output.
    m_refusals.reset();
    m_filter.Release();
    m_output.reset();
    m_second.reset();
    m_first.reset();
}

void ProfileMathematicsOperation::ConnectOperands(IProfileOutput& first, IProfileOutput& second)
{
    using namespace ProfileMathematicsDetail;
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(m_filter->get_Inputs(&pins), "IImageArithmeticFilter::get_Inputs");
    // Both pins are fetched before either input is connected, so a failing pin lookup leaves both
    // operands untouched.
    auto firstSink = std::make_shared<Pipeline::ImagingPipelineSink>(OperandPin(pins, 0));
    auto secondSink = std::make_shared<Pipeline::ImagingPipelineSink>(OperandPin(pins, 1));
    m_first->ThrowIfConnected();
    m_first->Connect(first, firstSink);
    m_second->ThrowIfConnected();
    m_second->Connect(second, secondSink);
}

void ProfileMathematicsOperation::Disconnect()
{
    m_first->Disconnect();
    m_second->Disconnect();
}

void ProfileMathematicsOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

ATL::CComPtr<Flumen::IPipelineSource> ProfileMathematicsOperation::GetSource(IOutput&)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "IImageArithmeticFilter::get_Output");
    return output;
}

std::vector<IOutput*> ProfileMathematicsOperation::GetConnectedSources() const
{
    std::vector<IOutput*> sources;
    // An unconnected input throws when asked for its source, hence the check. The list holds zero,
    // one or two entries.
    if (m_first->IsConnected())
        sources.push_back(&m_first->GetSource());
    if (m_second->IsConnected())
        sources.push_back(&m_second->GetSource());
    return sources;
}

IProfileOutput& ProfileMathematicsOperation::Output() const
{
    return *m_output;
}

} // namespace Qyr::Oskel::DataModel

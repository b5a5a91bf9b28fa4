/*
 * Feeds two image components, X and Y, into the two sinks of a filter supplied by a subclass,
 * either directly or through one queue per component. Every link goes through ComponentSink, which
 * alone decides between queue and filter. The inputs remember the sources, while the link members
 * hold what Enable makes, so Disable can cut these and Enable can find the sources again. In
 * decoupled mode the subclass must have run Initialize, or the queues lead nowhere.
 */
#include "Operations/InputSegmentsOperation.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace InputSegmentsDetail {

std::shared_ptr<Pipeline::ISink> QueueInput(Conduvia::IDecouplingQueueFilter* queue)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(queue->get_Input(&input), "IDecouplingQueueFilter::get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

std::shared_ptr<Pipeline::ImagingPipelineSource> QueueOutput(Conduvia::IDecouplingQueueFilter* queue)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(queue->get_Output(&output), "IDecouplingQueueFilter::get_Output");
    return std::make_shared<Pipeline::ImagingPipelineSource>(output);
}

} // namespace InputSegmentsDetail

std::vector<std::shared_ptr<Pipeline::ISink>> PinSinks(IDispatch* pinsObject)
{
    // A null object or one without the pin interface ends in the same exception. A failure on a
    // later pin throws too, so a caller never gets a partial list.
    ATL::CComQIPtr<Flumen::IPipelinePins> pins(pinsObject);
    if (!pins)
        throw HResultException(E_NOINTERFACE, "IPipelinePins");
    LONG count = 0;
    ThrowIfFailed(pins->get_Count(&count), "IPipelinePins::get_Count");
    std::vector<std::shared_ptr<Pipeline::ISink>> sinks;
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop because CComPtr expects to be empty when its address is taken.
        ATL::CComPtr<IDispatch> pin;
        ThrowIfFailed(pins->get_Item(i, &pin), "IPipelinePins::get_Item");
        ATL::CComQIPtr<Flumen::IPipelineInput> input(pin);
        if (!input)
            throw HResultException(E_NOINTERFACE, "IPipelineInput");
        sinks.push_back(std::make_shared<Pipeline::ImagingPipelineSink>(input));
    }
    return sinks;
}

InputSegmentsOperation::InputSegmentsOperation(Experiment& experiment, double detectorRotationAngle, bool decoupled)
    : Operation(experiment)
    , m_detectorRotationAngle(detectorRotationAngle)
    , m_decoupled(decoupled)
    , m_xInput(std::make_unique<SingleInput<InputSegmentsOperation, IImageOutput>>(*this))
    , m_yInput(std::make_unique<SingleInput<InputSegmentsOperation, IImageOutput>>(*this))
{
    // The queues are created in both modes, but linking them has to wait: GetSinks is pure virtual
    // and cannot reach the subclass from this constructor.
    m_xQueue = CheckedCoCreateInstance<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
    m_yQueue = CheckedCoCreateInstance<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
}

InputSegmentsOperation::~InputSegmentsOperation()
{
    // The inputs and links go before the queues, since in decoupled mode they lead into the
    // queues' inputs.
    m_xInput->Disconnect();
    m_yInput->Disconnect();
    m_xLink = PipelineOutputConnection();
    m_yLink = PipelineOutputConnection();
    m_yQueue.Release();
    m_xQueue.Release();
}

void InputSegmentsOperation::Initialize()
{
    if (!m_decoupled)
        return;
    // Both queue outputs are linked before either queue starts, so the filter is in place when
    // frames begin to move.
    auto sinks = GetSinks();
    sinks.at(0)->Connect(*InputSegmentsDetail::QueueOutput(m_xQueue));
    sinks.at(1)->Connect(*InputSegmentsDetail::QueueOutput(m_yQueue));
    ThrowIfFailed(m_xQueue->Start(), "IDecouplingQueueFilter::Start");
    ThrowIfFailed(m_yQueue->Start(), "IDecouplingQueueFilter::Start");
}

std::shared_ptr<Pipeline::ISink> InputSegmentsOperation::ComponentSink(std::size_t index)
{
    // When decoupled, index 0 picks the X queue and any other index the Y queue; otherwise an
    // index past the filter's sinks throws std::out_of_range.
    if (m_decoupled)
        return InputSegmentsDetail::QueueInput(index == 0 ? m_xQueue : m_yQueue);
    return GetSinks().at(index);
}

void InputSegmentsOperation::Connect(const std::vector<IImageOutput*>& components)
{
    ConnectXComponent(*components.at(0));
    ConnectYComponent(*components.at(1));
}

void InputSegmentsOperation::ConnectXComponent(IImageOutput& source)
{
    // Checked first, so a second source is refused and the existing connection stays as it was.
    m_xInput->ThrowIfConnected();
    m_xInput->Connect(source, ComponentSink(0));
}

void InputSegmentsOperation::ConnectYComponent(IImageOutput& source)
{
    m_yInput->ThrowIfConnected();
    m_yInput->Connect(source, ComponentSink(1));
}

void InputSegmentsOperation::Enable()
{
    // Flushed before the new links exist, so the flush concerns only frames queued earlier.
    if (m_decoupled)
        Flush(false);
    IPipelineOutput& x = m_xInput->GetSource();
    m_xLink = x.Connect(ComponentSink(0));
    IPipelineOutput& y = m_yInput->GetSource();
    m_yLink = y.Connect(ComponentSink(1));
}

void InputSegmentsOperation::Disable()
{
    // The tests make a repeated Disable, or one without Enable, do nothing.
    if (m_xLink)
        m_xLink.Disconnect();
    if (m_yLink)
        m_yLink.Disconnect();
}

void InputSegmentsOperation::Disconnect()
{
    // Unlike Disable, this also forgets the sources, so Enable throws until both components are
    // connected again.
    m_xInput->Disconnect();
    m_yInput->Disconnect();
    if (m_xLink)
        m_xLink.Disconnect();
    if (m_yLink)
        m_yLink.Disconnect();
}

void InputSegmentsOperation::Flush(bool)
{
    if (!m_decoupled)
        return;
    // The flag has no effect here. If the X flush fails, the exception leaves Y unflushed.
    ThrowIfFailed(m_xQueue->Flush(), "IDecouplingQueueFilter::Flush");
    ThrowIfFailed(m_yQueue->Flush(), "IDecouplingQueueFilter::Flush");
}

std::vector<IOutput*> InputSegmentsOperation::GetConnectedSources() const
{
    std::vector<IOutput*> sources;
    // GetSource throws on an unconnected input, hence the tests; the result holds X before Y and
    // may be empty.
    if (m_xInput->IsConnected())
        sources.push_back(&m_xInput->GetSource());
    if (m_yInput->IsConnected())
        sources.push_back(&m_yInput->GetSource());
    return sources;
}

void InputSegmentsOperation::SetDetectorRotationAngle(double angle)
{
    // Only stores the value; a subclass whose filter needs the angle has to override this.
    m_detectorRotationAngle = angle;
}

} // namespace Qyr::Oskel::DataModel

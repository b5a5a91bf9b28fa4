/*
 * Drives a COM sum filter whose input pins are addressed by index, while the graph side of each
 * input is keyed by the source's address. Connect fills the graph side first, then links the
 * source's pipeline output to its pin. The pin has to exist by then, so SetImageInputCount comes
 * before connecting to any index above 0.
 */
#include "Operations/SumMaskOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "strainex/NumericFilters.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SumMaskDetail {

ATL::CComPtr<Flumen::IPipelinePins> PinsOf(Strainex::IImageSumFilter* filter)
{
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(filter->get_Inputs(&pins), "IImageSumFilter::get_Inputs");
    return pins;
}

// Also serves as a check that a pin can be fetched: a failed lookup throws, and some callers
// discard the result.
ATL::CComPtr<IDispatch> PinAt(Flumen::IPipelinePins* pins, LONG index)
{
    ATL::CComPtr<IDispatch> pin;
    ThrowIfFailed(pins->get_Item(index, &pin), "IPipelinePins::get_Item");
    return pin;
}

} // namespace SumMaskDetail

SumMaskOperation::SumMaskOperation(Experiment& experiment, Threading::BackgroundWorker&)
    : Operation(experiment), m_inputs(std::make_unique<Inputs>())
{
    using namespace SumMaskDetail;
    m_filter = CheckedCoCreateInstance<Strainex::IImageSumFilter>(Strainex::CLSID_ImageSumFilter);
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_filter);
    // This single pin matches the initial m_inputCount of 1, from which SetImageInputCount works
    // out its difference.
    ThrowIfFailed(PinsOf(m_filter)->Add(1), "IPipelinePins::Add");
    PinAt(PinsOf(m_filter), 0);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "IImageSumFilter::get_Output");
    m_output = std::make_unique<ImageOutput>(*this, std::make_shared<Pipeline::ImagingPipelineSource>(output));
}

SumMaskOperation::~SumMaskOperation()
{
    // The refusal callback captures this, so it goes first. Links are undone while the filter
    // still exists, and m_inputs goes last because Disconnect dereferences it.
    m_refusals.reset();
    m_pinConnections.clear();
    m_output.reset();
    m_filter.Release();
    Disconnect();
    m_inputs.reset();
}

void SumMaskOperation::Connect(IImageOutput& source, int index)
{
    using namespace SumMaskDetail;
    if (m_inputs->sources.count(&source))
        throw std::logic_error("Can not connect the same source twice");
    // The reference cast throws std::bad_cast for a source that is not a graph output, before
    // anything has been registered.
    auto& output = dynamic_cast<DataModel::Output&>(static_cast<IOutput&>(source));
    m_inputs->sources.insert(&source);
    m_inputs->outputs[&source] = &output;
    m_inputs->progressConnections[&source] =
        output.ConnectProgressChanged([this](const ProgressMap& progress) { UpdateProgress(progress); });
    m_inputs->destroyedConnections[&source] = output.ConnectDestroyed([this, pointer = &source] { Forget(pointer); });
    output.AddSink(*this);

    // The source is already registered here, so a throw from the pin lookup leaves it in the graph
    // without a link.
    ATL::CComPtr<IDispatch> item = PinAt(PinsOf(m_filter), index);
    ATL::CComQIPtr<Flumen::IPipelineInput> pin(item);
    if (!pin)
        throw HResultException(E_NOINTERFACE, "IPipelineInput");
    auto sink = std::make_shared<Pipeline::ImagingPipelineSink>(pin);
    // The link stored at this index is undone before the pin takes the new source.
    if (auto stored = m_pinConnections.find(index); stored != m_pinConnections.end())
        stored->second.Disconnect();
    PipelineOutputConnection link = static_cast<IPipelineOutput&>(source).Connect(sink);
    m_pinConnections[index] = std::move(link);
}

void SumMaskOperation::Forget(IImageOutput* source)
{
    m_inputs->outputs.at(source)->RemoveSink(*this);
    m_inputs->outputs.erase(source);
    m_inputs->progressConnections.erase(source);
    m_inputs->destroyedConnections.erase(source);
    m_inputs->sources.erase(source);
    // An empty map is published only when the last source goes; while others remain, the last
    // progress stands.
    if (m_inputs->sources.empty())
        UpdateProgress({});
}

void SumMaskOperation::SetImageInputCount(int count)
{
    using namespace SumMaskDetail;
    const int current = m_inputCount;
    if (count == current)
        return;
    if (count < current) {
        // Pins go from the highest index down, so the indices still to be removed do not shift:
        // from 4 to 2, pin 3 goes, then pin 2. Growing from 1 to 4 adds three pins in one call and
        // then fetches pins 1, 2 and 3.
        for (int i = current - 1; i >= count; --i)
            ThrowIfFailed(PinsOf(m_filter)->Remove(i), "IPipelinePins::Remove");
        PinsOf(m_filter);
    } else {
        ATL::CComPtr<Flumen::IPipelinePins> pins = PinsOf(m_filter);
        ThrowIfFailed(pins->Add(count - current), "IPipelinePins::Add");
        for (int i = current; i < count; ++i)
            PinAt(pins, i);
    }
    // The stored count is what the filter reports, not the argument, and it is assigned only after
    // every call has succeeded.
    LONG reported = 0;
    ThrowIfFailed(PinsOf(m_filter)->get_Count(&reported), "IPipelinePins::get_Count");
    m_inputCount = int(reported);
}

void SumMaskOperation::Disconnect()
{
    // The sinks are removed while the outputs map is still filled, since at() throws for a missing
    // key.
    for (IImageOutput* source : m_inputs->sources)
        m_inputs->outputs.at(source)->RemoveSink(*this);
    m_inputs->sources.clear();
    m_inputs->outputs.clear();
    m_inputs->progressConnections.clear();
    m_inputs->destroyedConnections.clear();
    m_pinConnections.clear();
}

void SumMaskOperation::UpdateProgress(const ProgressMap& progress)
{
    // The destructor resets the output before Disconnect drops the progress subscriptions, so
    // progress arriving in between is ignored. Each source's map is passed on as it comes, without
    // merging it with the others.
    if (m_output)
        m_output->UpdateProgress(progress);
}

std::vector<IOutput*> SumMaskOperation::GetConnectedSources() const
{
    std::vector<IOutput*> sources;
    for (IImageOutput* source : m_inputs->sources)
        sources.push_back(source);
    return sources;
}

IImageOutput& SumMaskOperation::Output() const
{
    return *m_output;
}

} // namespace Qyr::Oskel::DataModel

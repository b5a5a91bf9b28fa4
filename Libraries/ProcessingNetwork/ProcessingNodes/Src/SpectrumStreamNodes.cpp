// The stream render, spectrum sum and mix nodes (see SpectrumStreamNodes.h).
#include "SpectrumStreamNodes.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "conduvia/SpectrumFilters.h"

#include <oleauto.h>

namespace Qyr::Oskel::DataProcessing {

// Wraps COM spectrum-stream filters as nodes of the processing network. Each constructor creates
// its filter, wraps the filter's input pins as sinks and its output as a source, and registers
// them with the Node base, from which GetSink and GetSource later serve them. Data then runs
// inside the filters; the remaining methods only pass settings or a flush to them. Every failed
// COM call is raised through ThrowIfFailed with the name of the call.
IStreamRenderNode::~IStreamRenderNode() = default;
ISpectrumSumNode::~ISpectrumSumNode() = default;
IMixNode::~IMixNode() = default;

namespace SpectrumStreamNodesDetail {

// Pin indices count from 0, whatever sink id the caller gives the result. A pin that does not
// offer IPipelineInput leaves the smart pointer null, which is raised as E_NOINTERFACE under the
// same call name.
std::shared_ptr<Pipeline::ISink> PinSink(Flumen::IPipelinePins* pins, LONG index)
{
    ATL::CComPtr<IDispatch> item;
    ThrowIfFailed(pins->get_Item(index, &item), "IPipelinePins::get_Item");
    ATL::CComQIPtr<Flumen::IPipelineInput> input(item);
    if (!input)
        ThrowIfFailed(E_NOINTERFACE, "IPipelinePins::get_Item");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

// A template because the filter interfaces each have their own get_Output. Callers pass
// m_filter.p, since Filter* cannot be deduced from a CComPtr.
template <typename Filter>
std::shared_ptr<Pipeline::ISource> OutputSource(Filter* filter, const char* what)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(filter->get_Output(&output), what);
    return std::make_shared<Pipeline::ImagingPipelineSource>(output);
}

} // namespace SpectrumStreamNodesDetail

StreamRenderNode::StreamRenderNode() : Node(true, true)
{
    // If a later call in the constructor throws, the node's destructor does not run, but the
    // CComPtr member still releases the filter.
    m_filter = CheckedCoCreateInstance<Conduvia::IStreamRenderFilter>(Conduvia::CLSID_StreamRenderFilter);
    CheckMtaApartment();
    ThrowIfFailed(m_filter->put_ChannelMask(-1), "IStreamRenderFilter::put_ChannelMask");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IStreamRenderFilter::get_Input");
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    SetSource(1, SpectrumStreamNodesDetail::OutputSource(m_filter.p, "IStreamRenderFilter::get_Output"));
}

StreamRenderNode::~StreamRenderNode()
{
    // The apartment check comes before the release, so the filter is let go only after it. Release
    // also nulls the member, whose own destructor then does nothing.
    CheckMtaApartment();
    m_filter.Release();
}

SpectrumSumNode::SpectrumSumNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Conduvia::ISpectrumSumFilter>(Conduvia::CLSID_SpectrumSumFilter);
    CheckMtaApartment();
    ATL::CComPtr<Flumen::IPipelinePins> inputs;
    ThrowIfFailed(m_filter->get_Inputs(&inputs), "ISpectrumSumFilter::get_Inputs");
    LONG count = 0;
    ThrowIfFailed(inputs->get_Count(&count), "IPipelinePins::get_Count");
    // Pin 0 becomes sink 1, pin 1 becomes sink 2, and so on. Only the pins the filter starts with
    // are wired here; EnsureInputCount adds more.
    for (LONG i = 0; i < count; ++i)
        SetSink(static_cast<std::size_t>(i) + 1, SpectrumStreamNodesDetail::PinSink(inputs, i));
    SetSource(1, SpectrumStreamNodesDetail::OutputSource(m_filter.p, "ISpectrumSumFilter::get_Output"));
}

SpectrumSumNode::~SpectrumSumNode()
{
    CheckMtaApartment();
    m_filter.Release();
}

void SpectrumSumNode::EnsureInputCount(std::size_t count)
{
    ATL::CComPtr<Flumen::IPipelinePins> inputs;
    ThrowIfFailed(m_filter->get_Inputs(&inputs), "ISpectrumSumFilter::get_Inputs");
    LONG present = 0;
    ThrowIfFailed(inputs->get_Count(&present), "IPipelinePins::get_Count");
    if (static_cast<std::size_t>(present) >= count)
        return;
    // Add takes the number of extra pins, not the new total. With 2 present and a count of 5 it
    // adds 3, and the loop wires pins 2 to 4 as sinks 3 to 5; sinks 1 and 2 stay as they are.
    ThrowIfFailed(inputs->Add(static_cast<LONG>(count) - present), "IPipelinePins::Add");
    for (LONG i = present; i < static_cast<LONG>(count); ++i)
        SetSink(static_cast<std::size_t>(i) + 1, SpectrumStreamNodesDetail::PinSink(inputs, i));
}

void SpectrumSumNode::SetInputSumStatus(std::int32_t index, bool included)
{
    // The index goes to the filter unchanged, without the shift by one used for sink ids.
    ThrowIfFailed(m_filter->put_InputSumStatus(index, included ? VARIANT_TRUE : VARIANT_FALSE),
                  "ISpectrumSumFilter::put_InputSumStatus");
}

MixNode::MixNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Conduvia::IMixFilter>(Conduvia::CLSID_MixFilter);
    m_inputCount = 6;
    ATL::CComPtr<Flumen::IPipelinePins> inputs;
    ThrowIfFailed(m_filter->get_Inputs(&inputs), "IMixFilter::get_Inputs");
    ThrowIfFailed(inputs->Add(m_inputCount), "IPipelinePins::Add");
    for (LONG i = 0; i < m_inputCount; ++i) {
        ATL::CComPtr<Flumen::IPipelinePins> again;
        ThrowIfFailed(m_filter->get_Inputs(&again), "IMixFilter::get_Inputs");
        // Here sink ids equal pin indices, 0 to 5, unlike the sum node's ids, which start at 1.
        SetSink(static_cast<std::size_t>(i), SpectrumStreamNodesDetail::PinSink(again, i));
    }
    ThrowIfFailed(m_filter->put_WaitLimit(30.0), "IMixFilter::put_WaitLimit");
    SetSource(0, SpectrumStreamNodesDetail::OutputSource(m_filter.p, "IMixFilter::get_Output"));
}

MixNode::~MixNode()
{
    m_filter.Release();
}

void MixNode::SetFilterFlag(bool flag)
{
    ThrowIfFailed(m_filter->put_Merge(flag ? 1 : 0), "IMixFilter::put_Merge");
}

void MixNode::Wait()
{
    ThrowIfFailed(m_filter->Flush(), "IMixFilter::Flush");
}

} // namespace Qyr::Oskel::DataProcessing

/*
 * Wraps the frame integration filter as a node with one input and one output. The constructor
 * creates the filter and places its two ends in slot 0, and SetSettings passes the frame count and
 * parameter on. ConnectPipeline links the filter to the shift measurement of a drift node until
 * DisconnectPipeline or the destructor detaches it.
 */
#include "FrameIntegrationNode.h"

#include "CheckedCoCreateInstance.h"
#include "DriftMeasureNode.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "strainex/NumericFilters.h"
#include "strainex/Strainex.h"

#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

IFrameIntegrationNode::~IFrameIntegrationNode() = default;
IFrameIntegrationNode::Settings::~Settings() = default;

std::unique_ptr<ISettings> IFrameIntegrationNode::Settings::Clone() const
{
    return std::make_unique<Settings>(*this);
}

FrameIntegrationNode::FrameIntegrationNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::IFrameIntegrationFilter>(Strainex::CLSID_FrameIntegrationFilter);
    // The filter must exist by now, because GetSink and GetSource ask it for its ends.
    SetSink(0, GetSink(0));
    SetSource(0, GetSource(0));
    ThrowIfFailed(m_filter->put_Switch(0), "IFrameIntegrationFilter::put_Switch");
}

// Detaching is tried even if ConnectPipeline was never called. The catch is needed because an
// exception that leaves a destructor ends the program.
FrameIntegrationNode::~FrameIntegrationNode()
{
    CheckMtaApartment();
    try {
        DisconnectPipeline();
    } catch (...) {
        // A filter that cannot detach any more is released all the same.
    }
    m_filter.Release();
}

// The id is ignored: whatever is asked for, the result is a new wrapper around the filter's single
// input.
std::shared_ptr<Pipeline::ISink> FrameIntegrationNode::GetSink(std::size_t)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IFrameIntegrationFilter::get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

std::shared_ptr<Pipeline::ISource> FrameIntegrationNode::GetSource(std::size_t)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "IFrameIntegrationFilter::get_Output");
    return std::make_shared<Pipeline::ImagingPipelineSource>(output);
}

void FrameIntegrationNode::SetSettings(const ISettings& settings)
{
    // Settings of another type are refused before anything changes, so both m_settings and the
    // filter keep their values.
    const auto* integration = dynamic_cast<const Settings*>(&settings);
    if (!integration)
        throw std::invalid_argument("FrameIntegrationNode: the settings are not frame integration settings");
    m_settings.frameCount = integration->frameCount;
    m_settings.filterParameter = integration->filterParameter;
    // The two values go to the filter one after the other; if the frame count is refused, the
    // exception leaves the filter's parameter as it was.
    ThrowIfFailed(m_filter->put_FrameCount(static_cast<LONG>(static_cast<std::int32_t>(m_settings.frameCount))),
                  "IFrameIntegrationFilter::put_FrameCount");
    ThrowIfFailed(m_filter->put_Parameter(m_settings.filterParameter), "IFrameIntegrationFilter::put_Parameter");
}

void FrameIntegrationNode::ConnectPipeline(IDriftMeasureNode& driftNode)
{
    // The smart pointer holds the drift node's filter for the duration of the attach call.
    ATL::CComPtr<Strainex::IShiftMeasureFilter> shiftMeasure = driftNode.GetFilter();
    ThrowIfFailed(m_filter->AttachShiftMeasure(shiftMeasure), "IFrameIntegrationFilter::AttachShiftMeasure");
}

void FrameIntegrationNode::DisconnectPipeline()
{
    ThrowIfFailed(m_filter->DetachShiftMeasure(), "IFrameIntegrationFilter::DetachShiftMeasure");
}

} // namespace Qyr::Oskel::DataProcessing

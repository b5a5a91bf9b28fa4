#include "ImageGeometryNodes.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "MetadataLib/ComTypes.h"
#include "strainex/Strainex.h"

#include <functional>

namespace Qyr::Oskel::DataProcessing {

IScaleNode::~IScaleNode() = default;
ICutNode::~ICutNode() = default;
IFramesLimitNode::~IFramesLimitNode() = default;

namespace GeometryNodeDetail {

// Registers the filter's input end as sink 1 and its output end as source 1.
template <typename Filter>
void RegisterEnds(Filter* filter, const std::function<void(std::shared_ptr<Pipeline::ISink>)>& setSink,
                  const std::function<void(std::shared_ptr<Pipeline::ISource>)>& setSource)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(filter->get_Input(&input), "get_Input");
    setSink(std::make_shared<Pipeline::ImagingPipelineSink>(input));
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(filter->get_Output(&output), "get_Output");
    setSource(std::make_shared<Pipeline::ImagingPipelineSource>(output));
}

} // namespace GeometryNodeDetail

// ---- ScaleNode ----------------------------------------------------------------------------------

ScaleNode::ScaleNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
    CheckMtaApartment();
    GeometryNodeDetail::RegisterEnds(
        m_filter.p, [this](auto sink) { SetSink(1, std::move(sink)); }, [this](auto source) { SetSource(1, std::move(source)); });
}

ScaleNode::~ScaleNode()
{
    CheckMtaApartment();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> ScaleNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> ScaleNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

void ScaleNode::SetSize(const Qyr::Imaging::size_2d<int>& size)
{
    CheckMtaApartment();
    auto value = CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    ThrowIfFailed(value->put_Height(size.height), "ISize2DInt::put_Height");
    ThrowIfFailed(value->put_Width(size.width), "ISize2DInt::put_Width");
    ThrowIfFailed(m_filter->put_Size(value), "IScaleFilter::put_Size");
}

void ScaleNode::ReportRefusalsTo(FrameRefusals& refusals)
{
    refusals.Watch(m_filter);
}

// ---- CutNode ------------------------------------------------------------------------------------

CutNode::CutNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
    CheckMtaApartment();
    GeometryNodeDetail::RegisterEnds(
        m_filter.p, [this](auto sink) { SetSink(1, std::move(sink)); }, [this](auto source) { SetSource(1, std::move(source)); });
}

CutNode::~CutNode()
{
    CheckMtaApartment();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> CutNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> CutNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

void CutNode::SetScanArea(Qyr::Imaging::rectangle<int> area)
{
    CheckMtaApartment();
    auto value = CheckedCoCreateInstance<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
    ThrowIfFailed(value->put_Top(area.top), "IRectangleInt::put_Top");
    ThrowIfFailed(value->put_Left(area.left), "IRectangleInt::put_Left");
    ThrowIfFailed(value->put_Right(area.right), "IRectangleInt::put_Right");
    ThrowIfFailed(value->put_Bottom(area.bottom), "IRectangleInt::put_Bottom");
    ThrowIfFailed(m_filter->put_ScanArea(value), "ICutFilter::put_ScanArea");
}

void CutNode::SetCropArea(Qyr::Imaging::rectangle<double> area)
{
    CheckMtaApartment();
    auto value = CheckedCoCreateInstance<QyrComTypesLib::IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
    ThrowIfFailed(value->put_Top(area.top), "IRectangleFloat::put_Top");
    ThrowIfFailed(value->put_Left(area.left), "IRectangleFloat::put_Left");
    ThrowIfFailed(value->put_Right(area.right), "IRectangleFloat::put_Right");
    ThrowIfFailed(value->put_Bottom(area.bottom), "IRectangleFloat::put_Bottom");
    ThrowIfFailed(m_filter->put_CropArea(value), "ICutFilter::put_CropArea");
}

void CutNode::Flush()
{
    ThrowIfFailed(m_filter->Flush(), "ICutFilter::Flush");
}

void CutNode::ReportRefusalsTo(FrameRefusals& refusals)
{
    refusals.Watch(m_filter);
}

// ---- FramesLimitNode ----------------------------------------------------------------------------

struct FramesLimitNode::Events {
    explicit Events(FramesLimitNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<FramesLimitNode, Pipeline::StrainexLibrary, Strainex::ILimitFramesFilterEvents>
        sink;
};

FramesLimitNode::FramesLimitNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
    m_events = std::make_unique<Events>(*this);
    m_events->sink.RegisterHandler(0, &FramesLimitNode::OnLimitReached);
    m_events->sink.Advise(m_filter);
    CheckMtaApartment();
    GeometryNodeDetail::RegisterEnds(
        m_filter.p, [this](auto sink) { SetSink(1, std::move(sink)); }, [this](auto source) { SetSource(1, std::move(source)); });
}

FramesLimitNode::~FramesLimitNode()
{
    CheckMtaApartment();
    m_events.reset();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> FramesLimitNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> FramesLimitNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

void FramesLimitNode::SetFramesLimit(std::int32_t frames)
{
    CheckMtaApartment();
    ThrowIfFailed(m_filter->put_Limit(frames), "ILimitFramesFilter::put_Limit");
}

fastsignals::connection FramesLimitNode::ConnectFramesLimitReached(fastsignals::function<void()> callback)
{
    CheckMtaApartment();
    return m_limitReached.connect(std::move(callback));
}

void FramesLimitNode::OnLimitReached()
{
    CheckMtaApartment();
    m_limitReached();
}

} // namespace Qyr::Oskel::DataProcessing

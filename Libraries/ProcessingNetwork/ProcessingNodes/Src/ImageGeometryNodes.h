#pragma once
// ScaleNode and CutNode: the scale and cut filters of the pipeline, resizing the frames that pass
// to a set size, or cutting a scan area (pixels) or crop area (fractions) out of them.
// FramesLimitNode: passes frames until a set number has gone by, then reports the limit reached.

#include "ExperimentExport.h"
#include "Node.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>

namespace Strainex {
struct IScaleFilter;
struct ICutFilter;
struct ILimitFramesFilter;
} // namespace Strainex

namespace Qyr::Oskel::DataProcessing {

class FrameRefusals;

class EXPERIMENT_EXPORT IScaleNode
{
public:
    virtual ~IScaleNode();
    // 0 x 0 passes frames unchanged.
    virtual void SetSize(const Qyr::Imaging::size_2d<int>& size) = 0;
};

class EXPERIMENT_EXPORT ICutNode
{
public:
    virtual ~ICutNode();
    // Left, top, right, bottom (right and bottom exclusive) in pixels.
    virtual void SetScanArea(Qyr::Imaging::rectangle<int> area) = 0;
    // The same in fractions of the frame's width and height. The last setter wins.
    virtual void SetCropArea(Qyr::Imaging::rectangle<double> area) = 0;
};

class EXPERIMENT_EXPORT IFramesLimitNode
{
public:
    virtual ~IFramesLimitNode();
    // 0: no limit.
    virtual void SetFramesLimit(std::int32_t frames) = 0;
    // The callback runs on the filter's thread when the limit is reached.
    virtual fastsignals::connection ConnectFramesLimitReached(fastsignals::function<void()> callback) = 0;
};

// Sink 1, source 1.
class EXPERIMENT_EXPORT ScaleNode : public IInternalNode, public IScaleNode, public Node
{
public:
    ScaleNode();
    ~ScaleNode() override;
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    void SetSize(const Qyr::Imaging::size_2d<int>& size) override;
    // The frames the filter cannot scale (their pixel type) are reported with their reason.
    void ReportRefusalsTo(FrameRefusals& refusals);

private:
    ATL::CComPtr<Strainex::IScaleFilter> m_filter;
};

// Sink 1, source 1.
class EXPERIMENT_EXPORT CutNode : public IInternalNode, public ICutNode, public Node
{
public:
    CutNode();
    ~CutNode() override;
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    void SetScanArea(Qyr::Imaging::rectangle<int> area) override;
    void SetCropArea(Qyr::Imaging::rectangle<double> area) override;
    // Returns once every frame the cut received before the call has been cut and passed on.
    void Flush();
    // The frames the cut cannot take (an area outside the frame) are reported with their reason.
    void ReportRefusalsTo(FrameRefusals& refusals);

private:
    ATL::CComPtr<Strainex::ICutFilter> m_filter;
};

// Sink 1, source 1.
class EXPERIMENT_EXPORT FramesLimitNode : public IInternalNode, public IFramesLimitNode, public Node
{
public:
    FramesLimitNode();
    ~FramesLimitNode() override;
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    void SetFramesLimit(std::int32_t frames) override;
    fastsignals::connection ConnectFramesLimitReached(fastsignals::function<void()> callback) override;

    // Event handler (the filter's thread).
    void OnLimitReached();

private:
    struct Events;
    ATL::CComPtr<Strainex::ILimitFramesFilter> m_filter;
    fastsignals::signal<void()> m_limitReached;
    std::unique_ptr<Events> m_events;
};

} // namespace Qyr::Oskel::DataProcessing

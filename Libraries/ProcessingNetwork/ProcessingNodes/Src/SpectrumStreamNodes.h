#pragma once
// Nodes over the spectrum-stream filters: StreamRenderNode (sink 1, source 1) renders EDS event
// frames into spectrum frames; SpectrumSumNode (sinks 1 to n, source 1) adds the spectra of its
// included inputs; MixNode (sinks 0 to 5, source 0) merges the event streams of up to six
// detector segments. None has settings.

#include "ExperimentExport.h"
#include "Node.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>

namespace Conduvia {
struct IStreamRenderFilter;
struct ISpectrumSumFilter;
struct IMixFilter;
} // namespace Conduvia

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT IStreamRenderNode
{
public:
    virtual ~IStreamRenderNode();
};

class EXPERIMENT_EXPORT ISpectrumSumNode
{
public:
    virtual ~ISpectrumSumNode();
    // Includes the input of that index in the sum (true) or leaves it out.
    virtual void SetInputSumStatus(std::int32_t index, bool included) = 0;
};

class EXPERIMENT_EXPORT IMixNode
{
public:
    virtual ~IMixNode();
    // 1 merges the segments' frames of one number into one frame, 0 passes frames on alone.
    virtual void SetFilterFlag(bool flag) = 0;
};

class EXPERIMENT_EXPORT StreamRenderNode : public IInternalNode, public Node, public IStreamRenderNode
{
public:
    StreamRenderNode();
    ~StreamRenderNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override { return GetInput(id); }
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override { return GetOutput(id); }

private:
    ATL::CComPtr<Conduvia::IStreamRenderFilter> m_filter;
};

class EXPERIMENT_EXPORT SpectrumSumNode : public IInternalNode, public Node, public ISpectrumSumNode
{
public:
    SpectrumSumNode();
    ~SpectrumSumNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override { return GetInput(id); }
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override { return GetOutput(id); }
    void SetInputSumStatus(std::int32_t index, bool included) override;
    // Adds filter inputs until there are at least `count` (sinks 1 to count); fewer change nothing.
    void EnsureInputCount(std::size_t count);

private:
    ATL::CComPtr<Conduvia::ISpectrumSumFilter> m_filter;
};

class EXPERIMENT_EXPORT MixNode : public IInternalNode, public Node, public IMixNode
{
public:
    MixNode();
    ~MixNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override { return GetInput(id); }
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override { return GetOutput(id); }
    void SetFilterFlag(bool flag) override;
    // Passes on the frames that wait for their partners and returns once they are delivered.
    void Wait() override;

private:
    ATL::CComPtr<Conduvia::IMixFilter> m_filter;
    std::int32_t m_inputCount = 0;
};

} // namespace Qyr::Oskel::DataProcessing

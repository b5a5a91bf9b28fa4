#pragma once
// FrameIntegrationNode: the pipeline's frame-integration filter, which adds up frames, each moved
// back by the shift that the attached shift-measure filter measured for it. Sink 0 is the filter's
// input (linked behind source 0 of the drift measure node), source 0 its running integral.

#include "ExperimentExport.h"
#include "Node.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>

namespace Strainex {
struct IFrameIntegrationFilter;
}

namespace Qyr::Oskel::DataProcessing {

class IDriftMeasureNode;

class EXPERIMENT_EXPORT IFrameIntegrationNode
{
public:
    struct EXPERIMENT_EXPORT Settings : ISettings {
        ~Settings() override;
        std::unique_ptr<ISettings> Clone() const override;
        // Frames per integral, handed on as a signed 32-bit value; 0 and 2147483647: no end.
        std::uint32_t frameCount = 0;
        // The largest shift taken, as a fraction of the width or height.
        double filterParameter = 0.5;
    };

    virtual ~IFrameIntegrationNode();
    // Attaches the drift measure node's filter as the source of the frames' shifts.
    virtual void ConnectPipeline(IDriftMeasureNode& driftNode) = 0;
    virtual void DisconnectPipeline() = 0;
};

class EXPERIMENT_EXPORT FrameIntegrationNode : public IInternalNode, public Node, public IFrameIntegrationNode
{
public:
    FrameIntegrationNode();
    // Detaches the shift-measure filter; a failure to do so is swallowed.
    ~FrameIntegrationNode() override;

    // New wrappers over the filter's ends, whatever the id.
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    // Stores both fields, then hands them to the filter; another record type:
    // std::invalid_argument.
    void SetSettings(const ISettings& settings) override;
    const ISettings& GetSettings() const override { return m_settings; }
    void Wait() override {}

    void ConnectPipeline(IDriftMeasureNode& driftNode) override;
    void DisconnectPipeline() override;

private:
    ATL::CComPtr<Strainex::IFrameIntegrationFilter> m_filter;
    Settings m_settings;
};

} // namespace Qyr::Oskel::DataProcessing

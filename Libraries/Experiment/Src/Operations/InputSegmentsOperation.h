#pragma once
// InputSegmentsOperation: the base of the operations that take the two DPC components, the X
// component (A - C) and the Y component (B - D), into the two input sinks of one pipeline filter,
// with the detector rotation angle. When decoupled, each component passes through a decoupling
// queue of its own before it reaches the filter. Enable and Disable make and cut the pipeline
// links of both components without touching the inputs.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <atlbase.h>

#include <memory>
#include <vector>

namespace Conduvia {
struct IDecouplingQueueFilter;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT InputSegmentsOperation : public Operation
{
public:
    ~InputSegmentsOperation() override;

    // X from element 0, then Y from element 1 (std::out_of_range when missing).
    void Connect(const std::vector<IImageOutput*>& components);
    void ConnectXComponent(IImageOutput& source);
    void ConnectYComponent(IImageOutput& source);
    // Re-makes both links (flushing the queues first when decoupled); an unconnected component:
    // std::logic_error "Can not return the source of an unconnected input.".
    void Enable();
    void Disable();
    void Disconnect() override;
    void Flush(bool flag) override;
    std::vector<IOutput*> GetConnectedSources() const;
    double GetDetectorRotationAngle() const { return m_detectorRotationAngle; }
    virtual void SetDetectorRotationAngle(double angle);
    bool IsDecoupled() const { return m_decoupled; }
    // Whether the components are linked (between Enable and Disable).
    bool IsEnabled() const { return static_cast<bool>(m_xLink) || static_cast<bool>(m_yLink); }

protected:
    InputSegmentsOperation(Experiment& experiment, double detectorRotationAngle, bool decoupled);
    // The filter's input sinks, X first, Y second.
    virtual std::vector<std::shared_ptr<Pipeline::ISink>> GetSinks() = 0;
    // Links the queues to the filter and starts them, when decoupled. Called once by each
    // subclass constructor after its filter exists.
    void Initialize();

private:
    std::shared_ptr<Pipeline::ISink> ComponentSink(std::size_t index);

    double m_detectorRotationAngle;
    bool m_decoupled;
    std::unique_ptr<SingleInput<InputSegmentsOperation, IImageOutput>> m_xInput;
    std::unique_ptr<SingleInput<InputSegmentsOperation, IImageOutput>> m_yInput;
    PipelineOutputConnection m_xLink;
    PipelineOutputConnection m_yLink;
    ATL::CComPtr<Conduvia::IDecouplingQueueFilter> m_xQueue;
    ATL::CComPtr<Conduvia::IDecouplingQueueFilter> m_yQueue;
};

// The input pins of a filter's pin collection (Flumen::IPipelinePins), in collection order, each
// wrapped as an ImagingPipelineSink.
EXPERIMENT_EXPORT std::vector<std::shared_ptr<Pipeline::ISink>> PinSinks(IDispatch* pins);

} // namespace Qyr::Oskel::DataModel

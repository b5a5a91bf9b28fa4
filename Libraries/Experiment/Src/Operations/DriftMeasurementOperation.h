#pragma once
// DriftMeasurementOperation: measures the drift of a live image against a reference through a
// drift measure node and shows the node's three images as outputs: the measured image, the
// reference and the cross-correlation. Subscribers take each measurement from the node
// (GetDriftMeasureNode().ConnectDriftMeasured). The source's progress is not passed on.

#include "CorrelationFunction.h"
#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class DriftMeasureNode;
class IDriftMeasureNode;
} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT DriftMeasurementOperation : public Operation
{
public:
    // A function outside {0, 1}: std::out_of_range "invalid map<K, T> key".
    DriftMeasurementOperation(Experiment& experiment, Threading::BackgroundWorker& worker, CorrelationFunction function);
    ~DriftMeasurementOperation() override;

    // Links the source's pipeline output to the node's sink 1.
    void Connect(IImageOutput& source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    void Flush(bool) override {}

    // Stores the function and hands it to the node, also when it did not change.
    void SetDriftCorreleation(CorrelationFunction function);
    CorrelationFunction GetCorrelationFunction() const { return m_function; }

    IImageOutput& GetImageOutput() const;
    IImageOutput& GetRefOutput() const;
    IImageOutput& GetCrossCorrelationOutput() const;
    DataProcessing::IDriftMeasureNode& GetDriftMeasureNode() const;

private:
    void ApplyFunction();

    std::unique_ptr<DataProcessing::DriftMeasureNode> m_node;
    std::unique_ptr<SingleInput<DriftMeasurementOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_imageOutput;
    std::unique_ptr<ImageOutput> m_referenceOutput;
    std::unique_ptr<ImageOutput> m_correlationOutput;
    CorrelationFunction m_function;
};

} // namespace Qyr::Oskel::DataModel

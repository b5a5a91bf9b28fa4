#pragma once
// ScaleOperation: resizes the frames of an image output to a size fixed at construction, through a
// scale node; the output carries the node's source from the start. A frame the node cannot scale
// (pixels whose components have no known number format) is reported on the experiment's error
// signal with its reason.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
class ScaleNode;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ScaleOperation : public Operation
{
public:
    ScaleOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const Qyr::Imaging::size_2d<int>& size);
    ~ScaleOperation() override;

    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageOutput& output);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    IImageOutput& GetImageOutput() const { return *m_output; }

private:
    std::unique_ptr<DataProcessing::ScaleNode> m_node;
    std::unique_ptr<SingleInput<ScaleOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_output;
    // Frames the scale cannot take reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel

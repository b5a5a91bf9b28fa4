#pragma once
// DpcOperation: the DPC image of the two DPC components, (X + iY) rotated by the detector rotation
// angle, made by the pipeline's DPC filter; a complex image on the one output.

#include "ExperimentExport.h"
#include "Operations/InputSegmentsOperation.h"

#include <atlbase.h>

#include <memory>

namespace Strainex {
struct IDpcFilter;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
}

namespace Qyr::Oskel::DataModel {

class Image;

// What a loaded experiment recreates the operation from.
struct DpcOperationContext {
    Image* dpcImage = nullptr;
    double detectorRotationAngle = 0.0;
};

class EXPERIMENT_EXPORT DpcOperation : public InputSegmentsOperation
{
public:
    DpcOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* dpcImage,
                 double detectorRotationAngle, bool decoupled);
    // Never decoupled.
    DpcOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const DpcOperationContext& context);
    ~DpcOperation() override;

    // Hands the angle, as a 32-bit float, to the filter.
    void ApplySettings();
    void ForceUpdateSettings() { ApplySettings(); }
    // Stores the angle and applies it, also when it did not change.
    void SetDetectorRotationAngle(double angle) override;
    IImageOutput& GetImageOutput() const { return *m_output; }
    Image* GetDPCImage() const { return m_dpcImage; }
    void UpdateProgress(const ProgressMap& progress) override;

protected:
    std::vector<std::shared_ptr<Pipeline::ISink>> GetSinks() override;

private:
    ATL::CComPtr<Strainex::IDpcFilter> m_filter;
    std::unique_ptr<ImageOutput> m_output;
    Image* m_dpcImage = nullptr;
    // Frames the filters refuse reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The surface reconstruction of a segmented STEM detector's signal as a feature of its own:
// integrated (iDPC) or differentiated (dDPC) DPC of the two difference channels (passed through,
// or computed from the four DF segments by the preprocessing group), optionally through a
// Gaussian high-pass, stored and shown in a display labelled "iDPC" or "dDPC" (capabilities
// {0, 6, 7}) that also takes the result as its raw image.

#include "ExperimentExport.h"

#include "Features/DpcPreprocessingGroup.h"
#include "Features/Feature.h"
#include "Types/DisplayCapability.h"

#include <set>

namespace Qyr::Oskel::DataModel {

class DisplayLevelsOperation;
class Image;
class SurfaceReconstructionOperation;

class EXPERIMENT_EXPORT SurfaceReconstructionFeature : public ProcessingFeature
{
public:
    // On the worker. The segments as for DpcFeature; the filter starts off with sigma 0. A
    // constructor that fails removes every operation and display it made before the error leaves.
    SurfaceReconstructionFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 const DpcPreprocessingGroup::Outputs& segments, bool integrating,
                                 double detectorRotationAngle);
    ~SurfaceReconstructionFeature() override;

    // The filtered output while the filter is enabled, else the unfiltered one.
    virtual IImageOutput* GetImageOutput() const;
    IImageOutput* GetImageOutput(const Display& display) const override;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    // True for the operation's filtered and unfiltered outputs (by identity).
    bool DoesOutput(const IOutput& output) const override;

    double GetDetectorRotationAngle() const;
    double GetGaussianHighPassSigma() const;
    bool IsFilterEnabled() const;
    bool IsIntegrating() const;
    DpcPreprocessingGroup::Outputs GetSegmentInputs() const { return m_preprocessingGroup.GetInputs(); }
    SurfaceReconstructionOperation* GetSurfaceReconstructionOperation() const { return m_operation; }
    ImageDisplay* GetDisplay() const { return m_display; }

private:
    static std::set<Types::DisplayCapability> GetDisplayCapabilities();
    void Initialize();
    void Release();

    DpcPreprocessingGroup m_preprocessingGroup;
    SurfaceReconstructionOperation* m_operation = nullptr;
    DisplayLevelsOperation* m_displayLevels = nullptr;
    ImageDisplay* m_display = nullptr;
};

} // namespace Qyr::Oskel::DataModel

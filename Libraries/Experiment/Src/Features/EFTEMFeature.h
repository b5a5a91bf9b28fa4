#pragma once
// EFTEMFeature: the series of an energy-filtered acquisition shown twice - an input display (an
// image-series display of two frames following the newest) and an output display "Thickness Map" -
// each fed by its own frame selector from the one CameraInputOperation and shown in its own
// RotatableDisplayGroup. The feature computes nothing itself.
//
// Threads: everything runs on the experiment's worker. Angles are in radians inside; the start
// angle and SetRotationAngle take the host's degrees.

#include "ExperimentExport.h"

#include "Features/CameraFeature.h"
#include "Features/DisplayGroupContext.h"
#include "Features/Feature.h"
#include "Features/IRotatable.h"
#include "Operations/CameraInputOperation.h"
#include "Operations/DisplayGroup.h"

#include "Types/CropMode.h"

#include <fastsignals/signal.h>

#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Image;
class ImageDisplay;
class RotationOperation;
class SeriesSelectOperation;

struct EXPERIMENT_EXPORT EFTEMFeatureGroup
{
    EFTEMFeatureGroup();
    // Removes the output, then the input display group, then the two frame selectors and the
    // input operation.
    ~EFTEMFeatureGroup();
    EFTEMFeatureGroup(const EFTEMFeatureGroup&) = delete;
    EFTEMFeatureGroup& operator=(const EFTEMFeatureGroup&) = delete;

    Experiment* experiment = nullptr;
    CameraInputOperation* inputOperation = nullptr;
    SeriesSelectOperation* inputSeriesSelectOperation = nullptr;
    SeriesSelectOperation* outputSeriesSelectOperation = nullptr;
    std::unique_ptr<DisplayGroup> inputDisplayGroup;
    std::unique_ptr<DisplayGroup> outputDisplayGroup;
    Image* imageSeries = nullptr;
    double rotationAngle = 0.0;
    Types::CropMode cropMode{0};
    DataProcessing::AcquisitionNodes::ICameraAcquisition* acquisition = nullptr;
    fastsignals::connection frameSelectedConnection;
    fastsignals::connection trackLastFrameConnection;
};

// What a saved EFTEM feature is rebuilt from.
struct EFTEMFeatureContext
{
    CameraInputOperationContext inputOperation;
    DisplayGroupContext display;
};

class EXPERIMENT_EXPORT EFTEMFeature : public Feature, public IRotatable
{
public:
    using ICameraAcquisition = DataProcessing::AcquisitionNodes::ICameraAcquisition;

    // `rotationAngle` in degrees, as the host gives it.
    EFTEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker, ICameraAcquisition& acquisition,
                 double rotationAngle, Types::CropMode cropMode);
    // A stored feature; a saved display without rotation is shown unturned (rotation 0, crop
    // mode 0).
    EFTEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const EFTEMFeatureContext& context);
    ~EFTEMFeature() override;

    void Reconfigure(ICameraAcquisition& acquisition, long seriesSize);
    // The output display is a single-image display: nothing to finish.
    void AcquisitionCompleted();

    IImageOutput* GetImageOutput() const;
    Image& GetImageSeries() const;
    const CameraInputOperation& GetInputOperation() const;
    ImageDisplay* GetInputImageDisplay() const;
    ImageDisplay* GetOutputImageDisplay() const;
    RotationOperation* GetRotationOperation() const;
    RotationOperation* GetInputRotationOperation() const;
    DisplayGroupSettings GetDisplayGroupSettings();
    // Degrees, as the host gives them (GetRotationAngle answers in radians).
    void SetRotationAngle(double degrees);
    void SetCropMode(Types::CropMode mode);
    bool IsVisible() const;
    SeriesSelectOperation* GetInputSeriesSelectOperation() const;
    SeriesSelectOperation* GetOutputSeriesSelectOperation() const;

    // Profiles on the output display; the network owns them.
    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* output,
                                                    IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* output, RadialProfileFeatureContext& context) override;

    // Feature.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    IImageSeriesOutput* GetImageSeriesOutput(const Display& display) const override;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;

    // IRotatable (radians).
    double GetRotationAngle() const override;
    Types::CropMode GetRotationCropMode() const override;

private:
    bool FindDisplay(const Display* display) const;
    static bool IsSeriesAcquisition() { return true; }
    ExportableImageDescriptor GetExportableImageDescriptorFromGroup() const;
    template <class Profile, class Context>
    Profile* CreateProfile(const Context& context);

    std::unique_ptr<EFTEMFeatureGroup> m_group;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The operation groups of the DPC results of a segmented STEM acquisition, over the two segment
// differences A - C (X) and B - D (Y):
// - SurfaceReconstructionOperationGroup: the iDPC (type 7) or dDPC (type 8) image through a
//   surface reconstruction; its display always shows the filtered output;
// - DpcOperationGroup: the DPC image (type 9) through the DPC operation, stored into its image
//   through an image storage helper and shown through the complex-image rendering.
#include "ExperimentExport.h"
#include "Features/DpcImage.h"
#include "Features/HackWorkflowSettings.h"
#include "Features/SegmentedStemFeatureImageContext.h"
#include "Operations/PhaseContrastOperationGroups.h"

#include <fastsignals/signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class DisplayComplexImageOperation;
class DpcOperation;
class ImageStorageHelper;
class SurfaceReconstructionOperation;

class EXPERIMENT_EXPORT SurfaceReconstructionOperationGroup : public PhaseContrastOperationGroup
{
public:
    // Decoupled unless the workflow settings' mode is 1 (the settings are required). Connects
    // components[0] as X and components[1] as Y when there are exactly two.
    SurfaceReconstructionOperationGroup(Experiment& experiment, const std::vector<IImageOutput*>& components,
                                        HackWorkflowSettings* settings, bool offline, double detectorRotationAngle,
                                        const DpcComputedImage& image);
    // Removes the reconstruction, then the base's part.
    ~SurfaceReconstructionOperationGroup() override;

    void Enable();
    void Disable();
    // Disconnects first only when the reconstruction has a connected source.
    void Reconnect(IImageOutput& x, IImageOutput& y);
    void SetDetectorRotationAngle(double angle);
    void SetFilterSettings(bool enabled, double sigma);

    // A DpcComputedImage, else std::runtime_error "Passing invalid DpcImage type to
    // SurfaceReconstructionOperationGroup.". The filter settings follow the image; the
    // integration flag never changes.
    void Reconfigure(const DpcImage& image) override;
    IImageOutput* FindImageSource(const Display* display) const override;
    IImageOutput* GetImageOutput() const override;
    Types::DpcType GetDpcType() const override { return m_image.GetDpcType(); }

    SurfaceReconstructionOperation* GetSrOperation() const { return m_reconstruction; }
    bool IsDisplayHidden() const { return !m_image.GetShowDisplay(); }

private:
    void CreateDisplay();

    SurfaceReconstructionOperation* m_reconstruction = nullptr;
    HackWorkflowSettings* m_settings;
    DpcComputedImage m_image;
};

class EXPERIMENT_EXPORT DpcOperationGroup : public PhaseContrastOperationGroup
{
public:
    // A stored group: the DPC operation over the context's image, shown in the context's display.
    DpcOperationGroup(Experiment& experiment, Threading::BackgroundWorker& worker,
                      const SegmentedStemFeatureImageContext& context);
    // A live group; the settings may be null. Connects components[0] as X and components[1] as
    // Y (and applies the settings) when there are exactly two.
    DpcOperationGroup(Experiment& experiment, Threading::BackgroundWorker& worker,
                      const std::vector<IImageOutput*>& components, const HackWorkflowSettings* settings,
                      bool offline, double detectorRotationAngle, const DpcComputedImage& image);
    // Unless the storage let go of a load chain, disconnects the complex display and the DPC
    // operation first; then removes both, releases the storage and the base's part.
    ~DpcOperationGroup() override;

    void Enable();
    void Disable();
    void Reconnect(IImageOutput& x, IImageOutput& y);
    void SetDetectorRotationAngle(double angle);

    // A DpcComputedImage, else std::runtime_error "Passing invalid DpcImage type to
    // DpcOperationGroup.".
    void Reconfigure(const DpcImage& image) override;
    IImageOutput* FindImageSource(const Display* display) const override;
    IImageOutput* GetImageOutput() const override;
    // Always DPC (9).
    Types::DpcType GetDpcType() const override { return Types::DpcType::Dpc; }

    ImageDisplay* FindImageDisplay(const Image* image) const;
    Image* GetImage() const;
    DpcOperation* GetDpcOperation() const { return m_dpc; }
    DisplayComplexImageOperation* GetComplexDisplay() const { return m_complexDisplay; }
    ImageStorageHelper* GetStorage() const { return m_storage.get(); }
    bool IsDisplayHidden() const { return !m_image.GetShowDisplay(); }
    // "DPC".
    static std::wstring GetTitle();

private:
    void CreateDisplay(bool show);
    void InitializeImageStorage(Experiment& experiment, Threading::BackgroundWorker& worker,
                                const std::vector<IImageOutput*>& inputs, std::function<void()> callback);

    DpcOperation* m_dpc = nullptr;
    const HackWorkflowSettings* m_settings = nullptr;
    DpcComputedImage m_image{Types::DpcType::Dpc, MathematicsMode::DPC};
    DisplayComplexImageOperation* m_complexDisplay = nullptr;
    std::unique_ptr<ImageStorageHelper> m_storage;
    fastsignals::scoped_connection m_computeMode;
};

} // namespace Qyr::Oskel::DataModel

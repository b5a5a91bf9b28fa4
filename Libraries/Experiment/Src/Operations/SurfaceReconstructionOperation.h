#pragma once
// SurfaceReconstructionOperation: the surface of the two DPC components, integrated (iDPC) or
// differentiated (dDPC), made by the pipeline's surface-reconstruction filter, with an optional
// Gaussian high-pass behind it: the reconstruction minus its Gaussian-blurred copy (the blur
// filter and the image-arithmetic filter in subtraction). Two outputs, the unfiltered and the
// filtered reconstruction, each stored into its own image when one is given.

#include "ExperimentExport.h"
#include "Operations/InputSegmentsOperation.h"

#include <atlbase.h>

#include <memory>

namespace Strainex {
struct ISurfaceReconstructionFilter;
struct IImageArithmeticFilter;
} // namespace Strainex

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class BlurKernelFilter;
class FrameRefusals;
}

namespace Qyr::Oskel::DataModel {

class Image;
class ImageStoreBlocklet;

struct SurfaceReconstructionSettings {
    bool integrating = true;           // iDPC; false: dDPC
    bool filteringEnabled = false;     // the Gaussian high-pass
    double gaussianHighPassSigma = 0.0;
};

class EXPERIMENT_EXPORT SurfaceReconstructionOperation : public InputSegmentsOperation
{
public:
    // A sigma the blur filter cannot take: std::invalid_argument (see SetFilterSettings).
    SurfaceReconstructionOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* unfilteredImage,
                                   Image* filteredImage, const SurfaceReconstructionSettings& settings,
                                   double detectorRotationAngle, bool decoupled);
    ~SurfaceReconstructionOperation() override;

    // Hands every setting to the filters, in a fixed order.
    void ApplySettings();
    // Re-makes the links, then writes the integration flag back as the filter holds it.
    void Enable();
    // Nothing for the current values; otherwise stores both and applies them. A sigma that is
    // NaN, infinite, negative or gives a kernel longer than the blur filter takes is refused with
    // std::invalid_argument before anything is stored or sent.
    void SetFilterSettings(bool enabled, double sigma);
    void SetDetectorRotationAngle(double angle) override;

    // The filtered output while filtering is enabled, else the unfiltered one.
    IImageOutput& Output() const;
    IImageOutput& FilteredOutput() const { return *m_filteredOutput; }
    IImageOutput& UnFilteredOutput() const { return *m_unfilteredOutput; }
    Image* GetFilteredImage() const { return m_filteredImage; }
    Image* GetUnfilteredImage() const { return m_unfilteredImage; }
    bool IsFilterEnabled() const { return m_settings.filteringEnabled; }
    bool IsIntegrating() const { return m_settings.integrating; }
    double GetGaussianHighPassSigma() const { return m_settings.gaussianHighPassSigma; }
    // Progress reaches the unfiltered output only.
    void UpdateProgress(const ProgressMap& progress) override;

protected:
    std::vector<std::shared_ptr<Pipeline::ISink>> GetSinks() override;

private:
    std::shared_ptr<Pipeline::ISource> GaussianFilter(std::shared_ptr<Pipeline::ISource> source);
    std::shared_ptr<Pipeline::ISource> GaussianHighPass(std::shared_ptr<Pipeline::ISource> source);
    std::shared_ptr<Pipeline::ISource> Subtract(std::shared_ptr<Pipeline::ISource> first,
                                                std::shared_ptr<Pipeline::ISource> second);
    void CreateImageStoreBlockletsIfNeeded();

    ATL::CComPtr<Strainex::ISurfaceReconstructionFilter> m_reconstruction;
    ATL::CComPtr<Strainex::IImageArithmeticFilter> m_arithmetic;
    std::unique_ptr<DataProcessing::BlurKernelFilter> m_blur;
    SurfaceReconstructionSettings m_settings;
    std::unique_ptr<ImageOutput> m_unfilteredOutput;
    std::unique_ptr<ImageOutput> m_filteredOutput;
    Image* m_unfilteredImage = nullptr;
    Image* m_filteredImage = nullptr;
    std::unique_ptr<ImageStoreBlocklet> m_unfilteredStore;
    std::unique_ptr<ImageStoreBlocklet> m_filteredStore;
    // Frames the filters refuse reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel

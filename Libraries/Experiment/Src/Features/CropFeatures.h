#pragma once
// The crop features an image display creates from an area the user drew: a crop of the source
// image, and the Fourier transform of a crop. Both keep the source output, the area's overlay and
// the source's label; the crop-FFT feature also runs its FFTOperation on the source and shows it in
// a complex-image display of its own. The imaging features complete them (crop operation, display
// groups, stored forms).

#include "ExperimentExport.h"

#include "Features/FFTFeature.h"

#include "presenters/OperationSettings.h"

#include <string>

namespace Qyr::Oskel::DataModel {

class AnnotationOverlay;
class FFTOperation;
class IImageOutput;
class IOutput;
class ImageDisplay;

class EXPERIMENT_EXPORT CropFeature : public ProcessingFeature
{
public:
    CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                AnnotationOverlay& area, std::wstring sourceLabel);
    ~CropFeature() override;

    IImageOutput* GetParentImageOutput() const { return m_source; }
    AnnotationOverlay& GetArea() const { return m_area; }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

private:
    IImageOutput* m_source;
    AnnotationOverlay& m_area;
    std::wstring m_sourceLabel;
};

class EXPERIMENT_EXPORT CropFFTFeature : public ProcessingFeature
{
public:
    // std::invalid_argument for a null source.
    CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                   std::wstring sourceLabel, AnnotationOverlay& area, const Types::WindowingMode& mode,
                   double parameter);
    ~CropFFTFeature() override;

    FFTOperation* GetFftOperation() const { return m_transform->GetOperation(); }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    IImageOutput* GetImageOutput() const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    AnnotationOverlay& GetArea() const { return m_area; }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

    // Removes the display and the operation from the experiment (also when the feature goes).
    void Disconnect() override;

private:
    IImageOutput* m_source;
    std::wstring m_sourceLabel;
    AnnotationOverlay& m_area;
    std::unique_ptr<TransformDisplay> m_transform;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The Fourier transform of another feature's image in a display of its own: an FFTOperation on
// the source image output and a complex-image display (labelled FFT(source label)) that takes the
// transform as its raw image. The imaging features complete it (display group, image storage,
// stored form).

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include "presenters/OperationSettings.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class FFTOperation;
class IImageOutput;
class IOutput;
class ImageDisplay;

// The FFT operation over a source image and the complex-image display that shows its transform
// as raw image, as the FFT and crop-FFT features hold them.
class EXPERIMENT_EXPORT TransformDisplay
{
public:
    TransformDisplay(Experiment& experiment, IImageOutput& source, const Types::WindowingMode& mode,
                     double parameter, const std::wstring& label);

    FFTOperation* GetOperation() const { return m_fft; }
    // The transform (the operation's image output), null once released.
    IImageOutput* GetOutput() const;
    ImageDisplay* GetDisplay() const { return m_display; }
    // The transform when `display` is this display, else null.
    IImageOutput* GetOutputFor(const Display& display) const;
    // This display when `output` is the transform, else null.
    ImageDisplay* GetDisplayFor(const IOutput* output) const;

    // Removes the display and the operation from the experiment. Either may have gone before (the
    // user closed the display, the experiment is closing): only what the experiment still holds
    // is removed.
    void Release(Experiment& experiment);

private:
    FFTOperation* m_fft = nullptr;
    ImageDisplay* m_display = nullptr;
};

class EXPERIMENT_EXPORT FFTFeature : public ProcessingFeature
{
public:
    // std::invalid_argument for a null source.
    FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
               Types::WindowingMode mode, double parameter, std::wstring sourceLabel);
    ~FFTFeature() override;

    FFTOperation& GetFftOperation() const { return *m_transform->GetOperation(); }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    // The transform (the operation's image output).
    IImageOutput* GetImageOutput() const override;
    // The transform for this feature's display, else null.
    IImageOutput* GetImageOutput(const Display& display) const override;
    // The display for the transform, else null.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    ImageDisplay* GetDisplay() const { return m_transform->GetDisplay(); }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

    // Removes the display and the operation from the experiment (also when the feature goes).
    void Disconnect() override;

private:
    IImageOutput* m_source;
    std::wstring m_sourceLabel;
    std::unique_ptr<TransformDisplay> m_transform;
};

} // namespace Qyr::Oskel::DataModel

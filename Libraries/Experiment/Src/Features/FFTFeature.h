#pragma once
// The Fourier transform of another feature's image in a display of its own: an FFTOperation on
// the source image output and a complex-image display (labelled FFT(source label)) that takes the
// transform as its raw image. The imaging features complete it (display group, image storage,
// stored form).

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include "presenters/OperationSettings.h"

#include <string>

namespace Qyr::Oskel::DataModel {

class FFTOperation;
class IImageOutput;
class IOutput;
class ImageDisplay;

class EXPERIMENT_EXPORT FFTFeature : public ProcessingFeature
{
public:
    // std::invalid_argument for a null source.
    FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
               Types::WindowingMode mode, double parameter, std::wstring sourceLabel);
    ~FFTFeature() override;

    FFTOperation& GetFftOperation() const { return *m_fft; }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    // The transform (the operation's image output).
    IImageOutput* GetImageOutput() const;
    // The transform for this feature's display, else null.
    IImageOutput* GetImageOutput(const Display& display) const override;
    // The display for the transform, else null.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    ImageDisplay* GetDisplay() const { return m_display; }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

    // Removes the display and the operation from the experiment (also when the feature goes).
    void Disconnect() override;

private:
    void Release();

    IImageOutput* m_source;
    std::wstring m_sourceLabel;
    FFTOperation* m_fft = nullptr;
    ImageDisplay* m_display = nullptr;
};

} // namespace Qyr::Oskel::DataModel

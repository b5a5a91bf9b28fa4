#pragma once
// The FFT feature: the Fourier transform of another feature's image in a display of its own.

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include "presenters/OperationSettings.h"

#include <fastsignals/connection.h>

#include <memory>
#include <string>
#include <string_view>

namespace Qyr::Oskel::DataModel {

class FFTOperation;
class IImageOutput;
class IOutput;
class ImageDisplay;

// The Fourier transform of another feature's image in a complex-image display of its own
// (FFT(source label), capabilities 6, 7 and 8, rendering mode 0, gamma 2.0). The folded transform
// is stored; the display shows its unfolded form.
// What a stored FFT feature is rebuilt from.
struct EXPERIMENT_EXPORT FftFeatureContext
{
    ProcessingFeatureContext processingContext;
    Types::WindowingMode windowingMode{0};
    double windowParameter = 1.0;   // the tapering, above 0 and at most 1
};

class EXPERIMENT_EXPORT FFTFeature : public ProcessingFeature
{
public:
    // The name of the settings shown on the display.
    static constexpr std::string_view g_FFTPropertyName = "FFT";

    // std::invalid_argument for a null source.
    FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
               Types::WindowingMode mode, double parameter, std::wstring sourceLabel);
    // A stored FFT: shows the stored folded transform; the source is connected only when the
    // storage switches to compute mode (the source changed, or the operation asks for it).
    FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const FftFeatureContext& context);
    // Removes the FFT operation.
    ~FFTFeature() override;

    FFTOperation& GetFftOperation() const { return *m_fftOperation; }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    // The transform (the operation's unfolded output).
    IImageOutput* GetImageOutput() const override;
    ImageDisplay* GetDisplay() const;
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

private:
    void Initialize();
    void ConfigureFftDisplay(const std::wstring& label, const DisplayGroupSettings& settings);

    FFTOperation* m_fftOperation = nullptr;
    fastsignals::scoped_connection m_computeModeNeededConnection;
    IImageOutput* m_source;
    std::wstring m_sourceLabel;
};

} // namespace Qyr::Oskel::DataModel

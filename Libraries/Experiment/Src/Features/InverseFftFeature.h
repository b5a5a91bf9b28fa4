#pragma once
// The band-pass filter of an FFT display: the folded transform masked by an annotation the user
// drew on the FFT display, transformed back to an image ("iFFT(<FFT display label>)",
// capabilities 6 and 7). Deleting the mask annotation removes the feature; closing its display
// removes the mask from the FFT display.

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include <fastsignals/connection.h>

#include <string>

namespace Qyr::Oskel::DataModel {

class Annotation;
class AnnotationOverlay;
class IImageOutput;
class InverseFftOperation;
class MaskFoldedFftOperation;

class EXPERIMENT_EXPORT InverseFftFeature : public ProcessingFeature
{
public:
    // A new band pass over `foldedFft` (the folded transform behind the FFT display that shows
    // `parent`), masked by the annotation of `overlay`. Any failure surfaces as
    // Exception::Warning "Failed to create InverseFftFeature" (its reason in the log), and
    // nothing the constructor made stays in the experiment.
    InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput& parent,
                      IImageOutput& foldedFft, const std::wstring& sourceLabel, AnnotationOverlay& overlay);
    // A stored band pass: shows the stored result. When the parent FFT display still holds the
    // band-pass annotation (an overlay with the inverse-FFT role), the feature masks the folded
    // transform of the FFT behind that display with it, as a new feature does, once its storage
    // switches to compute mode; without one it keeps showing the stored result.
    InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker, ProcessingFeatureContext& context);
    ~InverseFftFeature() override;

    IImageOutput* GetImageOutput() const override;
    const Annotation* GetAnnotation() const;
    MaskFoldedFftOperation& GetMaskOperation() const { return *m_maskOperation; }
    // The image output the FFT display shows, the folded transform that is masked, and the mask's
    // overlay; std::logic_error for a restored feature without its mask.
    IImageOutput& GetRawOutput() const;
    IImageOutput& GetFoldedFftOutput() const;
    AnnotationOverlay& GetArea() const;
    InverseFftOperation& GetInverseFftOperation() const { return *m_inverseFftOperation; }

private:
    void OnDisconnect() override;
    void ConnectToClosureEvents(AnnotationOverlay& overlay);
    void Initialize(IImageOutput& foldedFft);
    void Build(IImageOutput& foldedFft, const std::wstring& sourceLabel, AnnotationOverlay& overlay);

    IImageOutput* m_raw = nullptr;
    IImageOutput* m_foldedFft = nullptr;
    AnnotationOverlay* m_area = nullptr;
    MaskFoldedFftOperation* m_maskOperation = nullptr;
    InverseFftOperation* m_inverseFftOperation = nullptr;
    AreaConnections m_areaLink;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The band-pass (inverse FFT) filter drawn on an FFT display: the raw output of that display, the
// folded transform to mask, the source label and the band-pass area's overlay. The imaging
// features complete it (mask and inverse-FFT operations, display).

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include <string>

namespace Qyr::Oskel::DataModel {

class AnnotationOverlay;
class IImageOutput;

class EXPERIMENT_EXPORT InverseFftFeature : public ProcessingFeature
{
public:
    InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput& raw,
                      IImageOutput& foldedFft, const std::wstring& sourceLabel, AnnotationOverlay& area);
    ~InverseFftFeature() override;

    IImageOutput& GetRawOutput() const { return m_raw; }
    IImageOutput& GetFoldedFftOutput() const { return m_foldedFft; }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }
    AnnotationOverlay& GetArea() const { return m_area; }

private:
    IImageOutput& m_raw;
    IImageOutput& m_foldedFft;
    std::wstring m_sourceLabel;
    AnnotationOverlay& m_area;
};

} // namespace Qyr::Oskel::DataModel

#include "Features/InverseFftFeature.h"

namespace Qyr::Oskel::DataModel {

InverseFftFeature::InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput& raw,
                                     IImageOutput& foldedFft, const std::wstring& sourceLabel, AnnotationOverlay& area)
    : Feature(experiment, worker), m_raw(raw), m_foldedFft(foldedFft), m_sourceLabel(sourceLabel), m_area(area)
{
}

InverseFftFeature::~InverseFftFeature() = default;

} // namespace Qyr::Oskel::DataModel

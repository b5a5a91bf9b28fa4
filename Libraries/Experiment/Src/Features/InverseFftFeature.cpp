#include "Features/InverseFftFeature.h"

#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/TypedOutputs.h"

namespace Qyr::Oskel::DataModel {

InverseFftFeature::InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput& raw,
                                     IImageOutput& foldedFft, const std::wstring& sourceLabel, AnnotationOverlay& area)
    : ProcessingFeature(experiment, worker, experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(raw))), m_raw(raw), m_foldedFft(foldedFft), m_sourceLabel(sourceLabel), m_area(area)
{
}

InverseFftFeature::~InverseFftFeature() = default;

} // namespace Qyr::Oskel::DataModel

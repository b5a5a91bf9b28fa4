#include "Features/ImageFilteringFeature.h"

#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/TypedOutputs.h"

namespace Qyr::Oskel::DataModel {

ImageFilteringFeature::ImageFilteringFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                             IImageOutput* source, Types::ImageFilter filter,
                                             std::unique_ptr<Types::OperationSettings> settings,
                                             std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, source ? experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*source)) : nullptr),
      m_source(source),
      m_filter(filter),
      m_settings(std::move(settings)),
      m_sourceLabel(std::move(sourceLabel))
{
}

ImageFilteringFeature::~ImageFilteringFeature() = default;

} // namespace Qyr::Oskel::DataModel

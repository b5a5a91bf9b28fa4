#include "Operations/ExternalImageInputOperation.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

ExternalImageInputOperation::ExternalImageInputOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                         const ExternalImageInputOperationContext& context)
    : InputOperation(experiment)
    , m_image(context.image)
{
    if (!m_image)
        throw std::invalid_argument("ExternalImageInputOperation: no image");
    m_output = std::make_unique<ImageOutput>(*this);
    m_seriesOutput = std::make_unique<ImageSeriesOutput>(*this, m_image);
}

ExternalImageInputOperation::~ExternalImageInputOperation()
{
    // The series output first, then the image output.
    m_seriesOutput.reset();
    m_output.reset();
}

void ExternalImageInputOperation::Disconnect()
{
}

void ExternalImageInputOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
    m_seriesOutput->UpdateProgress(progress);
}

} // namespace Qyr::Oskel::DataModel

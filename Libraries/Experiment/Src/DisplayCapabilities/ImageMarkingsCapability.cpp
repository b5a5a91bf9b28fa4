/*
 * Both models do no more than tie a presenter to the worker's model source: each constructor makes
 * the presenter and attaches the object, and each destructor detaches it. The traits themselves
 * live in the presenters, so no code here reads or writes them.
 */
#include "DisplayCapabilities/ImageMarkingsCapability.h"

namespace Qyr::Oskel::DataModel {

ImageMarkingsCapability::ImageMarkingsCapability(Threading::BackgroundWorker& worker)
    : Threading::Model<Model::IImageMarkingsCapability, Presenter::ImageMarkingsCapability>(
          std::make_shared<Presenter::ImageMarkingsCapability>())
{
    m_attachment = Threading::ModelSource<Model::IImageMarkingsCapability>::Attach(worker, *this);
}

ImageMarkingsCapability::~ImageMarkingsCapability()
{
    // Detached in the destructor body, while the members and the base with its presenter still
    // exist.
    Threading::ModelSource<Model::IImageMarkingsCapability>::Detach(m_attachment);
}

ScanLineCapability::ScanLineCapability(Threading::BackgroundWorker& worker)
    : Threading::Model<Model::IScanLineCapability, Presenter::ScanLineCapability>(
          std::make_shared<Presenter::ScanLineCapability>())
{
    m_attachment = Threading::ModelSource<Model::IScanLineCapability>::Attach(worker, *this);
}

ScanLineCapability::~ScanLineCapability()
{
    Threading::ModelSource<Model::IScanLineCapability>::Detach(m_attachment);
}

} // namespace Qyr::Oskel::DataModel

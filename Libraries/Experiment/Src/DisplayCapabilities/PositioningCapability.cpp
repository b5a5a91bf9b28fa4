/*
 * Attaches the model to the worker's source and, given a camera, puts the camera's presenter in
 * the trait once, at construction. The camera pointer is kept without ownership.
 */
#include "DisplayCapabilities/PositioningCapability.h"

#include "Logic/ICameraDetector.h"

namespace Qyr::Oskel::DataModel {

PositioningCapability::PositioningCapability(Threading::BackgroundWorker& worker, Logic::ICameraDetector* detector)
    : Threading::Model<Model::IPositioningCapability, Presenter::PositioningCapability>(
          std::make_shared<Presenter::PositioningCapability>()),
      m_camera(detector)
{
    m_attachment = Threading::ModelSource<Model::IPositioningCapability>::Attach(worker, *this);
    // Without a camera the trait keeps its initial value.
    if (m_camera)
        camera.Set(m_camera->GetPresenter());
}

PositioningCapability::~PositioningCapability()
{
    Threading::ModelSource<Model::IPositioningCapability>::Detach(m_attachment);
}

} // namespace Qyr::Oskel::DataModel

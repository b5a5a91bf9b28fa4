#pragma once
// PositioningCapability: positioning on an image display, with the camera detector whose frame
// the display shows (null when the display shows no camera image). The view follows the camera's
// presenter through the capability's trait.
#include "ExperimentExport.h"
#include "Presenter/CapabilityInterfaces.h"

#include <memory>

namespace Qyr::Oskel::Logic {
class ICameraDetector;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT PositioningCapability
    : public Threading::Model<Model::IPositioningCapability, Presenter::PositioningCapability>
{
public:
    // On the worker.
    PositioningCapability(Threading::BackgroundWorker& worker, Logic::ICameraDetector* detector);
    ~PositioningCapability() override;
    // Not movable: the model source stays attached to this object's address.
    PositioningCapability(const PositioningCapability&) = delete;
    PositioningCapability& operator=(const PositioningCapability&) = delete;
    PositioningCapability(PositioningCapability&&) = delete;
    PositioningCapability& operator=(PositioningCapability&&) = delete;

    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return Presenter(); }
    Logic::ICameraDetector* GetCameraDetector() const { return m_camera; }

private:
    Logic::ICameraDetector* m_camera;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// ContrastModeCapability: the compact contrast control of one camera's image display. It tells the
// view the detector's name, the projector mode of the display group's images and whether the
// camera has a high dynamic range, and turns the view's three commands into changes of the group's
// display levels. The levels operation and the group are not owned and must outlive it.

#include "ExperimentExport.h"

#include "Presenter/CapabilityInterfaces.h"

#include <fastsignals/signal.h>

#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class DisplayLevelsOperation;
class IDisplayGroup;

class EXPERIMENT_EXPORT ContrastModeCapability
    : public Threading::Model<Model::IContrastModeCapability, Presenter::ContrastModeCapability>
{
public:
    ContrastModeCapability(Threading::BackgroundWorker& worker, DisplayLevelsOperation* levels, IDisplayGroup* group,
                           const std::string& detectorName, bool isHdrSupported);
    ~ContrastModeCapability() override;
    ContrastModeCapability(const ContrastModeCapability&) = delete;
    ContrastModeCapability& operator=(const ContrastModeCapability&) = delete;

    std::shared_ptr<Threading::BasePresenter> GetPresenter() override;

    // The view's commands, run on the worker.
    void UpdateGammaValue(double gamma) override;
    void UpdateBlackAndWhiteLevel(double black, double white) override;
    void UpdateAutoWhiteLevelsValue(bool on) override;

private:
    DisplayLevelsOperation* m_levels;
    IDisplayGroup* m_group;
    fastsignals::scoped_connection m_projectorModeConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel

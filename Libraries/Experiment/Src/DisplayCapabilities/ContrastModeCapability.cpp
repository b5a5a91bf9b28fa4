/*
 * Carries contrast state in two directions. The constructor publishes the detector name, the HDR
 * flag and the group's projector mode, and a signal keeps the mode current; the update methods
 * turn input from the view into changes of the shared display levels. The levels operation and the
 * group may be null: commands then do nothing, and the projector mode keeps its initial value.
 */
#include "DisplayCapabilities/ContrastModeCapability.h"

#include "Operations/DisplayGroup.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Threading/BackgroundWorker.h"

namespace Qyr::Oskel::DataModel {

ContrastModeCapability::ContrastModeCapability(Threading::BackgroundWorker& worker, DisplayLevelsOperation* levels,
                                               IDisplayGroup* group, const std::string& detectorName,
                                               bool isHdrSupported)
    : Threading::Model<Model::IContrastModeCapability, Presenter::ContrastModeCapability>(
          std::make_shared<Presenter::ContrastModeCapability>()),
      m_levels(levels),
      m_group(group)
{
    m_attachment = Threading::ModelSource<Model::IContrastModeCapability>::Attach(worker, *this);
    try {
        m_detectorName.Set(detectorName);
        m_isHdrSupported.Set(isHdrSupported);
        if (m_group) {
            // Connected before the current mode is read, so that no change can fall between the
            // two.
            m_projectorModeConnection = m_group->ConnectProjectorModeChanged(
                [this](const Types::ProjectorMode& mode) { m_projectorMode.Set(mode); });
            m_projectorMode.Set(m_group->GetProjectorMode());
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the detach is done here.
        Threading::ModelSource<Model::IContrastModeCapability>::Detach(m_attachment);
        throw;
    }
}

ContrastModeCapability::~ContrastModeCapability()
{
    Threading::ModelSource<Model::IContrastModeCapability>::Detach(m_attachment);
    m_projectorModeConnection.disconnect();
}

std::shared_ptr<Threading::BasePresenter> ContrastModeCapability::GetPresenter()
{
    return Presenter();
}

void ContrastModeCapability::UpdateGammaValue(double gamma)
{
    // Trait::Set publishes unless the value equals the held one (NaN never does).
    if (m_levels)
        m_levels->gamma.Set(gamma);
}

void ContrastModeCapability::UpdateBlackAndWhiteLevel(double black, double white)
{
    if (!m_levels)
        return;
    // The settings are read, changed and written back as a whole, so autoWhiteMode and other
    // fields not named here keep their values.
    auto settings = m_levels->GetDisplayLevelsSettings();
    settings.manualLevels = Imaging::range<double>{black, white};
    settings.autoLevels = false;
    m_levels->SetDisplayLevelsSettings(settings);
}

void ContrastModeCapability::UpdateAutoWhiteLevelsValue(bool on)
{
    if (!m_levels)
        return;
    auto settings = m_levels->GetDisplayLevelsSettings();
    if (on) {
        settings.autoLevels = true;
        settings.autoWhiteMode = true;
    } else {
        // Switching off leaves autoWhiteMode and the manual levels as they were.
        settings.autoLevels = false;
    }
    m_levels->SetDisplayLevelsSettings(settings);
}

} // namespace Qyr::Oskel::DataModel

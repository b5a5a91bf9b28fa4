// The beam around a run whose host asked acquisitions to blank it afterwards.
#include "energy-filter/BeamAfterRun.h"

#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <exception>

namespace Qyr::Prismo::Tasks::EnergyFilter {

Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings
RunAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& hostSettings)
{
    // A copy is changed, so the caller's settings keep the flag that BlankBeamAfterRun reads.
    auto settings = hostSettings;
    settings.UnblankBeamBeforeAcquisition(false);
    settings.BlankBeamAfterAcquisition(false);
    return settings;
}

// The blank flag is read once, here, and must come from the host's settings. Passing the result of
// RunAcquisitionSettings would give false, and the beam would stay as the run left it.
BlankBeamAfterRun::BlankBeamAfterRun(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl,
                                     const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& hostSettings,
                                     std::wstring category)
    : m_instrumentControl(std::move(instrumentControl)), m_blank(hostSettings.BlankBeamAfterAcquisition()),
      m_category(std::move(category))
{
}

BlankBeamAfterRun::~BlankBeamAfterRun()
{
    if (!m_blank)
        return;
    // Destructors are noexcept by default: an exception leaving this one would end the process, so
    // failures stop here.
    try {
        m_instrumentControl->GetInstrument()->GetColumn().BlankBeam();
    } catch (const std::exception& e) {
        // Writing the log can throw too, and the catch (...) below does not cover a throw from
        // this handler, so it has its own try.
        try {
            Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteError(m_category, std::string("Blanking the beam after the run failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteError(m_category, std::string("Blanking the beam after the run failed."));
        } catch (...) {
        }
    }
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter

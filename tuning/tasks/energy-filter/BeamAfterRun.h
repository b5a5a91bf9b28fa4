#pragma once
// The beam around a tuning run whose host asked every acquisition to blank the beam afterwards.
// The run's own acquisitions take settings with both beam flags off (the run drives the blanker
// itself; an acquisition that blanked after itself would make every later frame dark), and the
// beam is blanked once when the run ends, however it ends.

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

// The host's settings with UnblankBeamBeforeAcquisition and BlankBeamAfterAcquisition off.
Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings
RunAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& hostSettings);

// Blanks the beam when destroyed if the host's settings asked to blank after acquisition; a
// failure to blank is logged as an error under the category, never thrown.
class BlankBeamAfterRun {
public:
    BlankBeamAfterRun(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl,
                      const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& hostSettings,
                      std::wstring category);
    ~BlankBeamAfterRun();
    BlankBeamAfterRun(const BlankBeamAfterRun&) = delete;
    BlankBeamAfterRun& operator=(const BlankBeamAfterRun&) = delete;

private:
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> m_instrumentControl;
    bool m_blank;
    std::wstring m_category;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter

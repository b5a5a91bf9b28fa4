// A camera's temperature control.
#include "Base/CameraTemperatureControl.h"

#include "Core/CallPattern.h"
#include "Core/EnumCast.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

// Gives enum_cast its bounds, both included: 3 is accepted and 4 is an error. It stands at global
// scope and ahead of GetState, whose cast depends on it.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraTemperatureControlState,
                    Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraTemperatureControlState, 0, 3);

namespace Qyr::Tem::Kelvo::Base {

CameraTemperatureControlState CameraTemperatureControl::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraTemperatureControl::GetState", [this] {
        using Control = Rask4::Com::RaskAcquisitionCameraLib::ICameraTemperatureControl;
        auto control = RequireAs<Control>(m_server.Get());
        // The server returns the state as a LONG. It is first cast to the server's enumeration,
        // the source type declared above, and only then range checked by enum_cast.
        LONG state = 0;
        CallComMethod(control.p, &Control::GetState, &state);
        return enum_cast<CameraTemperatureControlState>(static_cast<Rask4::Com::RaskAcquisitionCameraLib::enCameraTemperatureControlState>(state));
    });
}

} // namespace Qyr::Tem::Kelvo::Base

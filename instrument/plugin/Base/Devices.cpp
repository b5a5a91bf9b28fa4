// The CMOS protector.
#include "Base/Devices.h"

#include "Core/CallPattern.h"
#include "Core/EnumCast.h"

#include <RaskAcquisitionLib/RaskAcquisitionLib.h>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CmosProtectorState, Qyr::Tem::Rask4::Com::RaskAcquisitionLib::enCmosProtectorState, 0, 3);

namespace Qyr::Tem::Kelvo::Base {

CmosProtector::CmosProtector(IUnknown* server) : m_server(server) {}

CmosProtectorState CmosProtector::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CmosProtector::GetState", [this] {
        using Protector = Rask4::Com::RaskAcquisitionLib::ICmosProtector;
        auto protector = RequireAs<Protector>(m_server.Get());
        LONG state = 0;
        CallComMethod(protector.p, &Protector::GetState, &state);
        return enum_cast<CmosProtectorState>(static_cast<Rask4::Com::RaskAcquisitionLib::enCmosProtectorState>(state));
    });
}

} // namespace Qyr::Tem::Kelvo::Base

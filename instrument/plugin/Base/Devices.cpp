// Constructors of the device objects whose operations come later.
#include "Base/Devices.h"

#include "Core/CallPattern.h"

namespace Qyr::Tem::Kelvo::Base {

Scan::Scan(IUnknown* server) : m_server(server) {}

CmosProtector::CmosProtector(IUnknown* server) : m_server(server) {}

CmosProtectorState CmosProtector::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CmosProtector::GetState", []() -> CmosProtectorState {
        throw KelvoNotSupportedException("Not Supported");
    });
}

} // namespace Qyr::Tem::Kelvo::Base

// Constructors of the device objects whose operations come later.
#include "Base/Devices.h"

namespace Qyr::Tem::Kelvo::Base {

Scan::Scan(IUnknown* server) : m_server(server) {}

CmosProtector::CmosProtector(IUnknown* server) : m_server(server) {}

} // namespace Qyr::Tem::Kelvo::Base

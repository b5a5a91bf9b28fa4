// Constructors of the device objects whose operations come later.
#include "Base/Devices.h"

#include <Keelson/Exceptions.h>
#include <Keelson/ScopedLog.h>

namespace Qyr::Tem::Kelvo::Base {

namespace DevicesDetail {
// Traces a constructor, as the device classes that log their construction do.
template <typename F>
void TracedConstruction(const wchar_t* name, F&& body)
{
    try {
        ScopedLog log(name);
        body();
    } catch (...) {
        HandleException(name, true);
    }
}
} // namespace DevicesDetail

Scan::Scan(IUnknown* server) : m_server(server) {}

Calibrations::Calibrations(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument)
{
    DevicesDetail::TracedConstruction(L"Qyr::Tem::Kelvo::Base::Calibrations::Calibrations", [] {});
}

CmosProtector::CmosProtector(IUnknown* server) : m_server(server) {}

Autoloader::Autoloader(IUnknown* server) : m_server(server) {}

} // namespace Qyr::Tem::Kelvo::Base

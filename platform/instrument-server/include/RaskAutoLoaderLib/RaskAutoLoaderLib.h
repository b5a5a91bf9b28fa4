#pragma once
// The simulated server's autoloader: the first and second autoloader interfaces (their members
// come with the autoloader's sample manager and temperatures).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAutoLoaderLib {

struct IAutoloader2 : IUnknown {
    QYR_COM_UUID(IAutoloader2, "56E26018-0937-43D4-8512-DBCF15BE915C");
};
struct IAutoloader : IUnknown {
    QYR_COM_UUID(IAutoloader, "73334AE3-4188-46A0-B775-719CF86C28AF");
};

} // namespace Qyr::Tem::Rask4::Com::RaskAutoLoaderLib

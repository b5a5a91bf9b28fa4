#pragma once
// Device objects whose operations come with their issues: here their constructors, which keep
// the server object (and the back pointer where they take one).

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class Instrument;

class Scan final : public IScan {
public:
    explicit Scan(IUnknown* server);
private:
    MtaComPtr<IUnknown> m_server;
};

class CmosProtector final : public ICmosProtector {
public:
    explicit CmosProtector(IUnknown* server);
    // The server's state member comes with the protector's own issue; until then "Not Supported".
    CmosProtectorState GetState() override;
private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

#pragma once
// Device objects of the instrument kept in one source: the scan (its constructor; its operations
// come with the scan) and the CMOS protector.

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
    // Read from the server on every call: "Not Supported" without the protector interface; a
    // state outside 0 to 3 is the enumeration cast's error.
    CmosProtectorState GetState() override;
private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

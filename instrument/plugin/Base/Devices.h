#pragma once
// Device objects of the instrument kept in one source: the CMOS protector (the scan engine is in
// Base/Scan.h).

#include "Base/Scan.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class Instrument;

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

#pragma once
// The specimen stage facade (its operations come with the specimen-handling devices).

#include "Kelvo/ColumnDevices.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class Stage final : public IStage {
public:
    // Made by the factory from the server stage interface and the owning instrument.
    Stage(IUnknown* server, IInstrument* instrument);

private:
    MtaComPtr<IUnknown> m_server;
    IInstrument* m_instrument;
};

} // namespace Qyr::Tem::Kelvo::Base

#pragma once
// The normalization of one optical subsystem of the in-column filter: started and waited for at
// the server.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

// The server's subsystem numbers 0, 1, 2 are ours 1, 2, 0 (others: the enum-cast failure); ours
// to the server 0, 1, 2 -> 2, 0, 1 (others: "invalid map<K, T> key").
EnergyFilterOpticalSubsystem OpticalSubsystemFromServer(std::int32_t server);
std::int32_t OpticalSubsystemToServer(EnergyFilterOpticalSubsystem subsystem);

class QyrEnergyFilterNormalization final : public IQyrEnergyFilterNormalization {
public:
    explicit QyrEnergyFilterNormalization(IUnknown* server) : m_server(server) {}
    EnergyFilterOpticalSubsystem GetOpticalSubsystem() override;
    void Start() override;
    void Wait() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

#pragma once
// One high tension of the in-column filter (name and value), read from the server at every call.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterHighTension final : public IQyrEnergyFilterHighTension {
public:
    explicit QyrEnergyFilterHighTension(IUnknown* server) : m_server(server) {}
    std::wstring GetName() override;
    double GetValue() override;
    // A second holder of the server object (the service hands it to the server's set).
    MtaComPtr<IUnknown> GetComPtr() const { return m_server; }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

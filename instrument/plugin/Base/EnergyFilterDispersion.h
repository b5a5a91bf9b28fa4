#pragma once
// The facade of one of the filter's dispersions: its name, value and whether the slit is in focus for it, over the server's item object (which may be null: its operations are then
// not supported).

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterDispersion final : public IEnergyFilterDispersion {
public:
    explicit EnergyFilterDispersion(IUnknown* server) : m_server(server) {}
    std::wstring GetName() override;
    double GetDispersion() override;
    bool GetSlitInFocus() override;
    // A new pointer to the server object (null when none is held).
    MtaComPtr<IUnknown> GetComPtr() const { return m_server; }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

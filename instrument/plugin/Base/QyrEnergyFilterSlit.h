#pragma once
// The in-column filter's slit service: moves, abort, wait and close of the slit, and per element
// its range, position, zero-energy position and energy conversion factor, passed through to the
// server's slit object on its current interface, else on the earlier one.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterSlit final : public IQyrEnergyFilterSlit {
public:
    // The server's slit object as it came (null allowed).
    explicit QyrEnergyFilterSlit(IUnknown* server) : m_server(server) {}
    void StartMove(std::int32_t selector, double position) override;
    bool SupportsAbortMove() override;
    void AbortMove() override;
    void WaitForMove() override;
    bool SupportsClose() override;
    void Close() override;
    Qyr::Imaging::range<double> GetRange(std::int32_t selector) override;
    double GetPosition(std::int32_t selector) override;
    double GetPositionZeroEnergy(std::int32_t selector) override;
    void SetPositionZeroEnergy(std::int32_t selector, double position) override;
    double GetEnergyConversionFactor(std::int32_t selector) override;
    void SetEnergyConversionFactor(std::int32_t selector, double factor) override;

    // Whether the object offers either slit interface (the service wraps only such an object).
    static bool OffersSlit(IUnknown* object);

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

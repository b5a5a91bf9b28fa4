#pragma once
// One multipole of the in-column filter: identity, range, resolution, value and offset, read and
// written at the server at every call, and Learn.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

// The server's multipole ids 0 to 94 onto ours (0 to 105 less the eleven unused numbers); any other
// value raises the enum-cast failure.
EFMultipoleId MultipoleIdFromServer(std::int32_t server);

class QyrEnergyFilterMultipole final : public IQyrEnergyFilterMultipole {
public:
    explicit QyrEnergyFilterMultipole(IUnknown* server) : m_server(server) {}
    EFMultipoleId GetId() override;
    EFMultipolePosition GetPosition() override;
    EFMultipoleType GetType() override;
    Qyr::Imaging::range<double> GetRange() override;
    double GetResolution() override;
    double GetValue() override;
    void SetValue(double value) override;
    double GetOffset() override;
    void SetOffset(double value) override;
    void Learn(double deltaValue, std::shared_ptr<IEnergyFilterMeasurementResult> pEnergyFilterMeasurementResult) override;

private:
    MtaComPtr<IUnknown> m_server;
};

// The server interface of a measurement result made by the plug-in; an empty pointer or another
// implementation raises "Wrong use of EnergyFilterMeasurementResult ".
ATL::CComPtr<IUnknown> ServerMeasurementResult(const std::shared_ptr<IEnergyFilterMeasurementResult>& result);

} // namespace Qyr::Tem::Kelvo::Base

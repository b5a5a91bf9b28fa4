// The in-column filter's prism.
#include "Base/EnergyFilterPrism.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterPrismCalibration.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterPrismDetail {
using Prism = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IPrism;
}

EnergyFilterPrism::EnergyFilterPrism(IUnknown* server) : m_server(server) {}

// The calibration goes before the prism's server object.
EnergyFilterPrism::~EnergyFilterPrism() { m_calibration.Reset(); }

IEnergyFilterPrismCalibration& EnergyFilterPrism::GetCalibration()
{
    using EnergyFilterPrismDetail::Prism;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterPrism::GetCalibration", [this]() -> IEnergyFilterPrismCalibration& {
        return m_calibration.Get([this] {
            MtaComPtr<IUnknown> calibration = EnergyFilterCalls::ReadObject<Prism>(m_server.Get(), &Prism::GetCalibration);
            return std::make_shared<EnergyFilterPrismCalibration>(calibration.Get());
        });
    });
}

double EnergyFilterPrism::GetTotalCurrent()
{
    using EnergyFilterPrismDetail::Prism;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterPrism::GetTotalCurrent", [this] {
        return EnergyFilterCalls::ReadDouble<Prism>(m_server.Get(), &Prism::GetTotalCurrent);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

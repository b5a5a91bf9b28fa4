// One lens of the post-column filter.
#include "Base/GatanEnergyFilterLens.h"
#include "Base/EnergyFilterCalls.h"
#include "Core/FacadeLog.h"

#include <Qyr/EnumCast.h>
#include <RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::GatanEnergyFilterLensType,
                    Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib::_tagGatanEnergyFilterLensType, 0, 7);

namespace Qyr::Tem::Kelvo::Base {

namespace GatanEnergyFilterLensDetail {
namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;
using ServerGatanLens = GatanLib::IGatanLens;
} // namespace GatanEnergyFilterLensDetail

double GatanEnergyFilterLens::GetValue()
{
    using GatanEnergyFilterLensDetail::ServerGatanLens;   // not Base::Lens, which a unity batch may bring in
    namespace GatanLib = GatanEnergyFilterLensDetail::GatanLib;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterLens::GetValue",
                     [this] { return EnergyFilterCalls::ReadDouble<ServerGatanLens>(m_server.Get(), &ServerGatanLens::GetValue); });
}

// The parameter record comes before the interface check.
void GatanEnergyFilterLens::SetValue(double value)
{
    using GatanEnergyFilterLensDetail::ServerGatanLens;   // not Base::Lens, which a unity batch may bring in
    namespace GatanLib = GatanEnergyFilterLensDetail::GatanLib;
    RunFacade(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterLens::SetValue", [&] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::GatanEnergyFilterLens::SetValue"), "value", value);
        EnergyFilterCalls::WriteDouble<ServerGatanLens>(m_server.Get(), &ServerGatanLens::SetValue, value);
    });
}

GatanEnergyFilterLensType GatanEnergyFilterLens::GetType()
{
    using GatanEnergyFilterLensDetail::ServerGatanLens;   // not Base::Lens, which a unity batch may bring in
    namespace GatanLib = GatanEnergyFilterLensDetail::GatanLib;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterLens::GetType", [this] {
        return Qyr::enum_cast<GatanEnergyFilterLensType>(
            EnergyFilterCalls::Read<ServerGatanLens, GatanLib::_tagGatanEnergyFilterLensType>(m_server.Get(), &ServerGatanLens::GetType));
    });
}

} // namespace Qyr::Tem::Kelvo::Base

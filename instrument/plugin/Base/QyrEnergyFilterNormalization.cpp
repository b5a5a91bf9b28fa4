// The normalization of one optical subsystem of the in-column filter.
#include "Base/QyrEnergyFilterNormalization.h"
#include "Base/EnergyFilterCalls.h"

#include <Keelson/TypeNames.h>
#include <Qyr/EnumCast.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterNormalizationDetail {
using Normalization = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::INormalization;
// The server's numbering has no enumeration of its own: the failure names the 32-bit number.
using ServerSubsystem = std::int32_t;
} // namespace QyrEnergyFilterNormalizationDetail

EnergyFilterOpticalSubsystem OpticalSubsystemFromServer(std::int32_t server)
{
    switch (server) {
    case 0:
        return EnergyFilterOpticalSubsystem::Filter;
    case 1:
        return EnergyFilterOpticalSubsystem::PostFilter;
    case 2:
        return EnergyFilterOpticalSubsystem::PreFilter;
    default:
        throw Qyr::enum_cast_exception<QyrEnergyFilterNormalizationDetail::ServerSubsystem, EnergyFilterOpticalSubsystem>(server);
    }
}

std::int32_t OpticalSubsystemToServer(EnergyFilterOpticalSubsystem subsystem)
{
    switch (subsystem) {
    case EnergyFilterOpticalSubsystem::PreFilter:
        return 2;
    case EnergyFilterOpticalSubsystem::Filter:
        return 0;
    case EnergyFilterOpticalSubsystem::PostFilter:
        return 1;
    }
    Porting::ThrowInvalidMapKey();
}

EnergyFilterOpticalSubsystem QyrEnergyFilterNormalization::GetOpticalSubsystem()
{
    using QyrEnergyFilterNormalizationDetail::Normalization;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterNormalization::GetOpticalSubsystem", [this] {
        return OpticalSubsystemFromServer(EnergyFilterCalls::Read<Normalization, std::int32_t>(m_server.Get(), &Normalization::GetOpticalSubsystem));
    });
}

void QyrEnergyFilterNormalization::Start()
{
    using QyrEnergyFilterNormalizationDetail::Normalization;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterNormalization::Start", [this] {
        auto normalization = RequireAs<Normalization>(m_server.Get());
        CallComMethod(normalization.p, &Normalization::Start);
    });
}

void QyrEnergyFilterNormalization::Wait()
{
    using QyrEnergyFilterNormalizationDetail::Normalization;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterNormalization::Wait", [this] {
        auto normalization = RequireAs<Normalization>(m_server.Get());
        CallComMethod(normalization.p, &Normalization::Wait);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

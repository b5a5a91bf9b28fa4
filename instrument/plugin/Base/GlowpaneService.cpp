// The screen-current service of the fluorescent screen.
#include "Base/GlowpaneService.h"

#include "Core/CallPattern.h"

#include <RaskGlowpaneLib/RaskGlowpaneLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace GlowpaneServiceDetail {
using Service = Rask4::Com::RaskGlowpaneLib::IGlowpaneService;
} // namespace GlowpaneServiceDetail

bool GlowpaneService::IsScreenCurrentIntegrationTimeSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneService::IsScreenCurrentIntegrationTimeSupported", [this] {
        using GlowpaneServiceDetail::Service;
        return ReadBoolProperty<Service>(m_server.Get(), &Service::GetIntegrationTimeSupported);
    });
}

void GlowpaneService::SetScreenCurrentIntegrationTime(double integrationTime)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneService::SetScreenCurrentIntegrationTime", [this, integrationTime] {
        using GlowpaneServiceDetail::Service;
        auto service = RequireAs<Service>(m_server.Get());
        CallComMethod(service.p, &Service::PutIntegrationTime, integrationTime);
    });
}

double GlowpaneService::GetScreenCurrentIntegrationTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneService::GetScreenCurrentIntegrationTime", [this] {
        using GlowpaneServiceDetail::Service;
        auto service = RequireAs<Service>(m_server.Get());
        double value = 0.0;
        CallComMethod(service.p, &Service::GetIntegrationTime, &value);
        return value;
    });
}

Imaging::range<double> GlowpaneService::GetScreenCurrentIntegrationTimeRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneService::GetScreenCurrentIntegrationTimeRange", [this] {
        using GlowpaneServiceDetail::Service;
        auto service = RequireAs<Service>(m_server.Get());
        double lower = -1.0;
        double upper = -1.0;
        CallComMethod(service.p, &Service::GetIntegrationTimeRange, &lower, &upper);
        Imaging::range<double> range;
        range.minimum = lower;
        range.maximum = upper;
        return range;
    });
}

} // namespace Qyr::Tem::Kelvo::Base

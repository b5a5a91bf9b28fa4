// One reference-image item's context.
#include "Base/ReferenceImageContext.h"

#include "Core/CallPattern.h"

#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ReferenceImageContextDetail {
using Context = Rask4::Com::Rask4AcquisitionServiceLib::IReferenceImageContext;

template <typename T, typename Server, typename Method>
T ReadContextValue(IUnknown* held, Method method)
{
    auto context = RequireAs<Context>(held);
    Server value{};
    CallComMethod(context.p, method, &value);
    return static_cast<T>(value);
}
} // namespace ReferenceImageContextDetail

namespace Ric = ReferenceImageContextDetail;

double ReferenceImageContext::GetExposureTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageContext::GetExposureTime",
                     [this] { return Ric::ReadContextValue<double, double>(m_server.Get(), &Ric::Context::GetExposureTime); });
}

void ReferenceImageContext::SetExposureTime(double exposureTime)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageContext::SetExposureTime", [this, exposureTime] {
        auto context = RequireAs<Ric::Context>(m_server.Get());
        CallComMethod(context.p, &Ric::Context::PutExposureTime, exposureTime);
    });
}

double ReferenceImageContext::GetDefaultExposureTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageContext::GetDefaultExposureTime",
                     [this] { return Ric::ReadContextValue<double, double>(m_server.Get(), &Ric::Context::GetDefaultExposureTime); });
}

std::int32_t ReferenceImageContext::GetImagesToAverage()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageContext::GetImagesToAverage",
                     [this] { return Ric::ReadContextValue<std::int32_t, LONG>(m_server.Get(), &Ric::Context::GetImagesToAverage); });
}

void ReferenceImageContext::SetImagesToAverage(std::int32_t imagesToAverage)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageContext::SetImagesToAverage", [this, imagesToAverage] {
        auto context = RequireAs<Ric::Context>(m_server.Get());
        CallComMethod(context.p, &Ric::Context::PutImagesToAverage, static_cast<LONG>(imagesToAverage));
    });
}

std::int32_t ReferenceImageContext::GetDefaultImagesToAverage()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageContext::GetDefaultImagesToAverage",
                     [this] { return Ric::ReadContextValue<std::int32_t, LONG>(m_server.Get(), &Ric::Context::GetDefaultImagesToAverage); });
}

} // namespace Qyr::Tem::Kelvo::Base

// One reference-image item's target intensity limits.
#include "Base/ReferenceImageTargetLimitIntensity.h"

#include "Core/CallPattern.h"

#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ReferenceImageTargetLimitIntensityDetail {
using Limits = Rask4::Com::Rask4AcquisitionServiceLib::IReferenceImageTargetLimitIntensity;

// Asks the held object for the limits interface on every call, so an item without it fails in
// RequireAs before anything is read. The method pointer picks the limit to read; Min and Max
// differ in that argument alone.
template <typename Method>
std::int32_t ReadLimit(IUnknown* held, Method method)
{
    auto limits = RequireAs<Limits>(held);
    LONG value = 0;
    CallComMethod(limits.p, method, &value);
    // LONG and std::int32_t are both 32 bits wide on Windows, so the cast keeps the value: -5
    // stays -5.
    return static_cast<std::int32_t>(value);
}
} // namespace ReferenceImageTargetLimitIntensityDetail

namespace Ril = ReferenceImageTargetLimitIntensityDetail;

std::int32_t ReferenceImageTargetLimitIntensity::Min()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageTargetLimitIntensity::Min",
                     [this] { return Ril::ReadLimit(m_server.Get(), &Ril::Limits::GetMin); });
}

std::int32_t ReferenceImageTargetLimitIntensity::Max()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageTargetLimitIntensity::Max",
                     [this] { return Ril::ReadLimit(m_server.Get(), &Ril::Limits::GetMax); });
}

} // namespace Qyr::Tem::Kelvo::Base

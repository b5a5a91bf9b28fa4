// One screen-current measurement object.
#include "Base/ScreenCurrent.h"

#include "Core/CallPattern.h"

#include <RaskGlowpaneLib/RaskGlowpaneLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ScreenCurrentDetail {
using Current = Rask4::Com::RaskGlowpaneLib::IScreenCurrent;

// Both getters share one signature, so the member pointer passed as method picks which current is
// read. Each call runs inside a RunFacade body, and current holds the interface reference until
// the value is in hand.
template <typename Method>
double ReadCurrent(IUnknown* held, Method method)
{
    auto current = RequireAs<Current>(held);
    double value = 0.0;
    CallComMethod(current.p, method, &value);
    return value;
}
} // namespace ScreenCurrentDetail

double ScreenCurrent::GetRawScreenCurrent()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScreenCurrent::GetRawScreenCurrent",
                     [this] { return ScreenCurrentDetail::ReadCurrent(m_server.Get(), &ScreenCurrentDetail::Current::GetRawCurrent); });
}

double ScreenCurrent::GetCalibratedScreenCurrent()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScreenCurrent::GetCalibratedScreenCurrent",
                     [this] { return ScreenCurrentDetail::ReadCurrent(m_server.Get(), &ScreenCurrentDetail::Current::GetCalibratedCurrent); });
}

// Asks for the interface directly because ReadCurrent handles only getters that fill a double.
bool ScreenCurrent::GetIsCalibrated()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScreenCurrent::GetIsCalibrated", [this] {
        using ScreenCurrentDetail::Current;
        auto current = RequireAs<Current>(m_server.Get());
        // The comparison below is with -1 exactly, not with nonzero: a flag of 1 gives false, as 0
        // does.
        VARIANT_BOOL flag = VARIANT_FALSE;
        CallComMethod(current.p, &Current::GetIsCalibrated, &flag);
        return flag == VARIANT_TRUE;
    });
}

} // namespace Qyr::Tem::Kelvo::Base

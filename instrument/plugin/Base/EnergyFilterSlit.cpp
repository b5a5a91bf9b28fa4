// The energy filter's slit. The waits of Insert and Retract read the time and sleep through the
// platform clock, so tests run them in simulated time.
#include "Base/EnergyFilterSlit.h"
#include "Base/EnergyFilterCalls.h"
#include "Core/FacadeLog.h"

#include <QyrClock/Clock.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterSlit.h>

#include <chrono>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterSlitDetail {

using Slit = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IEnergyFilterSlit;

bool Inserted(Slit* slit)
{
    VARIANT_BOOL inserted = VARIANT_FALSE;
    CallComMethod(slit, &Slit::GetIsInserted, &inserted);
    return inserted != 0;
}

// Sends the request, then checks every 50 ms until the slit reports `wanted`, for 10 seconds. A
// slit that arrived during the last sleep counts: the position is checked once more after the
// deadline before the move is reported as failed.
void Move(IUnknown* held, HRESULT (Slit::*request)(), bool wanted, const char* failure)
{
    auto slit = RequireAs<Slit>(held);
    CallComMethod(slit.p, request);
    if (Inserted(slit.p) == wanted)
        return;
    const Clock::SteadyTime deadline = Clock::SteadyNow() + std::chrono::seconds(10);
    for (;;) {
        if (Clock::SteadyNow() > deadline) {
            if (Inserted(slit.p) == wanted)
                return;
            throw KelvoException(failure);
        }
        Clock::SleepFor(std::chrono::milliseconds(50));
        if (Inserted(slit.p) == wanted)
            return;
    }
}

} // namespace EnergyFilterSlitDetail

bool EnergyFilterSlit::IsInserted()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::IsInserted", [this] {
        return EnergyFilterSlitDetail::Inserted(RequireAs<EnergyFilterSlitDetail::Slit>(m_server.Get()).p);
    });
}

void EnergyFilterSlit::Insert()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::Insert", [this] {
        EnergyFilterSlitDetail::Move(m_server.Get(), &EnergyFilterSlitDetail::Slit::Insert, true, "EnergyFilterSlit: Insert error");
    });
}

void EnergyFilterSlit::Retract()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::Retract", [this] {
        EnergyFilterSlitDetail::Move(m_server.Get(), &EnergyFilterSlitDetail::Slit::Retract, false, "EnergyFilterSlit: Retract error");
    });
}

Qyr::Imaging::range<double> EnergyFilterSlit::WidthRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::WidthRange", [this] {
        return EnergyFilterCalls::ReadRange<EnergyFilterSlitDetail::Slit>(m_server.Get(), &EnergyFilterSlitDetail::Slit::GetWidthRange);
    });
}

double EnergyFilterSlit::GetWidth()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::GetWidth", [this] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterSlitDetail::Slit>(m_server.Get(), &EnergyFilterSlitDetail::Slit::GetWidth);
    });
}

void EnergyFilterSlit::SetWidth(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::SetWidth", [&] {
        auto slit = RequireAs<EnergyFilterSlitDetail::Slit>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilterSlit::SetWidth"), "value", value);
        CallComMethod(slit.p, &EnergyFilterSlitDetail::Slit::SetWidth, value);
    });
}

Qyr::Imaging::range<double> EnergyFilterSlit::CenterRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::CenterRange", [this] {
        return EnergyFilterCalls::ReadRange<EnergyFilterSlitDetail::Slit>(m_server.Get(), &EnergyFilterSlitDetail::Slit::GetCenterRange);
    });
}

double EnergyFilterSlit::GetCenter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::GetCenter", [this] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterSlitDetail::Slit>(m_server.Get(), &EnergyFilterSlitDetail::Slit::GetCenter);
    });
}

void EnergyFilterSlit::SetCenter(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterSlit::SetCenter", [&] {
        auto slit = RequireAs<EnergyFilterSlitDetail::Slit>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilterSlit::SetCenter"), "value", value);
        CallComMethod(slit.p, &EnergyFilterSlitDetail::Slit::SetCenter, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

// The in-column filter's slit service.
#include "Base/QyrEnergyFilterSlit.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterSlitDetail {
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
using Current = QyrLib::IQyrSlit;
using Earlier = QyrLib::IQyrSlitEarlier;

// The server's element: 0 for selector 0, 1 for any other.
std::int32_t Element(std::int32_t selector) { return selector == 0 ? 0 : 1; }

// Calls `onCurrent` on the current interface when offered, else `onEarlier` on the earlier one;
// neither raises `missing()`.
template <typename OnCurrent, typename OnEarlier, typename Missing>
auto Choose(IUnknown* held, OnCurrent&& onCurrent, OnEarlier&& onEarlier, Missing&& missing)
{
    if (auto current = QueryAs<Current>(held))
        return onCurrent(current.p);
    if (auto earlier = QueryAs<Earlier>(held))
        return onEarlier(earlier.p);
    missing();
    throw KelvoNotSupportedException("Not Supported");   // not reached: missing() throws
}

[[noreturn]] void NotSupported() { throw KelvoNotSupportedException("Not Supported"); }

double ReadElementValue(IUnknown* held, std::int32_t selector, HRESULT (Current::*current)(std::int32_t, double*),
                        HRESULT (Earlier::*earlier)(std::int32_t, double*))
{
    double value = 0;
    Choose(
        held, [&](Current* slit) { CallComMethod(slit, current, Element(selector), &value); },
        [&](Earlier* slit) { CallComMethod(slit, earlier, Element(selector), &value); }, NotSupported);
    return value;
}

void WriteElementValue(IUnknown* held, std::int32_t selector, double value, HRESULT (Current::*current)(std::int32_t, double),
                       HRESULT (Earlier::*earlier)(std::int32_t, double))
{
    Choose(
        held, [&](Current* slit) { CallComMethod(slit, current, Element(selector), value); },
        [&](Earlier* slit) { CallComMethod(slit, earlier, Element(selector), value); }, NotSupported);
}
} // namespace QyrEnergyFilterSlitDetail

bool QyrEnergyFilterSlit::OffersSlit(IUnknown* object)
{
    using namespace QyrEnergyFilterSlitDetail;
    return QueryAs<Current>(object) || QueryAs<Earlier>(object);
}

void QyrEnergyFilterSlit::StartMove(std::int32_t selector, double position)
{
    using namespace QyrEnergyFilterSlitDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::StartMove", [&] {
        Choose(
            m_server.Get(), [&](Current* slit) { CallComMethod(slit, &Current::StartMove, Element(selector), position); },
            [&](Earlier* slit) { CallComMethod(slit, &Earlier::EarlierStartMove, Element(selector), position); }, NotSupported);
    });
}

bool QyrEnergyFilterSlit::SupportsAbortMove()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::SupportsAbortMove", [this] { return OffersSlit(m_server.Get()); });
}

void QyrEnergyFilterSlit::AbortMove()
{
    using namespace QyrEnergyFilterSlitDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::AbortMove", [&] {
        Choose(
            m_server.Get(), [&](Current* slit) { CallComMethod(slit, &Current::AbortMove); },
            [&](Earlier* slit) { CallComMethod(slit, &Earlier::EarlierAbortMove); }, NotSupported);
    });
}

void QyrEnergyFilterSlit::WaitForMove()
{
    using namespace QyrEnergyFilterSlitDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::WaitForMove", [&] {
        Choose(
            m_server.Get(), [&](Current* slit) { CallComMethod(slit, &Current::WaitForMove); },
            [&](Earlier* slit) { CallComMethod(slit, &Earlier::EarlierWaitForMove); }, NotSupported);
    });
}

bool QyrEnergyFilterSlit::SupportsClose()
{
    using namespace QyrEnergyFilterSlitDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::SupportsClose",
                     [this] { return static_cast<bool>(QueryAs<Current>(m_server.Get())); });
}

void QyrEnergyFilterSlit::Close()
{
    using namespace QyrEnergyFilterSlitDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::Close", [&] {
        auto slit = RequireAs<Current>(m_server.Get(), "Close Not Supported");
        CallComMethod(slit.p, &Current::Close);
    });
}

Qyr::Imaging::range<double> QyrEnergyFilterSlit::GetRange(std::int32_t selector)
{
    using namespace QyrEnergyFilterSlitDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::GetRange", [&] {
        ATL::CComPtr<IUnknown> range;
        Choose(
            m_server.Get(), [&](Current* slit) { CallComMethod(slit, &Current::GetRange, Element(selector), &range); },
            [&](Earlier* slit) { CallComMethod(slit, &Earlier::EarlierGetRange, Element(selector), &range); },
            [] {
                throw KelvoNotSupportedByServerVersion(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::GetRange") +
                                                       ": not supported by the installed server version");
            });
        return ToKelvoRange(range.p);
    });
}

double QyrEnergyFilterSlit::GetPosition(std::int32_t selector)
{
    using namespace QyrEnergyFilterSlitDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::GetPosition",
                     [&] { return ReadElementValue(m_server.Get(), selector, &Current::GetPosition, &Earlier::EarlierGetPosition); });
}

double QyrEnergyFilterSlit::GetPositionZeroEnergy(std::int32_t selector)
{
    using namespace QyrEnergyFilterSlitDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::GetPositionZeroEnergy", [&] {
        return ReadElementValue(m_server.Get(), selector, &Current::GetPositionZeroEnergy, &Earlier::EarlierGetPositionZeroEnergy);
    });
}

void QyrEnergyFilterSlit::SetPositionZeroEnergy(std::int32_t selector, double position)
{
    using namespace QyrEnergyFilterSlitDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::SetPositionZeroEnergy", [&] {
        WriteElementValue(m_server.Get(), selector, position, &Current::SetPositionZeroEnergy, &Earlier::EarlierSetPositionZeroEnergy);
    });
}

double QyrEnergyFilterSlit::GetEnergyConversionFactor(std::int32_t selector)
{
    using namespace QyrEnergyFilterSlitDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::GetEnergyConversionFactor", [&] {
        return ReadElementValue(m_server.Get(), selector, &Current::GetEnergyConversionFactor, &Earlier::EarlierGetEnergyConversionFactor);
    });
}

void QyrEnergyFilterSlit::SetEnergyConversionFactor(std::int32_t selector, double factor)
{
    using namespace QyrEnergyFilterSlitDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSlit::SetEnergyConversionFactor", [&] {
        WriteElementValue(m_server.Get(), selector, factor, &Current::SetEnergyConversionFactor, &Earlier::EarlierSetEnergyConversionFactor);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

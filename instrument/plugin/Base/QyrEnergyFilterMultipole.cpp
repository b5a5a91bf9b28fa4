// One multipole of the in-column filter.
#include "Base/QyrEnergyFilterMultipole.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterMeasurementResult.h"
#include "Core/FacadeLog.h"

#include <Qyr/EnumCast.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

#include <algorithm>
#include <array>
#include <sstream>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EFMultipolePosition, Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::_tagEFMultipolePosition, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EFMultipoleType, Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::_tagEFMultipoleType, 0, 6);

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterMultipoleDetail {
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
using Multipole = QyrLib::IMultipole;

// Our id of each server id 0 to 94: the numbers 0 to 105 without the eleven unused ones.
const std::array<std::int32_t, 95>& IdTable()
{
    static const std::array<std::int32_t, 95> table = [] {
        constexpr std::int32_t unused[] = {8, 19, 24, 27, 36, 47, 50, 59, 62, 66, 69};
        std::array<std::int32_t, 95> ids{};
        std::size_t next = 0;
        for (std::int32_t id = 0; id <= 105; ++id)
            if (std::find(std::begin(unused), std::end(unused), id) == std::end(unused))
                ids[next++] = id;
        return ids;
    }();
    return table;
}

// The text of a measurement result in a parameter record: the address of the object.
std::string AddressText(const void* object)
{
    std::ostringstream text;
    text << object;
    return text.str();
}
} // namespace QyrEnergyFilterMultipoleDetail

EFMultipoleId MultipoleIdFromServer(std::int32_t server)
{
    using namespace QyrEnergyFilterMultipoleDetail;
    if (server < 0 || server >= static_cast<std::int32_t>(IdTable().size()))
        throw Qyr::enum_cast_exception<QyrLib::_tagEFMultipoleId, EFMultipoleId>(server);
    return static_cast<EFMultipoleId>(IdTable()[static_cast<std::size_t>(server)]);
}

ATL::CComPtr<IUnknown> ServerMeasurementResult(const std::shared_ptr<IEnergyFilterMeasurementResult>& result)
{
    auto* own = dynamic_cast<EnergyFilterMeasurementResult*>(result.get());
    if (!own)
        throw KelvoException("Wrong use of EnergyFilterMeasurementResult ");
    MtaComPtr<IUnknown> server = own->GetComPtr();
    ATL::CComPtr<IUnknown> typed;
    if (server.Get())
        server.Get()->QueryInterface(__uuidof(QyrEnergyFilterMultipoleDetail::QyrLib::IMeasurementResult), reinterpret_cast<void**>(&typed));
    return typed;
}

EFMultipoleId QyrEnergyFilterMultipole::GetId()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetId", [this] {
        return MultipoleIdFromServer(EnergyFilterCalls::Read<Multipole, QyrLib::_tagEFMultipoleId>(m_server.Get(), &Multipole::GetId));
    });
}

EFMultipolePosition QyrEnergyFilterMultipole::GetPosition()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetPosition", [this] {
        return Qyr::enum_cast<EFMultipolePosition>(
            EnergyFilterCalls::Read<Multipole, QyrLib::_tagEFMultipolePosition>(m_server.Get(), &Multipole::GetPosition));
    });
}

EFMultipoleType QyrEnergyFilterMultipole::GetType()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetType", [this] {
        return Qyr::enum_cast<EFMultipoleType>(EnergyFilterCalls::Read<Multipole, QyrLib::_tagEFMultipoleType>(m_server.Get(), &Multipole::GetType));
    });
}

Qyr::Imaging::range<double> QyrEnergyFilterMultipole::GetRange()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetRange",
                     [this] { return EnergyFilterCalls::ReadRange<Multipole>(m_server.Get(), &Multipole::GetRange); });
}

double QyrEnergyFilterMultipole::GetResolution()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetResolution",
                     [this] { return EnergyFilterCalls::ReadDouble<Multipole>(m_server.Get(), &Multipole::GetResolution); });
}

double QyrEnergyFilterMultipole::GetValue()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetValue",
                     [this] { return EnergyFilterCalls::ReadDouble<Multipole>(m_server.Get(), &Multipole::GetValue); });
}

void QyrEnergyFilterMultipole::SetValue(double value)
{
    using namespace QyrEnergyFilterMultipoleDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::SetValue", [&] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::SetValue"), "value", value);
        EnergyFilterCalls::WriteDouble<Multipole>(m_server.Get(), &Multipole::SetValue, value);
    });
}

double QyrEnergyFilterMultipole::GetOffset()
{
    using namespace QyrEnergyFilterMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::GetOffset",
                     [this] { return EnergyFilterCalls::ReadDouble<Multipole>(m_server.Get(), &Multipole::GetOffset); });
}

void QyrEnergyFilterMultipole::SetOffset(double value)
{
    using namespace QyrEnergyFilterMultipoleDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::SetOffset", [&] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::SetOffset"), "value", value);
        EnergyFilterCalls::WriteDouble<Multipole>(m_server.Get(), &Multipole::SetOffset, value);
    });
}

void QyrEnergyFilterMultipole::Learn(double deltaValue, std::shared_ptr<IEnergyFilterMeasurementResult> pEnergyFilterMeasurementResult)
{
    using namespace QyrEnergyFilterMultipoleDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::Learn", [&] {
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipole::Learn").c_str(), "deltaValue, pEnergyFilterMeasurementResult",
                      {ValueToString(deltaValue), AddressText(pEnergyFilterMeasurementResult.get())});
        ATL::CComPtr<IUnknown> result = ServerMeasurementResult(pEnergyFilterMeasurementResult);
        auto multipole = RequireAs<Multipole>(m_server.Get());
        CallComMethod(multipole.p, &Multipole::Learn, deltaValue, result.p);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

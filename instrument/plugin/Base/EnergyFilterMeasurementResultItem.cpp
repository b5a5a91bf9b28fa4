// One named value of a measurement result.
#include "Base/EnergyFilterMeasurementResultItem.h"
#include "Base/EnergyFilterCalls.h"
#include "Core/FacadeLog.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterMeasurementResultItemDetail {
using Item = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IMeasurementResultItem;
}

std::wstring EnergyFilterMeasurementResultItem::GetName()
{
    using EnergyFilterMeasurementResultItemDetail::Item;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItem::GetName", [this] {
        return EnergyFilterCalls::ReadName<Item>(m_server.Get(), &Item::GetName);
    });
}

double EnergyFilterMeasurementResultItem::GetValue()
{
    using EnergyFilterMeasurementResultItemDetail::Item;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItem::GetValue", [this] {
        return EnergyFilterCalls::ReadDouble<Item>(m_server.Get(), &Item::GetValue);
    });
}

void EnergyFilterMeasurementResultItem::SetValue(double value)
{
    using EnergyFilterMeasurementResultItemDetail::Item;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItem::SetValue", [&] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItem::SetValue"), "value", value);
        EnergyFilterCalls::WriteDouble<Item>(m_server.Get(), &Item::SetValue, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

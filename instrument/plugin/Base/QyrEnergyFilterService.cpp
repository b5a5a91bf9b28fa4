// The in-column filter's service facade.
#include "Base/QyrEnergyFilterService.h"
#include "Base/EnergyFilterAcCompensation.h"
#include "Base/EnergyFilterAlignment.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterMeasurementResult.h"
#include "Base/EnergyFilterPrism.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterServiceDetail {
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
using Filter = QyrLib::IQyrEnergyFilter;
} // namespace QyrEnergyFilterServiceDetail

QyrEnergyFilterService::QyrEnergyFilterService(IUnknown* server) : m_server(server) {}

QyrEnergyFilterService::~QyrEnergyFilterService() = default;

IEnergyFilterAlignment& QyrEnergyFilterService::GetAlignment()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetAlignment", [this]() -> IEnergyFilterAlignment& {
        return m_alignment.Get([this] {
            MtaComPtr<IUnknown> alignment = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetAlignment);
            return std::make_shared<EnergyFilterAlignment>(alignment.Get());
        });
    });
}

IEnergyFilterAcCompensation& QyrEnergyFilterService::GetAcCompensation()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetAcCompensation", [this]() -> IEnergyFilterAcCompensation& {
        return m_acCompensation.Get([this] {
            MtaComPtr<IUnknown> compensation = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetAcCompensation);
            return std::make_shared<EnergyFilterAcCompensation>(compensation.Get());
        });
    });
}

IEnergyFilterPrism& QyrEnergyFilterService::GetPrism()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetPrism", [this]() -> IEnergyFilterPrism& {
        return m_prism.Get([this] {
            MtaComPtr<IUnknown> prism = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetPrism);
            return std::make_shared<EnergyFilterPrism>(prism.Get());
        });
    });
}

std::shared_ptr<IEnergyFilterMeasurementResult> QyrEnergyFilterService::CreateEnergyFilterMeasurementResult()
{
    namespace QyrLib = QyrEnergyFilterServiceDetail::QyrLib;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::CreateEnergyFilterMeasurementResult",
                     [] () -> std::shared_ptr<IEnergyFilterMeasurementResult> {
                         ATL::CComPtr<IUnknown> created;
                         const HRESULT hr = ::CoCreateInstance(QyrLib::CLSID_MeasurementResult, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                               reinterpret_cast<void**>(&created));
                         if (FAILED(hr) || !created)
                             throw KelvoException("EnergyFilter MeasurementResult could not be created.");
                         return std::make_shared<EnergyFilterMeasurementResult>(created.p);
                     });
}

} // namespace Qyr::Tem::Kelvo::Base

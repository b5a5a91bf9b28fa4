// The settings supported at one high tension.
#include "Base/QyrEnergyFilterSupportedSettings.h"
#include "Base/EnergyFilterDispersionCollection.h"
#include "Base/EnergyFilterMagnificationCollection.h"
#include "Base/QyrEnergyFilterHighTension.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterSupportedSettingsDetail {
using Settings = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::ISupportedSettings;

// The object a getter of the settings hands out; a missing interface is "Not Supported in this version".
template <typename Method>
MtaComPtr<IUnknown> ReadSettingsObject(IUnknown* held, Method method)
{
    auto settings = QueryAs<Settings>(held);
    if (!settings)
        throw KelvoException("Not Supported in this version");
    return GetObject(settings.p, method);
}
} // namespace QyrEnergyFilterSupportedSettingsDetail

std::shared_ptr<IQyrEnergyFilterHighTension> QyrEnergyFilterSupportedSettings::GetHighTension()
{
    using namespace QyrEnergyFilterSupportedSettingsDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSupportedSettings::GetHighTension",
                     [this]() -> std::shared_ptr<IQyrEnergyFilterHighTension> {
                         MtaComPtr<IUnknown> object = ReadSettingsObject(m_server.Get(), &Settings::GetHighTension);
                         return std::make_shared<QyrEnergyFilterHighTension>(object.Get());
                     });
}

std::shared_ptr<IEnergyFilterMagnificationCollection> QyrEnergyFilterSupportedSettings::GetSupportedMagnifications()
{
    using namespace QyrEnergyFilterSupportedSettingsDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSupportedSettings::GetSupportedMagnifications",
                     [this]() -> std::shared_ptr<IEnergyFilterMagnificationCollection> {
                         MtaComPtr<IUnknown> object = ReadSettingsObject(m_server.Get(), &Settings::GetMagnifications);
                         return std::make_shared<EnergyFilterMagnificationCollection>(object.Get());
                     });
}

std::shared_ptr<IEnergyFilterDispersionCollection> QyrEnergyFilterSupportedSettings::GetSupportedDispersions()
{
    using namespace QyrEnergyFilterSupportedSettingsDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSupportedSettings::GetSupportedDispersions",
                     [this]() -> std::shared_ptr<IEnergyFilterDispersionCollection> {
                         MtaComPtr<IUnknown> object = ReadSettingsObject(m_server.Get(), &Settings::GetDispersions);
                         return std::make_shared<EnergyFilterDispersionCollection>(object.Get());
                     });
}

} // namespace Qyr::Tem::Kelvo::Base

// A measurement result over the server's result object.
#include "Base/EnergyFilterMeasurementResult.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterMeasurementResultItemCollection.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterMeasurementResultDetail {
using Result = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IMeasurementResult;

// A name goes to the server up to its first NUL, in the system's ANSI code page.
BSTR NameToBstr(const std::string& name) { return StringToBstr(name.substr(0, name.find('\0'))); }
} // namespace EnergyFilterMeasurementResultDetail

EnergyFilterMeasurementResult::EnergyFilterMeasurementResult(IUnknown* server) : m_server(server) {}

// The collection (and its items) go before the server object.
EnergyFilterMeasurementResult::~EnergyFilterMeasurementResult() { m_results.Reset(); }

void EnergyFilterMeasurementResult::Add(const std::string& name, double value)
{
    using namespace EnergyFilterMeasurementResultDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResult::Add", [&] {
        auto result = RequireAs<Result>(m_server.Get());
        BstrList text;
        text.texts.push_back(NameToBstr(name));
        CallComMethod(result.p, &Result::Add, text.texts[0], value);
    });
}

void EnergyFilterMeasurementResult::Remove(const std::string& name)
{
    using namespace EnergyFilterMeasurementResultDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResult::Remove", [&] {
        auto result = RequireAs<Result>(m_server.Get());
        BstrList text;
        text.texts.push_back(NameToBstr(name));
        CallComMethod(result.p, &Result::Remove, text.texts[0]);
    });
}

void EnergyFilterMeasurementResult::Clear()
{
    using namespace EnergyFilterMeasurementResultDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResult::Clear", [this] {
        auto result = RequireAs<Result>(m_server.Get());
        CallComMethod(result.p, &Result::Clear);
    });
}

IEnergyFilterMeasurementResultItemCollection& EnergyFilterMeasurementResult::GetResults()
{
    using namespace EnergyFilterMeasurementResultDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResult::GetResults",
                     [this]() -> IEnergyFilterMeasurementResultItemCollection& {
                         return m_results.Get([this] {
                             MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Result>(m_server.Get(), &Result::GetItems);
                             return std::make_shared<EnergyFilterMeasurementResultItemCollection>(list.Get());
                         });
                     });
}

} // namespace Qyr::Tem::Kelvo::Base

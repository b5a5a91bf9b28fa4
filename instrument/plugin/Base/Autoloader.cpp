// The autoloader's root: the temperature control and the sample manager through the third
// autoloader interface (plain objects asked for their newest interface), else the second, else the
// first; each made once.
#include "Base/Autoloader.h"

#include "Base/Factory.h"
#include "Base/FactoryRows.h"

namespace Qyr::Tem::Kelvo::Base {

namespace AutoloaderDetail {

using First = AutoLoaderLib::IAutoloader;
using Second = AutoLoaderLib::IAutoloader2;
using Third = AutoLoaderLib::IAutoloader3;

// The object one of the autoloader interfaces hands out, in the order third (asked for `Newest`),
// second, first; a step gives way when its interface is missing, the object is empty or (third)
// lacks `Newest`. A failed HRESULT raises at once. None: "Not Supported".
template <typename Newest, typename ThirdMethod, typename SecondMethod, typename FirstMethod>
MtaComPtr<IUnknown> FindObject(IUnknown* held, ThirdMethod third, SecondMethod second, FirstMethod first)
{
    if (auto typed = QueryAs<Third>(held)) {
        ATL::CComPtr<IUnknown> object;
        CallComMethod(typed.p, third, &object);
        if (auto newest = QueryAs<Newest>(object.p))
            return MtaComPtr<IUnknown>(newest.p);
    }
    if (auto typed = QueryAs<Second>(held)) {
        ATL::CComPtr<IUnknown> object;
        CallComMethod(typed.p, second, &object);
        if (object)
            return MtaComPtr<IUnknown>(object.p);
    }
    if (auto typed = QueryAs<First>(held)) {
        ATL::CComPtr<IUnknown> object;
        CallComMethod(typed.p, first, &object);
        if (object)
            return MtaComPtr<IUnknown>(object.p);
    }
    throw KelvoNotSupportedException("Not Supported");
}

} // namespace AutoloaderDetail

Autoloader::Autoloader(IUnknown* server) : m_server(server) {}

Autoloader::~Autoloader() = default;

ITemperatureControl& Autoloader::GetTemperatureControl()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Autoloader::GetTemperatureControl", [this]() -> ITemperatureControl& {
        return m_temperatureControl.Get([this] {
            using namespace AutoloaderDetail;
            return Factory::Create<TemperatureControl>(FindObject<AutoLoaderLib::ITemperatureControl2>(
                m_server.Get(), &Third::GetTemperatureControlObject, &Second::GetTemperatureControl2, &First::GetTemperatureControl));
        });
    });
}

ISampleManager& Autoloader::GetSampleManager()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Autoloader::GetSampleManager", [this]() -> ISampleManager& {
        return m_sampleManager.Get([this] {
            using namespace AutoloaderDetail;
            return Factory::Create<SampleManager>(FindObject<AutoLoaderLib::ISampleManager3>(
                m_server.Get(), &Third::GetSampleManagerObject, &Second::GetSampleManager2, &First::GetSampleManager));
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base

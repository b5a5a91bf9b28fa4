// The autoloader's six temperatures, in the server's unit, unchanged.
#include "Base/Autoloader.h"

namespace Qyr::Tem::Kelvo::Base {

namespace AutoloaderTemperaturesDetail {
using Temperatures = AutoLoaderLib::IAutoloaderTemperatures;

double Read(IUnknown* held, HRESULT (Temperatures::*method)(double*))
{
    auto typed = RequireAs<Temperatures>(held);
    double value = 0;
    CallComMethod(typed.p, method, &value);
    return value;
}
} // namespace AutoloaderTemperaturesDetail

AutoloaderTemperatures::AutoloaderTemperatures(IUnknown* server) : m_server(server) {}

AutoloaderTemperatures::~AutoloaderTemperatures() = default;

double AutoloaderTemperatures::GetAutoloaderDewar()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AutoloaderTemperatures::GetAutoloaderDewar", [this] {
        return AutoloaderTemperaturesDetail::Read(m_server.Get(), &AutoloaderTemperaturesDetail::Temperatures::GetAutoloaderDewar);
    });
}
double AutoloaderTemperatures::GetColumnDewar()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AutoloaderTemperatures::GetColumnDewar", [this] {
        return AutoloaderTemperaturesDetail::Read(m_server.Get(), &AutoloaderTemperaturesDetail::Temperatures::GetColumnDewar);
    });
}
double AutoloaderTemperatures::GetCartridge()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AutoloaderTemperatures::GetCartridge", [this] {
        return AutoloaderTemperaturesDetail::Read(m_server.Get(), &AutoloaderTemperaturesDetail::Temperatures::GetCartridge);
    });
}
double AutoloaderTemperatures::GetCassette()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AutoloaderTemperatures::GetCassette", [this] {
        return AutoloaderTemperaturesDetail::Read(m_server.Get(), &AutoloaderTemperaturesDetail::Temperatures::GetCassette);
    });
}
double AutoloaderTemperatures::GetDocker()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AutoloaderTemperatures::GetDocker", [this] {
        return AutoloaderTemperaturesDetail::Read(m_server.Get(), &AutoloaderTemperaturesDetail::Temperatures::GetDocker);
    });
}
double AutoloaderTemperatures::GetHolder()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AutoloaderTemperatures::GetHolder", [this] {
        return AutoloaderTemperaturesDetail::Read(m_server.Get(), &AutoloaderTemperaturesDetail::Temperatures::GetHolder);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

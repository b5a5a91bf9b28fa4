// The monochromator's excitation facade.
#include "Base/MonochromatorExcitation.h"
#include "Base/MonochromatorLib.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

MonochromatorExcitation::MonochromatorExcitation(IUnknown* server) : m_server(server) {}

double MonochromatorExcitation::GetActual()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorExcitation::GetActual", [this] {
        return ReadServerDouble<MonoLib::IMonochromatorExcitation>(m_server.Get(), &MonoLib::IMonochromatorExcitation::GetActual);
    });
}

double MonochromatorExcitation::GetSetpoint()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorExcitation::GetSetpoint", [this] {
        return ReadServerDouble<MonoLib::IMonochromatorExcitation>(m_server.Get(), &MonoLib::IMonochromatorExcitation::GetSetpoint);
    });
}

void MonochromatorExcitation::SetSetpoint(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorExcitation::SetSetpoint", [this, value] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::MonochromatorExcitation::SetSetpoint"), "value", value);
        auto excitation = RequireAs<MonoLib::IMonochromatorExcitation>(m_server.Get());
        CallComMethod(excitation.p, &MonoLib::IMonochromatorExcitation::SetSetpoint, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

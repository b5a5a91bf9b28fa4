// The monochromator's alignment offset facade.
#include "Base/MonochromatorAlignmentOffset.h"
#include "Base/MonochromatorLib.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

// Passes one offset's values between the facade and the COM server, holding nothing but the server
// reference. The three reads share ReadServerDouble and differ in the method they name, while the
// setter takes the typed interface itself and writes the user part.
MonochromatorAlignmentOffset::MonochromatorAlignmentOffset(IUnknown* server) : m_server(server) {}

double MonochromatorAlignmentOffset::GetUser()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignmentOffset::GetUser", [this] {
        return ReadServerDouble<MonoLib::IMonochromatorAlignmentOffset>(m_server.Get(), &MonoLib::IMonochromatorAlignmentOffset::GetUser);
    });
}

void MonochromatorAlignmentOffset::SetUser(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignmentOffset::SetUser", [this, value] {
        // Coming before the interface request, this leaves the requested value in the log even
        // when the server then refuses it.
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::MonochromatorAlignmentOffset::SetUser"), "value", value);
        auto offset = RequireAs<MonoLib::IMonochromatorAlignmentOffset>(m_server.Get());
        CallComMethod(offset.p, &MonoLib::IMonochromatorAlignmentOffset::SetUser, value);
    });
}

double MonochromatorAlignmentOffset::GetAligned()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignmentOffset::GetAligned", [this] {
        return ReadServerDouble<MonoLib::IMonochromatorAlignmentOffset>(m_server.Get(), &MonoLib::IMonochromatorAlignmentOffset::GetAligned);
    });
}

// The total is the server's own figure; it is not added up here from the user and aligned parts.
double MonochromatorAlignmentOffset::GetTotal()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignmentOffset::GetTotal", [this] {
        return ReadServerDouble<MonoLib::IMonochromatorAlignmentOffset>(m_server.Get(), &MonoLib::IMonochromatorAlignmentOffset::GetTotal);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

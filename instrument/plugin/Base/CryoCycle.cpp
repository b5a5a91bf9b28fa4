// The vacuum's cryo cycle: its state.
#include "Base/Vacuum.h"

#include "Base/OpticsModes.h"

namespace Qyr::Tem::Kelvo::Base {

CryoCycle::CryoCycle(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::CryoCycle::CryoCycle";
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

CryoCycle::~CryoCycle() = default;

CryoCycleState CryoCycle::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CryoCycle::GetState", [this] {
        auto typed = RequireAs<VacuumLib::ICryoCycle>(m_server.Get());
        std::int32_t state = 0;
        CallComMethod(typed.p, &VacuumLib::ICryoCycle::GetState, &state);
        return enum_cast<CryoCycleState>(static_cast<VacuumLib::enCryoCycleState>(state));
    });
}

} // namespace Qyr::Tem::Kelvo::Base

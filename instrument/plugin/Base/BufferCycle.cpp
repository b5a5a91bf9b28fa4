// The vacuum's buffer cycle: the second interface's buffer-cycle object first, else the first
// vacuum interface.
#include "Base/Vacuum.h"

#include "Base/ConversionRanges.h"

namespace Qyr::Tem::Kelvo::Base {

namespace BufferCycleDetail {
// The second interface's buffer-cycle object, or null.
ATL::CComPtr<VacuumLib::IBufferCycle> CycleObject(IUnknown* held)
{
    // Null here is no error. It tells GetState and Run to fall back to IVacuum2.
    auto typed = QueryAs<VacuumLib::IVacuum>(held);
    if (!typed)
        return nullptr;
    // Starts out null, and a null answer stays null through the casts below, so it also selects
    // the fallback. The returned pointer takes its own reference, so the release of this one at
    // the end of the scope does no harm.
    ATL::CComPtr<IUnknown> object;
    CallComMethod(typed.p, &VacuumLib::IVacuum::GetBufferCycle, &object);
    // Used as returned: the object is the buffer-cycle interface itself.
    return ATL::CComPtr<VacuumLib::IBufferCycle>(static_cast<VacuumLib::IBufferCycle*>(static_cast<IUnknown*>(object.p)));
}
} // namespace BufferCycleDetail

BufferCycle::BufferCycle(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::BufferCycle::BufferCycle";
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

BufferCycle::~BufferCycle() = default;

// Looks the interface up anew on each call and keeps nothing between calls.
BufferCycleState BufferCycle::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BufferCycle::GetState", [this] {
        std::int32_t state = 0;
        if (auto cycle = BufferCycleDetail::CycleObject(m_server.Get()))
            CallComMethod(cycle.p, &VacuumLib::IBufferCycle::GetState, &state);
        else if (auto first = QueryAs<VacuumLib::IVacuum2>(m_server.Get()))
            CallComMethod(first.p, &VacuumLib::IVacuum2::GetBufferCycleState, &state);
        else
            throw KelvoNotSupportedException("Not Supported");
        // Both interfaces fill the same raw integer, and both are read as enBufferCycleState
        // before the conversion to the facade's enum.
        return enum_cast<BufferCycleState>(static_cast<VacuumLib::enBufferCycleState>(state));
    });
}

void BufferCycle::Run()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::BufferCycle::Run", [this] {
        // Same order of choice as in GetState, so that the state read and the cycle started belong
        // to the same interface. If the chosen call fails, the other interface is not tried.
        // Nothing here waits for the cycle to end; progress is read through GetState.
        if (auto cycle = BufferCycleDetail::CycleObject(m_server.Get()))
            CallComMethod(cycle.p, &VacuumLib::IBufferCycle::Run);
        else if (auto first = QueryAs<VacuumLib::IVacuum2>(m_server.Get()))
            CallComMethod(first.p, &VacuumLib::IVacuum2::RunBufferCycle);
        else
            throw KelvoNotSupportedException("Not Supported");
    });
}

} // namespace Qyr::Tem::Kelvo::Base

// The monochromator's low-energy-spread facade.
#include "Base/MonochromatorLowEnergySpread.h"
#include "Base/MonochromatorLib.h"
#include "Core/EnumCast.h"

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::LowEnergySpreadState, Qyr::Tem::Rask4::Com::RaskMonochromatorLib::enLowEnergySpreadState, 0, 3);

namespace Qyr::Tem::Kelvo::Base {

MonochromatorLowEnergySpread::MonochromatorLowEnergySpread(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::MonochromatorLowEnergySpread::MonochromatorLowEnergySpread";
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

LowEnergySpreadState MonochromatorLowEnergySpread::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorLowEnergySpread::GetState", [this] {
        auto spread = RequireAs<MonoLib::IMonochromatorLowEnergySpread>(m_server.Get());
        MonoLib::enLowEnergySpreadState state{};
        CallComMethod(spread.p, &MonoLib::IMonochromatorLowEnergySpread::GetState, &state);
        return enum_cast<LowEnergySpreadState>(state);
    });
}

#define QYR_SPREAD_COMMAND(Operation)                                                                      \
    void MonochromatorLowEnergySpread::Operation()                                                         \
    {                                                                                                      \
        RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorLowEnergySpread::" #Operation, [this] {           \
            auto spread = RequireAs<MonoLib::IMonochromatorLowEnergySpread>(m_server.Get());               \
            CallComMethod(spread.p, &MonoLib::IMonochromatorLowEnergySpread::Operation);                   \
        });                                                                                                \
    }
QYR_SPREAD_COMMAND(StartActivating)
QYR_SPREAD_COMMAND(WaitForActivated)
QYR_SPREAD_COMMAND(StartDeactivating)
QYR_SPREAD_COMMAND(WaitForDeactivated)
#undef QYR_SPREAD_COMMAND

} // namespace Qyr::Tem::Kelvo::Base

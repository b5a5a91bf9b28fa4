// The monochromator facade.
#include "Base/Monochromator.h"
#include "Base/FactoryRows.h"
#include "Base/MonochromatorAlignments.h"
#include "Base/MonochromatorExcitation.h"
#include "Base/MonochromatorLib.h"
#include "Base/MonochromatorLowEnergySpread.h"
#include "Base/MonochromatorPotential.h"

namespace Qyr {

// Forwards monochromator operations to the COM server and turns its state codes into the facade's
// enum. State reads and commands pick the interface revision anew on each call and keep nothing.
// The sub-objects are different: the first successful request builds one and stores it in its own
// cache, and later requests return that same object by reference. The low energy spread has an
// extra support check before it is built, because it needs the extended revision.
template <>
Tem::Kelvo::MonochromatorState enum_cast<Tem::Kelvo::MonochromatorState, Tem::Rask4::Com::RaskMonochromatorLib::enMonochromatorState>(
    Tem::Rask4::Com::RaskMonochromatorLib::enMonochromatorState value)
{
    const auto code = static_cast<std::int32_t>(value);
    if (code >= 0 && code <= 4)
        return static_cast<Tem::Kelvo::MonochromatorState>(code);
    if (code == 5)
        return Tem::Kelvo::MonochromatorState::Error;
    // Closes the gap that code 5 leaves: 6 becomes 5 and 12 becomes 11, so server code 12 does not
    // collide with Error. Code 13 or a negative code falls through to the exception.
    if (code >= 6 && code <= 12)
        return static_cast<Tem::Kelvo::MonochromatorState>(code - 1);
    throw enum_cast_exception<Tem::Rask4::Com::RaskMonochromatorLib::enMonochromatorState, Tem::Kelvo::MonochromatorState>(code);
}

} // namespace Qyr

namespace Qyr::Tem::Kelvo::Base {

namespace MonochromatorDetail {
// The extended revision, else the base one; neither is "Not Supported".
ATL::CComPtr<MonoLib::IMonochromator> Revision(IUnknown* server)
{
    // The extended interface is passed on as its base type. The new pointer takes its own
    // reference before the local one is released, so the result stays valid after the return.
    if (auto extended = QueryAs<MonoLib::IMonochromator2>(server))
        return ATL::CComPtr<MonoLib::IMonochromator>(extended.p);
    return RequireAs<MonoLib::IMonochromator>(server);
}
} // namespace MonochromatorDetail

Monochromator::Monochromator(IUnknown* server) : m_server(server) {}

// Defined here, where the sub-object types that the header merely declares are complete.
Monochromator::~Monochromator() = default;

MonochromatorState Monochromator::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::GetState", [this] {
        auto monochromator = MonochromatorDetail::Revision(m_server.Get());
        MonoLib::enMonochromatorState state{};
        CallComMethod(monochromator.p, &MonoLib::IMonochromator::GetState, &state);
        return enum_cast<MonochromatorState>(state);
    });
}

// One word serves as the facade method, the end of the trace name and the server method, so a
// command fits this macro only if the server's method has the same name and takes no arguments.
#define QYR_MONOCHROMATOR_COMMAND(Operation)                                                               \
    void Monochromator::Operation()                                                                        \
    {                                                                                                      \
        RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::" #Operation, [this] {                          \
            auto monochromator = MonochromatorDetail::Revision(m_server.Get());                           \
            CallComMethod(monochromator.p, &MonoLib::IMonochromator::Operation);                           \
        });                                                                                                \
    }
QYR_MONOCHROMATOR_COMMAND(Activate)
QYR_MONOCHROMATOR_COMMAND(Deactivate)
QYR_MONOCHROMATOR_COMMAND(SmartDegauss)
#undef QYR_MONOCHROMATOR_COMMAND

IMonochromatorExcitation& Monochromator::GetExcitation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::GetExcitation", [this]() -> IMonochromatorExcitation& {
        // The lambda runs while the cache is empty. If the server lacks the interface or the
        // request fails, it throws before anything is stored, and the next call tries again.
        return m_excitation.Get([this] {
            auto monochromator = MonochromatorDetail::Revision(m_server.Get());
            return std::make_shared<MonochromatorExcitation>(GetObject(monochromator.p, &MonoLib::IMonochromator::GetExcitation).Get());
        });
    });
}

IMonochromatorPotential& Monochromator::GetPotential()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::GetPotential", [this]() -> IMonochromatorPotential& {
        return m_potential.Get([this] {
            auto monochromator = MonochromatorDetail::Revision(m_server.Get());
            // The temporary that GetObject returns lives until the end of the full statement, so
            // the raw pointer stays valid while the constructor runs.
            return std::make_shared<MonochromatorPotential>(GetObject(monochromator.p, &MonoLib::IMonochromator::GetPotential).Get());
        });
    });
}

IMonochromatorAlignments& Monochromator::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::GetAlignments", [this]() -> IMonochromatorAlignments& {
        return m_alignments.Get([this] {
            auto monochromator = MonochromatorDetail::Revision(m_server.Get());
            return std::make_shared<MonochromatorAlignments>(GetObject(monochromator.p, &MonoLib::IMonochromator::GetAlignments).Get());
        });
    });
}

bool Monochromator::IsLowEnergySpreadSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::IsLowEnergySpreadSupported", [this] {
        // This try sits inside the facade call, so a server failure ends here as the answer false
        // and does not reach the caller as an exception.
        try {
            auto extended = QueryAs<MonoLib::IMonochromator2>(m_server.Get());
            if (!extended)
                return false;
            // Having the interface is not enough: the object itself must exist. It is fetched just
            // for this test and not kept.
            return GetObject(extended.p, &MonoLib::IMonochromator2::GetLowEnergySpread).Get() != nullptr;
        } catch (...) {
            HandleException(L"Qyr::Tem::Kelvo::Base::Monochromator::IsLowEnergySpreadSupported::<lambda_1>::operator ()", false);
            return false;
        }
    });
}

IMonochromatorLowEnergySpread& Monochromator::GetLowEnergySpread()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Monochromator::GetLowEnergySpread", [this]() -> IMonochromatorLowEnergySpread& {
        return m_lowEnergySpread.Get([this] {
            // Asked while the cache is empty; once the object is made, later calls return it
            // without a new check. A server failure during the check counts as false, so the
            // caller sees "Not Supported" and not the server's own error.
            if (!static_cast<IMonochromator*>(this)->IsLowEnergySpreadSupported())
                throw KelvoNotSupportedException("Not Supported");
            // The server may answer the gate and then not this query: the factory's "Not
            // Supported" then leaves the cache empty.
            auto extended = RequireAs<MonoLib::IMonochromator2>(m_server.Get());
            return Factory::MakeChecked<MonochromatorLowEnergySpread>(GetObject(extended.p, &MonoLib::IMonochromator2::GetLowEnergySpread));
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base

// The beam-stopper facade: each operation is one member of the server's beam-stopper interface.
#include "Base/BeamStopper.h"
#include "Core/CallPattern.h"
#include "Core/EnumCast.h"

#include <RaskOpticsLib/RaskColumnDevices.h>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::BeamStopperState, Qyr::Tem::Rask4::Com::RaskOpticsLib::enBeamStopperState, 0, 4);

namespace Qyr::Tem::Kelvo::Base {

namespace BeamStopperDetail {
namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
} // namespace BeamStopperDetail

BeamStopper::BeamStopper(IUnknown* server) : m_server(server) {}

template <typename Method>
void BeamStopper::Move(const wchar_t* name, Method method)
{
    RunFacade(name, [this, method] {
        auto stopper = RequireAs<BeamStopperDetail::Lib::IBeamStopper>(m_server.Get());
        CallComMethod(stopper.p, method);
    });
}

BeamStopperState BeamStopper::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamStopper::GetState", [this] {
        auto stopper = RequireAs<BeamStopperDetail::Lib::IBeamStopper>(m_server.Get());
        BeamStopperDetail::Lib::enBeamStopperState state{};
        CallComMethod(stopper.p, &BeamStopperDetail::Lib::IBeamStopper::GetState, &state);
        return enum_cast<BeamStopperState>(state);
    });
}

bool BeamStopper::IsAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamStopper::IsAvailable", [this] {
        return ReadBoolProperty<BeamStopperDetail::Lib::IBeamStopper>(m_server.Get(), &BeamStopperDetail::Lib::IBeamStopper::GetIsAvailable);
    });
}

// The interface lists insert, halfway, retract; the server insert, retract, halfway: mapped by meaning.
void BeamStopper::Insert() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::Insert", &BeamStopperDetail::Lib::IBeamStopper::Insert); }
void BeamStopper::InsertHalfway() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::InsertHalfway", &BeamStopperDetail::Lib::IBeamStopper::InsertHalfway); }
void BeamStopper::Retract() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::Retract", &BeamStopperDetail::Lib::IBeamStopper::Retract); }
void BeamStopper::BeginInsertion() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::BeginInsertion", &BeamStopperDetail::Lib::IBeamStopper::BeginInsert); }
void BeamStopper::BeginHalfwayInsertion()
{
    Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::BeginHalfwayInsertion", &BeamStopperDetail::Lib::IBeamStopper::BeginInsertHalfway);
}
void BeamStopper::BeginRetraction() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::BeginRetraction", &BeamStopperDetail::Lib::IBeamStopper::BeginRetract); }
void BeamStopper::WaitInsertion() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::WaitInsertion", &BeamStopperDetail::Lib::IBeamStopper::WaitInsert); }
void BeamStopper::WaitHalfwayInsertion()
{
    Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::WaitHalfwayInsertion", &BeamStopperDetail::Lib::IBeamStopper::WaitInsertHalfway);
}
void BeamStopper::WaitRetraction() { Move(L"Qyr::Tem::Kelvo::Base::BeamStopper::WaitRetraction", &BeamStopperDetail::Lib::IBeamStopper::WaitRetract); }

} // namespace Qyr::Tem::Kelvo::Base

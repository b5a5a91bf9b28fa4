// The switch of the aberration-free image beam shift: no parameter log, no settling-time record.
#include "Base/AberrationFreeImageBeamShift.h"
#include "Core/CallPattern.h"

#include <RaskOpticsLib/RaskLenses.h>

namespace Qyr::Tem::Kelvo::Base {

namespace AfibsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// Any server object is accepted here. Whether it offers the switch's interface is asked at each
// call, so an unsuitable object shows up at the first Enable, Disable or IsEnabled and not at
// construction.
AberrationFreeImageBeamShift::AberrationFreeImageBeamShift(IUnknown* server) : m_server(server) {}

void AberrationFreeImageBeamShift::Enable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::AberrationFreeImageBeamShift::Enable", [this] {
        // The interface query sits inside the RunFacade body, so that its failure takes the same
        // way as a failure of the call after it.
        auto typed = RequireAs<AfibsLib::IAberrationFreeImageBeamShift>(m_server.Get());
        CallComMethod(typed.p, &AfibsLib::IAberrationFreeImageBeamShift::Enable);
    });
}

void AberrationFreeImageBeamShift::Disable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::AberrationFreeImageBeamShift::Disable", [this] {
        auto typed = RequireAs<AfibsLib::IAberrationFreeImageBeamShift>(m_server.Get());
        CallComMethod(typed.p, &AfibsLib::IAberrationFreeImageBeamShift::Disable);
    });
}

// The state is read from the server at every call and not remembered from the last Enable or
// Disable.
bool AberrationFreeImageBeamShift::IsEnabled()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AberrationFreeImageBeamShift::IsEnabled", [this] {
        return ReadBoolProperty<AfibsLib::IAberrationFreeImageBeamShift>(m_server.Get(), &AfibsLib::IAberrationFreeImageBeamShift::IsEnabled);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

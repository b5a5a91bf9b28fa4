// The X-ray detector's shutter.
#include "Base/EdsShutter.h"

#include "Base/ConversionRanges.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionEdxLib/IEdsShutter.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsShutterDetail {
using ShutterServer = Rask4::Com::RaskAcquisitionEdxLib::IEdsShutter;
using ServerState = Rask4::Com::RaskAcquisitionEdxLib::enEdsShutterState;
} // namespace EdsShutterDetail

// The interface is looked up on every call, as in Open and Close, so a server object without it
// fails at the call and not when the shutter is made.
EdsShutterState EdsShutter::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsShutter::GetState", [this] {
        using EdsShutterDetail::ShutterServer;
        auto shutter = RequireAs<ShutterServer>(m_server.Get());
        LONG state = 0;
        CallComMethod(shutter.p, &ShutterServer::GetState, &state);
        // The raw LONG is typed as the server's enumeration first, so that the cast works from one
        // enumeration to the other. A state of 5 converts; 6 or -1 raises the error.
        return enum_cast<EdsShutterState>(static_cast<EdsShutterDetail::ServerState>(state));
    });
}

// Returns when the server call does and does not read the state back; a caller that needs to know
// it asks GetState.
void EdsShutter::Open()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsShutter::Open", [this] {
        using EdsShutterDetail::ShutterServer;
        auto shutter = RequireAs<ShutterServer>(m_server.Get());
        CallComMethod(shutter.p, &ShutterServer::Open);
    });
}

void EdsShutter::Close()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsShutter::Close", [this] {
        using EdsShutterDetail::ShutterServer;
        auto shutter = RequireAs<ShutterServer>(m_server.Get());
        CallComMethod(shutter.p, &ShutterServer::Close);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

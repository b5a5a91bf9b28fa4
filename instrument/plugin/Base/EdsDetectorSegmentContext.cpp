// One segment's setting within an X-ray detector's context.
#include "Base/EdsDetectorSegmentContext.h"

#include "Core/CallPattern.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorSegmentContext.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorSegmentContextDetail {
using EdsSegmentContextServer = Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorSegmentContext;
}
using EdsDetectorSegmentContextDetail::EdsSegmentContextServer;

// The server object comes from the SegmentContext base through Server(); this class has no member
// of its own, so there is no local flag to keep in step with the server.
bool EdsDetectorSegmentContext::IsEnabled()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentContext::IsEnabled", [this] {
        return ReadBoolProperty<EdsSegmentContextServer>(Server(), &EdsSegmentContextServer::GetIsEnabled);
    });
}

// Enable and Disable are two separate server methods without arguments. Nothing is recorded here,
// so a later IsEnabled reports what the server says, not what was last requested.
void EdsDetectorSegmentContext::Enable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentContext::Enable", [this] {
        auto context = RequireAs<EdsSegmentContextServer>(Server());
        CallComMethod(context.p, &EdsSegmentContextServer::Enable);
    });
}

void EdsDetectorSegmentContext::Disable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentContext::Disable", [this] {
        // An object without the segment-context interface is "Not Supported" at this point, before
        // any change is asked for.
        auto context = RequireAs<EdsSegmentContextServer>(Server());
        CallComMethod(context.p, &EdsSegmentContextServer::Disable);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

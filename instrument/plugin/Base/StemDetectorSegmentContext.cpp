// A STEM segment's settings within a context.
#include "Base/StemDetectorSegmentContext.h"

#include "Core/CallPattern.h"

#include <RaskAcquisitionStemLib/IStemDetectorSegmentContext.h>

namespace Qyr::Tem::Kelvo::Base {

namespace StemDetectorSegmentContextDetail {
using StemSegmentContextServer = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorSegmentContext;
}
using StemDetectorSegmentContextDetail::StemSegmentContextServer;

bool StemDetectorSegmentContext::IsEnabled()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContext::IsEnabled", [this] {
        return ReadBoolProperty<StemSegmentContextServer>(Server(), &StemSegmentContextServer::GetEnabled);
    });
}

void StemDetectorSegmentContext::Enable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContext::Enable", [this] {
        auto context = RequireAs<StemSegmentContextServer>(Server());
        CallComMethod(context.p, &StemSegmentContextServer::Enable);
    });
}

void StemDetectorSegmentContext::Disable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContext::Disable", [this] {
        auto context = RequireAs<StemSegmentContextServer>(Server());
        CallComMethod(context.p, &StemSegmentContextServer::Disable);
    });
}

bool StemDetectorSegmentContext::IsPositivePolarity()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContext::IsPositivePolarity", [this] {
        auto context = RequireAs<StemSegmentContextServer>(Server());
        LONG polarity = 0;
        CallComMethod(context.p, &StemSegmentContextServer::GetPolarity, &polarity);
        return polarity == 1;   // only 1 is positive; -1, 0 and anything else are not
    });
}

void StemDetectorSegmentContext::SetPositivePolarity(bool positive)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContext::SetPositivePolarity", [this, positive] {
        auto context = RequireAs<StemSegmentContextServer>(Server());
        CallComMethod(context.p, &StemSegmentContextServer::SetPolarity, static_cast<LONG>(positive ? 1 : -1));
    });
}

} // namespace Qyr::Tem::Kelvo::Base

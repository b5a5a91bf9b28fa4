// The generic segment context.
#include "Base/SegmentContext.h"

#include "Base/Segment.h"

#include <RaskAcquisitionCoreLib/IDetectorSegmentContext.h>

namespace Qyr::Tem::Kelvo::Base {

ISegment& SegmentContext::Segment()
{
    // The body returns an address, dereferenced out here, since a lambda's deduced return type
    // would drop the reference.
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::SegmentContext::Segment", [this] {
        return &m_segment.Get([this]() -> std::shared_ptr<ISegment> {
            using ServerContext = Rask4::Com::RaskAcquisitionCoreLib::IDetectorSegmentContext;
            auto context = RequireAs<ServerContext>(m_server.Get());
            ATL::CComPtr<IUnknown> segment;
            CallComMethod(context.p, &ServerContext::GetSegment, &segment);
            // Base:: is needed: inside this class the bare name Segment finds the method, not the
            // type.
            return std::make_shared<Base::Segment>(segment.p);
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base

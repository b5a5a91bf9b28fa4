// A context of a segmented STEM detector.
#include "Base/MultiSegmentStemDetectorContext.h"

#include "Base/StemDetectorSegmentContextCollection.h"

#include <RaskAcquisitionStemLib/IMultiSegmentStemDetectorContext.h>

namespace Qyr::Tem::Kelvo::Base {

MultiSegmentStemDetectorContext::MultiSegmentStemDetectorContext(IUnknown* server) : StemDetectorContext(server) {}

// The segment contexts go before the STEM context part.
MultiSegmentStemDetectorContext::~MultiSegmentStemDetectorContext() { m_segmentContexts.Reset(); }

IStemDetectorSegmentContextCollection& MultiSegmentStemDetectorContext::SegmentContexts()
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::MultiSegmentStemDetectorContext::SegmentContexts", [this] {
        return &m_segmentContexts.Get([this] {
            using Segmented = Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentStemDetectorContext;
            auto context = RequireAs<Segmented>(Server());
            ATL::CComPtr<IUnknown> contexts;
            CallComMethod(context.p, &Segmented::GetSegmentContexts, &contexts);
            return std::make_shared<StemDetectorSegmentContextCollection>(contexts.p);
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base

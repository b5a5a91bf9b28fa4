// A segmented STEM detector.
#include "Base/MultiSegmentStemDetector.h"

#include "Base/MultiSegmentStemDetectorContext.h"
#include "Base/StemDetectorSegmentCollection.h"

#include <RaskAcquisitionStemLib/IMultiSegmentDetector.h>

namespace Qyr::Tem::Kelvo::Base {

MultiSegmentStemDetector::MultiSegmentStemDetector(IUnknown* segmentedDetector) : StemDetector(segmentedDetector) {}

// The segments go first, then the STEM detector part (which unregisters its sink).
MultiSegmentStemDetector::~MultiSegmentStemDetector() { m_segments.Reset(); }

std::shared_ptr<IStemDetectorContext> MultiSegmentStemDetector::CreateContext()
{
    return CreateMultiSegmentContext();
}

std::shared_ptr<IMultiSegmentStemDetectorContext> MultiSegmentStemDetector::CreateMultiSegmentContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MultiSegmentStemDetector::CreateMultiSegmentContext",
                     [this]() -> std::shared_ptr<IMultiSegmentStemDetectorContext> {
                         using Segmented = Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentDetector;
                         auto detector = RequireAs<Segmented>(Server());
                         ATL::CComPtr<IUnknown> context;
                         CallComMethod(detector.p, &Segmented::CreateMultiSegmentContext, &context);
                         return std::make_shared<MultiSegmentStemDetectorContext>(context.p);
                     });
}

IStemDetectorSegmentCollection& MultiSegmentStemDetector::Segments()
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::MultiSegmentStemDetector::Segments", [this] {
        return &m_segments.Get([this] {
            using Segmented = Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentDetector;
            auto detector = RequireAs<Segmented>(Server());
            ATL::CComPtr<IUnknown> segments;
            CallComMethod(detector.p, &Segmented::GetSegments, &segments);
            return std::make_shared<StemDetectorSegmentCollection>(segments.p);
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base

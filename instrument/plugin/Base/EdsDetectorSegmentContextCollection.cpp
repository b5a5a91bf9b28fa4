// The segment contexts of an X-ray detector's context (the newer collection interface, else the older).
#include "Base/EdsDetectorSegmentContextCollection.h"

#include "Base/EdsDetectorSegmentContext.h"
#include "Base/SegmentItems.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorSegmentContextCollection.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorSegmentContextCollection2.h>

namespace Qyr::Tem::Kelvo::Base {

// Two server collection interfaces are named, and their order matters: the newer is listed first
// and the older is the fallback. The items are made once, during construction, as
// EdsDetectorSegmentContext objects handed out through their interface.
EdsDetectorSegmentContextCollection::EdsDetectorSegmentContextCollection(IUnknown* server)
    : m_items(ReadSegmentItems<IEdsDetectorSegmentContext, EdsDetectorSegmentContext,
                               Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorSegmentContextCollection2,
                               Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorSegmentContextCollection>(
          L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentContextCollection::EdsDetectorSegmentContextCollection", server))
{
}

// The reference belongs to an item in m_items, so it must not be kept beyond the collection, which
// the detector context in turn owns.
IEdsDetectorSegmentContext& EdsDetectorSegmentContextCollection::operator[](std::size_t index) const
{
    return SegmentItemAt(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentContextCollection::operator []", m_items, index);
}

// Counts the items read at construction; the server is not asked again.
std::size_t EdsDetectorSegmentContextCollection::Count() const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentContextCollection::Count", [this] { return m_items.size(); });
}

} // namespace Qyr::Tem::Kelvo::Base

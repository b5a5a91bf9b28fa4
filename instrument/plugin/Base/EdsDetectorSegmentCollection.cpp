// The segments of an X-ray detector, as the detector first finds them.
#include "Base/EdsDetectorSegmentCollection.h"

#include "Base/EdsDetectorSegment.h"
#include "Base/SegmentItems.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorSegmentCollection.h>

namespace Qyr::Tem::Kelvo::Base {

// All reading happens in this initialiser. The template arguments name the item interface, the
// class made for each item and the server collection interface to ask for. m_items is not changed
// afterwards, so references to its items hold for the collection's lifetime.
EdsDetectorSegmentCollection::EdsDetectorSegmentCollection(IUnknown* server)
    : m_items(ReadSegmentItems<IEdsDetectorSegment, EdsDetectorSegment, Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorSegmentCollection>(
          L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentCollection::EdsDetectorSegmentCollection", server))
{
}

IEdsDetectorSegment& EdsDetectorSegmentCollection::operator[](std::size_t index) const
{
    return SegmentItemAt(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentCollection::operator []", m_items, index);
}

// Equals the size of the list that operator[] indexes.
std::size_t EdsDetectorSegmentCollection::Count() const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegmentCollection::Count", [this] { return m_items.size(); });
}

} // namespace Qyr::Tem::Kelvo::Base

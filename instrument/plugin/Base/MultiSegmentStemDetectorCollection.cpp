// The least form of the detector root's collection MultiSegmentStemDetectorCollection.
#include "Base/MultiSegmentStemDetectorCollection.h"

#include "Base/DetectorListEntries.h"

#include <RaskAcquisitionLib/RaskAcquisitionLib.h>

namespace Qyr::Tem::Kelvo::Base {

MultiSegmentStemDetectorCollection::MultiSegmentStemDetectorCollection(IUnknown* serverList)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::MultiSegmentStemDetectorCollection::MultiSegmentStemDetectorCollection";
    try {
        ScopedLog log(name);
        // Only the entries answering the segmented-detector interface stay.
        m_entries = MultiThreadedApartment::GetInstance()->Invoke([serverList] {
            return ReadDetectorListEntries(serverList, [](IUnknown* item) {
                return static_cast<bool>(QueryAs<Rask4::Com::RaskAcquisitionLib::IMultiSegmentDetector>(item));
            });
        });
    } catch (...) {
        HandleException(name, true);
    }
}

} // namespace Qyr::Tem::Kelvo::Base

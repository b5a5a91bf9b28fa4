// The least form of the detector root's collection StemDetectorCollection.
#include "Base/StemDetectorCollection.h"

#include "Base/DetectorListEntries.h"

namespace Qyr::Tem::Kelvo::Base {

StemDetectorCollection::StemDetectorCollection(IUnknown* serverList)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorCollection::StemDetectorCollection";
    try {
        ScopedLog log(name);
        m_entries = MultiThreadedApartment::GetInstance()->Invoke(
            [serverList] { return ReadDetectorListEntries(serverList, [](IUnknown*) { return true; }); });
    } catch (...) {
        HandleException(name, true);
    }
}

} // namespace Qyr::Tem::Kelvo::Base

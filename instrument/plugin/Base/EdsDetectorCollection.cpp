// The detector root's EDS detector collection.
#include "Base/EdsDetectorCollection.h"

#include "Base/EdsDetector.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>
#include <RaskAcquisitionEdxLib/IEdsDetector3.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorCollectionDetail {
namespace EdxLib = Rask4::Com::RaskAcquisitionEdxLib;

// The item's EDS detector interface, newest version first; null when it offers none.
ATL::CComPtr<IUnknown> EdsInterfaceOf(IUnknown* item)
{
    // The query order decides which version is held: an item offering versions 3 and 1 comes back
    // through its version 3 pointer. The new CComPtr takes its own reference, so the result stays
    // valid after v3 releases its own.
    if (auto v3 = QueryAs<EdxLib::IEdsDetector3>(item))
        return ATL::CComPtr<IUnknown>(v3.p);
    if (auto v2 = QueryAs<EdxLib::IEdsDetector2>(item))
        return ATL::CComPtr<IUnknown>(v2.p);
    if (auto v1 = QueryAs<EdxLib::IEdsDetector>(item))
        return ATL::CComPtr<IUnknown>(v1.p);
    return nullptr;
}
} // namespace EdsDetectorCollectionDetail

EdsDetectorCollection::EdsDetectorCollection(IUnknown* serverList)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::EdsDetectorCollection::EdsDetectorCollection";
    try {
        ScopedLog log(name);
        // The whole list is read in one visit to the worker apartment, and m_detectors receives
        // the finished vector only once the read has succeeded.
        m_detectors = MultiThreadedApartment::GetInstance()->Invoke([serverList] {
            using List = Rask4::Com::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection;
            auto list = RequireAs<List>(serverList);
            LONG count = 0;
            CallComMethod(list.p, &List::GetCount, &count);
            std::vector<std::shared_ptr<IEdsDetector>> detectors;
            // A count of zero or less skips the loop and leaves the collection empty. For a list
            // of a non-EDS item followed by two EDS items, index 0 is passed over, index 1 is
            // wrapped and index 2 is never fetched.
            for (LONG index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(list.p, &List::GetItem, index, &item);
                if (auto eds = EdsDetectorCollectionDetail::EdsInterfaceOf(item.p)) {
                    detectors.push_back(std::make_shared<EdsDetector>(eds.p));
                    break;   // only the first EDS detector is kept
                }
            }
            return detectors;
        });
    } catch (...) {
        HandleException(name, true);
    }
}

// The reference points into a detector owned by m_detectors, so it is good for as long as the
// collection lives.
IEdsDetector& EdsDetectorCollection::operator[](std::size_t index) const
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorCollection::operator []", [this, index] {
        // The vector's own subscript does no range check. As at most one detector is held, index 0
        // is the only one that can pass.
        if (index >= m_detectors.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_detectors[index].get();
    });
}

std::size_t EdsDetectorCollection::Count() const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorCollection::Count", [this] { return m_detectors.size(); });
}

} // namespace Qyr::Tem::Kelvo::Base

// The detector root's segmented STEM detectors.
#include "Base/MultiSegmentStemDetectorCollection.h"

#include "Base/MultiSegmentStemDetector.h"
#include "Base/StemDetectorCollection.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionStemLib/IMultiSegmentDetector.h>
#include <RaskAcquisitionStemLib/IStemDetectorCollection.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

MultiSegmentStemDetectorCollection::MultiSegmentStemDetectorCollection(IUnknown* serverList)
{
    using ServerList = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorCollection;
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::MultiSegmentStemDetectorCollection::MultiSegmentStemDetectorCollection";
    try {
        ScopedLog log(name);
        m_detectors = MultiThreadedApartment::GetInstance()->Invoke([serverList] {
            auto list = RequireAs<ServerList>(serverList);
            LONG count = 0;
            CallComMethod(list.p, &ServerList::GetCount, &count);
            std::vector<std::shared_ptr<IMultiSegmentStemDetector>> detectors;
            for (LONG index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(list.p, &ServerList::GetItem, index, &item);
                if (auto segmented = QueryAs<Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentDetector>(item.p))
                    detectors.push_back(std::make_shared<MultiSegmentStemDetector>(segmented.p));
            }
            return detectors;
        });
    } catch (...) {
        HandleException(name, true);
    }
}

IMultiSegmentStemDetector& MultiSegmentStemDetectorCollection::operator[](std::size_t index) const
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::MultiSegmentStemDetectorCollection::operator []", [this, index] {
        if (index >= m_detectors.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_detectors[index].get();
    });
}

IMultiSegmentStemDetector& MultiSegmentStemDetectorCollection::GetMultiSegmentStemDetector(const std::wstring& stemDetectorName) const
{
    const char* const name = "Qyr::Tem::Kelvo::Base::MultiSegmentStemDetectorCollection::GetMultiSegmentStemDetector";
    ::LogFuncParams(name, "stemDetectorName", {std::string(stemDetectorName.begin(), stemDetectorName.end())});
    std::vector<IStemDetector*> detectors;
    for (const auto& detector : m_detectors)
        detectors.push_back(detector.get());
    return *m_detectors[FindStemDetectorByName(detectors, stemDetectorName)];
}

} // namespace Qyr::Tem::Kelvo::Base

// The detector root's STEM detectors.
#include "Base/StemDetectorCollection.h"

#include "Base/MultiSegmentStemDetector.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionStemLib/IMultiSegmentDetector.h>
#include <RaskAcquisitionStemLib/IStemDetectorCollection.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

std::size_t FindStemDetectorByName(const std::vector<IStemDetector*>& detectors, const std::wstring& name)
{
    if (name.empty())
        throw KelvoException("No STEM detector specified.");
    for (std::size_t i = 0; i < detectors.size(); ++i)
        if (detectors[i]->Name() == name)
            return i;
    std::wstring names;
    for (std::size_t i = 0; i < detectors.size(); ++i) {
        if (i > 0)
            names += L", ";
        names += detectors[i]->Name();
    }
    // Narrowed by the low byte of every code unit.
    std::string narrow;
    for (const wchar_t unit : names)
        narrow += static_cast<char>(static_cast<unsigned char>(unit & 0xFF));
    throw KelvoException("Specified detector is not available. Available detectors: " + narrow);
}

StemDetectorCollection::StemDetectorCollection(IUnknown* serverList)
{
    using ServerList = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorCollection;
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorCollection::StemDetectorCollection";
    try {
        ScopedLog log(name);
        m_detectors = MultiThreadedApartment::GetInstance()->Invoke([serverList] {
            auto list = RequireAs<ServerList>(serverList);
            LONG count = 0;
            CallComMethod(list.p, &ServerList::GetCount, &count);
            std::vector<std::shared_ptr<IStemDetector>> detectors;
            for (LONG index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(list.p, &ServerList::GetItem, index, &item);
                if (auto segmented = QueryAs<Rask4::Com::RaskAcquisitionStemLib::IMultiSegmentDetector>(item.p))
                    detectors.push_back(std::make_shared<MultiSegmentStemDetector>(segmented.p));
                else
                    detectors.push_back(std::make_shared<StemDetector>(item.p));
            }
            return detectors;
        });
    } catch (...) {
        HandleException(name, true);
    }
}

IStemDetector& StemDetectorCollection::operator[](std::size_t index) const
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorCollection::operator []", [this, index] {
        if (index >= m_detectors.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_detectors[index].get();
    });
}

std::size_t StemDetectorCollection::Count() const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::StemDetectorCollection::Count", [this] { return m_detectors.size(); });
}

IStemDetector& StemDetectorCollection::GetStemDetector(const std::wstring& stemDetectorName) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorCollection::GetStemDetector";
    return RunTraced(name, [&]() -> IStemDetector& {
        ::LogFuncParams("Qyr::Tem::Kelvo::Base::StemDetectorCollection::GetStemDetector", "stemDetectorName",
                        {std::string(stemDetectorName.begin(), stemDetectorName.end())});
        std::vector<IStemDetector*> detectors;
        for (const auto& detector : m_detectors)
            detectors.push_back(detector.get());
        return *m_detectors[FindStemDetectorByName(detectors, stemDetectorName)];
    });
}

IMultiSegmentStemDetector& StemDetectorCollection::GetMultiSegmentStemDetector(const std::wstring& stemDetectorName) const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::StemDetectorCollection::GetMultiSegmentStemDetector",
                     [&]() -> IMultiSegmentStemDetector& {
                         IStemDetectorCollection& self = const_cast<StemDetectorCollection&>(*this);
                         return dynamic_cast<IMultiSegmentStemDetector&>(self.GetStemDetector(stemDetectorName));
                     });
}

} // namespace Qyr::Tem::Kelvo::Base

// The segments of a segmented STEM detector.
#include "Base/StemDetectorSegmentCollection.h"

#include "Base/StemDetectorSegment.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionStemLib/IStemDetectorSegmentCollection.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

StemDetectorSegmentCollection::StemDetectorSegmentCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentCollection::StemDetectorSegmentCollection";
    try {
        ScopedLog log(name);
        m_items = MultiThreadedApartment::GetInstance()->Invoke([server] {
            using ServerCollection = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorSegmentCollection;
            auto collection = RequireAs<ServerCollection>(server);
            LONG count = 0;
            CallComMethod(collection.p, &ServerCollection::GetCount, &count);
            std::vector<std::shared_ptr<IStemDetectorSegment>> items;
            for (LONG index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(collection.p, &ServerCollection::GetItem, index, &item);
                items.push_back(std::make_shared<StemDetectorSegment>(item.p));
            }
            return items;
        });
    } catch (...) {
        HandleException(name, true);
    }
}

IStemDetectorSegment& StemDetectorSegmentCollection::operator[](std::size_t index) const
{
    return *RunTraced(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentCollection::operator []", [this, index] {
        if (index >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_items[index].get();
    });
}

std::size_t StemDetectorSegmentCollection::Count() const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentCollection::Count", [this] { return m_items.size(); });
}

} // namespace Qyr::Tem::Kelvo::Base

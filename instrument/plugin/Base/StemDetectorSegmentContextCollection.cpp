// The segment contexts of a segmented STEM detector.
#include "Base/StemDetectorSegmentContextCollection.h"

#include "Base/StemDetectorSegmentContext.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionStemLib/IStemDetectorSegmentContextCollection.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

StemDetectorSegmentContextCollection::StemDetectorSegmentContextCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContextCollection::StemDetectorSegmentContextCollection";
    try {
        ScopedLog log(name);
        m_items = MultiThreadedApartment::GetInstance()->Invoke([server] {
            using ServerCollection = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorSegmentContextCollection;
            auto collection = RequireAs<ServerCollection>(server);
            LONG count = 0;
            CallComMethod(collection.p, &ServerCollection::GetCount, &count);
            std::vector<std::shared_ptr<IStemDetectorSegmentContext>> items;
            for (LONG index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(collection.p, &ServerCollection::GetItem, index, &item);
                items.push_back(std::make_shared<StemDetectorSegmentContext>(item.p));
            }
            return items;
        });
    } catch (...) {
        HandleException(name, true);
    }
}

IStemDetectorSegmentContext& StemDetectorSegmentContextCollection::operator[](std::size_t index) const
{
    return *RunTraced(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContextCollection::operator []", [this, index] {
        if (index >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_items[index].get();
    });
}

std::size_t StemDetectorSegmentContextCollection::Count() const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::StemDetectorSegmentContextCollection::Count", [this] { return m_items.size(); });
}

} // namespace Qyr::Tem::Kelvo::Base

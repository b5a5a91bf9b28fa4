#pragma once
// The three reference-image collections, one template over the server's list of reference-image
// acquisition items: each item seen through the facade Item. The list is read once, by the
// constructor, on the apartment.

#include "Base/ReferenceImageAcquisitionControl.h"
#include "Base/ReferenceImageContext.h"
#include "Base/ReferenceImageTargetLimitIntensity.h"
#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"

#include <Keelson/TypeNames.h>
#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

// "Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionCollection<class IItem,class Item,class
// ICollection>::" followed by `operation`.
std::wstring ReferenceImageCollectionName(const std::type_info& item, const std::type_info& facade, const std::type_info& collection,
                                          const char* operation);

template <typename IItem, typename Item, typename ICollection>
class ReferenceImageAcquisitionCollection : public ICollection {
public:
    explicit ReferenceImageAcquisitionCollection(IUnknown* service) : m_service(service)
    {
        const std::wstring name = NameOf("ReferenceImageAcquisitionCollection");
        RunFacade(name.c_str(), [this] {
            using Service = Rask4::Com::Rask4AcquisitionServiceLib::IAcquisitionObjectmodelService;
            using List = Rask4::Com::Rask4AcquisitionServiceLib::IReferenceImageItemList;
            auto typed = RequireAs<Service>(m_service.Get());
            ATL::CComPtr<IUnknown> raw;
            CallComMethod(typed.p, &Service::GetReferenceImageItems, &raw);
            if (!raw)
                throw KelvoNotSupportedException("Not Supported");
            auto* list = static_cast<List*>(raw.p);
            LONG count = 0;
            CallComMethod(list, &List::GetCount, &count);
            for (LONG index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(list, &List::GetItem, index, &item);
                m_items.push_back(std::make_shared<Item>(item.p));
            }
        });
    }

    IItem& operator[](std::size_t index) const override
    {
        const std::wstring name = NameOf("operator []");
        return RunFacade(name.c_str(), [this, index]() -> IItem& {
            if (index >= m_items.size())
                Porting::ThrowInvalidVectorSubscript();
            return *m_items[index];
        });
    }

protected:
    std::size_t Size() const { return m_items.size(); }

private:
    static std::wstring NameOf(const char* operation)
    {
        return ReferenceImageCollectionName(typeid(IItem), typeid(Item), typeid(ICollection), operation);
    }

    std::vector<std::shared_ptr<IItem>> m_items;
    MtaComPtr<IUnknown> m_service;
};

// begin, end and Count log under the concrete class's name.
#define QYR_REFERENCE_IMAGE_COLLECTION(Class, IItem, Item, ICollection)                                                 \
    class Class final : public ReferenceImageAcquisitionCollection<IItem, Item, ICollection> {                          \
    public:                                                                                                            \
        using ReferenceImageAcquisitionCollection::ReferenceImageAcquisitionCollection;                                \
        typename ICollection::iterator begin() const override                                                          \
        {                                                                                                              \
            ScopedLog log(L"Qyr::Tem::Kelvo::Base::" #Class "::begin");                                                \
            return typename ICollection::iterator(this, 0);                                                            \
        }                                                                                                              \
        typename ICollection::iterator end() const override                                                            \
        {                                                                                                              \
            ScopedLog log(L"Qyr::Tem::Kelvo::Base::" #Class "::end");                                                  \
            return typename ICollection::iterator(this, static_cast<const ICollection*>(this)->Count());               \
        }                                                                                                              \
        std::size_t Count() const override                                                                             \
        {                                                                                                              \
            ScopedLog log(L"Qyr::Tem::Kelvo::Base::" #Class "::Count");                                                \
            return Size();                                                                                             \
        }                                                                                                              \
    }

QYR_REFERENCE_IMAGE_COLLECTION(ReferenceImageAcquisitionControlCollection, IReferenceImageAcquisitionControl,
                               ReferenceImageAcquisitionControl, IReferenceImageAcquisitionControlCollection);
QYR_REFERENCE_IMAGE_COLLECTION(ReferenceImageContextCollection, IReferenceImageContext, ReferenceImageContext,
                               IReferenceImageContextCollection);
QYR_REFERENCE_IMAGE_COLLECTION(ReferenceImageTargetIntensityCollection, IReferenceImageTargetLimitIntensity,
                               ReferenceImageTargetLimitIntensity, IReferenceImageTargetIntensityCollection);

#undef QYR_REFERENCE_IMAGE_COLLECTION

} // namespace Qyr::Tem::Kelvo::Base

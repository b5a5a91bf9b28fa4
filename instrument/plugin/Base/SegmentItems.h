#pragma once
// The items of a server segment or segment-context collection, read once on the worker apartment
// under the collection's constructor name: the first of the collection interfaces `Collections`
// the object answers ("Not Supported" with none), its count, then each item by index in the
// server's order, every index giving an item (a null server item too). A count of zero or less
// gives no items. Each collection interface has the item at an index and the count.

#include "Core/CallPattern.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

namespace SegmentItemsDetail {
template <typename Collection, typename Interface, typename Item>
bool ReadItemsWith(IUnknown* server, std::vector<std::shared_ptr<Interface>>& items)
{
    auto collection = QueryAs<Collection>(server);
    if (!collection)
        return false;
    LONG count = 0;
    CallComMethod(collection.p, &Collection::GetCount, &count);
    for (LONG index = 0; index < count; ++index) {
        ATL::CComPtr<IUnknown> item;
        CallComMethod(collection.p, &Collection::GetItem, index, &item);
        items.push_back(std::make_shared<Item>(item.p));
    }
    return true;
}
} // namespace SegmentItemsDetail

template <typename Interface, typename Item, typename... Collections>
std::vector<std::shared_ptr<Interface>> ReadSegmentItems(const wchar_t* constructorName, IUnknown* server)
{
    try {
        ScopedLog log(constructorName);
        return MultiThreadedApartment::GetInstance()->Invoke([server] {
            std::vector<std::shared_ptr<Interface>> items;
            if (!(SegmentItemsDetail::ReadItemsWith<Collections, Interface, Item>(server, items) || ...))
                throw KelvoNotSupportedException("Not Supported");
            return items;
        });
    } catch (...) {
        HandleException(constructorName, true);
        throw;   // not reached: HandleException with rethrow always throws
    }
}

// The index operator of such a collection: the item, or "invalid vector<T> subscript".
template <typename Interface>
Interface& SegmentItemAt(const wchar_t* operatorName, const std::vector<std::shared_ptr<Interface>>& items, std::size_t index)
{
    return *RunTraced(operatorName, [&items, index] {
        if (index >= items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return items[index].get();
    });
}

} // namespace Qyr::Tem::Kelvo::Base

/*
 * Implements the untyped half of the trait tables, shared by every interface. Add fills a table
 * under short keys, FindItem is the lookup behind both Require and CompatibleTables, and TypeName
 * supplies the interface name for the exception texts. The keys are views, so the registration
 * strings must outlive the table.
 */
#include "Presenter/Traits.h"

#include <Qyr/Demangle.h>

#include <stdexcept>

namespace Qyr::Oskel::Traits::Internal {

std::string ReadableTypeName(const std::type_info& type)
{
    return Qyr::TypeNames::Demangled(type);
}

id KeyOf(id qualifiedName)
{
    // The last colon decides: "A::B::m_x" gives "m_x", and a name without a colon comes back
    // whole.
    const auto colon = qualifiedName.rfind(':');
    return colon == id::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

} // namespace Qyr::Oskel::Traits::Internal

namespace Qyr::Oskel::Traits {

ItemBase::~ItemBase() = default;

ItemTable::ItemTable() = default;
ItemTable::ItemTable(const std::type_info& interfaceType)
    : type(&interfaceType)
{
}
ItemTable::ItemTable(ItemTable&&) noexcept = default;
ItemTable& ItemTable::operator=(ItemTable&&) noexcept = default;
ItemTable::~ItemTable() = default;

bool ItemTable::Add(id key, ItemBase* item)
{
    // Ownership is taken before the insertion, so the item is deleted both when the key is taken
    // and when emplace throws.
    std::unique_ptr<ItemBase> owned(item);
    return items.emplace(key, std::move(owned)).second;
}

const ItemBase* ItemTable::FindItem(id key) const
{
    const auto it = items.find(key);
    return it == items.end() ? nullptr : it->second.get();
}

const ItemBase& ItemTable::Require(id key, const std::type_info& interfaceType) const
{
    if (const ItemBase* item = FindItem(key))
        return *item;
    throw std::out_of_range("No trait " + std::string(key) + " in " + TypeName(interfaceType) + " to access");
}

std::string ItemTable::TypeName(const std::type_info& interfaceType) const
{
    return Internal::ReadableTypeName(type ? *type : interfaceType);
}

void ItemTable::ThrowDuplicate(const char* what, id key, const std::type_info& interfaceType) const
{
    throw std::invalid_argument(what + std::string(key) + " in " + TypeName(interfaceType));
}

bool CompatibleTables(const ItemTable& a, const ItemTable& b)
{
    for (const auto& [key, item] : a.items)
    {
        const ItemBase* other = b.FindItem(key);
        // Traits found only in b are not looked at, so the test is one-directional and an empty a
        // passes.
        if (!other || item->ValueType().hash_code() != other->ValueType().hash_code())
            return false;
    }
    return true;
}

} // namespace Qyr::Oskel::Traits

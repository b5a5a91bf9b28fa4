#pragma once
// Traits: the named, typed properties that a model interface and its view interface both declare
// and that the presenter machinery keeps equal on both sides. A trait holds its value and a
// change signal; items give generic code access to a trait of an interface object by name, and
// each interface has one table of items, built at start-up and read-only afterwards.

#include "CommonExport.h"

#include <fastsignals/signal.h>

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace Qyr::Oskel {
template <class X>
class polymorphic_value;   // Presenter/PolymorphicValue.h
}

namespace Qyr::Oskel::Traits {

// The short name of a trait ("m_lineWidth"): a view into the static registration string.
using id = std::string_view;

namespace Internal {

template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};

// True when a and b are equal by T's own comparison; a type without one never compares equal.
template <class T>
bool SameValue(const T& a, const T& b)
{
    if constexpr (EqualityComparable<T>)
        return static_cast<bool>(a == b);
    else
        return false;
}

// The readable (demangled) name of a type, for messages.
COMMON_EXPORT std::string ReadableTypeName(const std::type_info& type);
// The text after the last ':' of a qualified trait name, as a view into the same string.
COMMON_EXPORT id KeyOf(id qualifiedName);

} // namespace Internal

// One property of an interface: the value, its change announcement and a destroyed flag that
// the destructor sets before the announcement and the value go away.
template <class T>
class Trait
{
public:
    using value_type = T;

    Trait()
        : m_value()
    {
    }
    explicit Trait(T initial)
        : m_value(std::move(initial))
    {
    }
    Trait(const Trait&) = delete;
    Trait& operator=(const Trait&) = delete;
    ~Trait() { m_destroyed = true; }

    const T& Get() const { return m_value; }
    operator const T&() const { return m_value; }

    // Stores the value and announces it, unless it equals the held one.
    void Set(T value)
    {
        if (Internal::SameValue(m_value, value))
            return;
        m_value = std::move(value);
        Announce();
    }

    // The modification access: changes the value in place, then announces the new value when
    // it differs from the value before the change.
    template <class F>
    void Modify(F&& change)
    {
        const T before = m_value;
        std::forward<F>(change)(m_value);
        if (!Internal::SameValue(before, m_value))
            Announce();
    }

    fastsignals::signal<void(const std::any&)>& Changed() { return m_changed; }
    bool IsDestroyed() const { return m_destroyed; }

private:
    void Announce() { m_changed(std::any(m_value)); }

    T m_value;
    fastsignals::signal<void(const std::any&)> m_changed;
    bool m_destroyed = false;
};

// A trait over an owning polymorphic holder: two empty values are equal, an empty and a
// non-empty one differ, and two non-empty ones compare their held objects. No destroyed flag.
template <class X>
class Trait<Qyr::Oskel::polymorphic_value<X>>
{
public:
    using value_type = Qyr::Oskel::polymorphic_value<X>;

    Trait() = default;
    explicit Trait(value_type initial)
        : m_value(std::move(initial))
    {
    }
    Trait(const Trait&) = delete;
    Trait& operator=(const Trait&) = delete;

    const value_type& Get() const { return m_value; }
    operator const value_type&() const { return m_value; }

    void Set(value_type value)
    {
        if (Same(m_value, value))
            return;
        m_value = std::move(value);
        m_changed(std::any(m_value));
    }

    template <class F>
    void Modify(F&& change)
    {
        const value_type before = m_value;
        std::forward<F>(change)(m_value);
        if (!Same(before, m_value))
            m_changed(std::any(m_value));
    }

    fastsignals::signal<void(const std::any&)>& Changed() { return m_changed; }
    bool IsDestroyed() const { return false; }

private:
    static bool Same(const value_type& a, const value_type& b)
    {
        if (!a || !b)
            return !a && !b;
        return *a == *b;
    }

    value_type m_value;
    fastsignals::signal<void(const std::any&)> m_changed;
};

// The untyped part of an item: the value type and the access to the trait through a pointer to
// the interface object (the object as the table's interface type, converted to void*). Compiled
// once for every interface; Item<I> adds the typed face.
class COMMON_EXPORT ItemBase
{
public:
    explicit ItemBase(const std::type_info& valueType)
        : m_valueType(valueType)
    {
    }
    virtual ~ItemBase();
    ItemBase(const ItemBase&) = delete;
    ItemBase& operator=(const ItemBase&) = delete;

    const std::type_info& ValueType() const { return m_valueType; }

    // A copy of the trait's current value.
    virtual std::any GetFrom(const void* object) const = 0;
    // Writes the value through Trait::Set; std::bad_any_cast for an empty or mistyped value.
    virtual void SetIn(void* object, const std::any& value) const = 0;
    // Connects the handler to the trait's change signal as a blockable connection.
    virtual fastsignals::advanced_connection ConnectTo(void* object,
                                                       fastsignals::function<void(const std::any&)> handler) const = 0;

private:
    const std::type_info& m_valueType;
};

// The items of one interface by trait key, and the interface's type for messages.
struct COMMON_EXPORT ItemTable
{
    ItemTable();
    explicit ItemTable(const std::type_info& interfaceType);
    ItemTable(ItemTable&&) noexcept;
    ItemTable& operator=(ItemTable&&) noexcept;
    ~ItemTable();

    // Adds the item under the key and owns it; false (and the item deleted) when the key is
    // taken. A plain pointer, so that registering a trait instantiates no owning pointer per type.
    bool Add(id key, ItemBase* item);
    // The item of the key, or null.
    const ItemBase* FindItem(id key) const;
    // The item of the key; std::out_of_range naming the interface when there is none.
    // `interfaceType` names the interface when the table was built without its type.
    const ItemBase& Require(id key, const std::type_info& interfaceType) const;
    // The readable name of the table's interface (or of `interfaceType`).
    std::string TypeName(const std::type_info& interfaceType) const;
    // Throws std::invalid_argument: `what` (with its trailing space), the key and the interface.
    [[noreturn]] void ThrowDuplicate(const char* what, id key, const std::type_info& interfaceType) const;

    const std::type_info* type = nullptr;
    std::map<id, std::unique_ptr<ItemBase>> items;
};

// True when every trait of table a is present in table b with the same value type.
COMMON_EXPORT bool CompatibleTables(const ItemTable& a, const ItemTable& b);

template <class I, class T, class C>
class TypedItem;
template <class I, class Base>
class DelegatedItem;

// Accessor of one trait of interface I.
template <class I>
class Item : public ItemBase
{
public:
    // The table of interface I: the untyped table, distinct per interface for the type checker.
    struct Table : ItemTable
    {
        using ItemTable::ItemTable;
    };

    // The one table of interface I. Each interface defines it (an explicit specialization in the
    // source file that registers its traits), built with its base interface's table complete.
    static Table s_table;

    explicit Item(const std::type_info& valueType)
        : ItemBase(valueType)
    {
    }

    // A copy of the trait's current value.
    std::any Get(const I& object) const { return GetFrom(static_cast<const void*>(&object)); }
    // Writes the value through Trait::Set; std::bad_any_cast for an empty or mistyped value.
    void Set(I& object, const std::any& value) const { SetIn(static_cast<void*>(&object), value); }
    // Connects the handler to the trait's change signal as a blockable connection.
    fastsignals::advanced_connection Connect(I& object, fastsignals::function<void(const std::any&)> handler) const
    {
        return ConnectTo(static_cast<void*>(&object), std::move(handler));
    }

    // Registers an own trait under the key of its qualified name. `member` names the trait
    // member of I or of one of its bases (virtual bases included).
    template <class T, class C>
    static Table& AddTrait(Table& table, id qualifiedName, Trait<T> C::*member)
    {
        const id key = Internal::KeyOf(qualifiedName);
        if (!table.Add(key, new TypedItem<I, T, C>(member)))
            table.ThrowDuplicate("Duplicate trait ", key, typeid(I));
        return table;
    }

    // Registers every trait of the base interface's table as a delegated item.
    template <class Base>
    static Table& AddInherited(Table& table, const typename Item<Base>::Table& baseTable)
    {
        for (const auto& [key, baseItem] : baseTable.items)
            if (!table.Add(key, new DelegatedItem<I, Base>(*baseItem)))
                table.ThrowDuplicate("Duplicate inherited trait ", key, typeid(I));
        return table;
    }

    static std::map<id, const Item<I>*> Entries(const Table& table)
    {
        std::map<id, const Item<I>*> result;
        for (const auto& [key, item] : table.items)
            result.emplace(key, static_cast<const Item<I>*>(item.get()));
        return result;
    }

    static const Item<I>& Find(const Table& table, id name)
    {
        return static_cast<const Item<I>&>(table.Require(name, typeid(I)));
    }

    static std::string TypeNameOf(const Table& table) { return table.TypeName(typeid(I)); }
};

// The item of a trait that I declares itself, or inherits as a member of its class C.
template <class I, class T, class C>
class TypedItem final : public Item<I>
{
public:
    explicit TypedItem(Trait<T> C::*member)
        : Item<I>(typeid(T))
        , m_member(member)
    {
    }

    std::any GetFrom(const void* object) const override { return std::any(Of(object).Get()); }

    void SetIn(void* object, const std::any& value) const override
    {
        T copy = std::any_cast<const T&>(value);   // std::bad_any_cast: nothing changes
        Of(object).Set(std::move(copy));
    }

    fastsignals::advanced_connection ConnectTo(void* object,
                                               fastsignals::function<void(const std::any&)> handler) const override
    {
        return Of(object).Changed().connect_advanced(std::move(handler));
    }

private:
    Trait<T>& Of(void* object) const { return static_cast<C&>(*static_cast<I*>(object)).*m_member; }
    const Trait<T>& Of(const void* object) const
    {
        return static_cast<const C&>(*static_cast<const I*>(object)).*m_member;
    }

    Trait<T> C::*m_member;
};

// The item of a trait that I inherits from its base interface Base.
template <class I, class Base>
class DelegatedItem final : public Item<I>
{
public:
    explicit DelegatedItem(const ItemBase& baseItem)
        : Item<I>(baseItem.ValueType())
        , m_base(&baseItem)
    {
    }

    std::any GetFrom(const void* object) const override
    {
        return m_base->GetFrom(static_cast<const void*>(static_cast<const Base*>(static_cast<const I*>(object))));
    }
    void SetIn(void* object, const std::any& value) const override
    {
        m_base->SetIn(static_cast<void*>(static_cast<Base*>(static_cast<I*>(object))), value);
    }
    fastsignals::advanced_connection ConnectTo(void* object,
                                               fastsignals::function<void(const std::any&)> handler) const override
    {
        return m_base->ConnectTo(static_cast<void*>(static_cast<Base*>(static_cast<I*>(object))), std::move(handler));
    }

private:
    const ItemBase* m_base;
};

// The constant table of one interface side: its type identity and its items by trait name.
template <class I>
using TraitTable = typename Item<I>::Table;

// The table of interface I (the one Item<I>::s_table; never a second table).
template <class I>
inline TraitTable<I>& g_traitTable = Item<I>::s_table;

// Takes every trait of the base interface's table into I's table as inherited traits.
template <class I, class Base>
TraitTable<I>& InheritTraits(TraitTable<I>& table, const TraitTable<Base>& baseTable)
{
    return Item<I>::template AddInherited<Base>(table, baseTable);
}

// True when every trait of A is present in B with the same value type.
template <class A, class B>
bool Compatible(std::map<id, const Item<A>*> a, std::map<id, const Item<B>*> b)
{
    for (const auto& [key, item] : a)
    {
        const auto it = b.find(key);
        if (it == b.end())
            return false;
        if (item->ValueType().hash_code() != it->second->ValueType().hash_code())
            return false;
    }
    return true;
}

} // namespace Qyr::Oskel::Traits

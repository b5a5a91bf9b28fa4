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

// Accessor of one trait of interface I.
template <class I>
class Item
{
public:
    struct Table
    {
        Table() = default;
        explicit Table(const std::type_info& interfaceType)
            : type(&interfaceType)
        {
        }
        Table(Table&&) noexcept = default;
        Table& operator=(Table&&) noexcept = default;

        const std::type_info* type = nullptr;
        std::map<id, std::unique_ptr<Item<I>>> items;
    };

    // The one table of interface I. Each interface defines it (an explicit specialization in the
    // source file that registers its traits), built with its base interface's table complete.
    static Table s_table;

    explicit Item(const std::type_info& valueType)
        : m_valueType(valueType)
    {
    }
    virtual ~Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // A copy of the trait's current value.
    virtual std::any Get(const I& object) const = 0;
    // Writes the value through Trait::Set; std::bad_any_cast for an empty or mistyped value.
    virtual void Set(I& object, const std::any& value) const = 0;
    // Connects the handler to the trait's change signal as a blockable connection.
    virtual fastsignals::advanced_connection Connect(I& object,
                                                     fastsignals::function<void(const std::any&)> handler) const = 0;

    const std::type_info& ValueType() const { return m_valueType; }

    // Registers an own trait under the key of its qualified name. `member` names the trait
    // member of I or of one of its bases (virtual bases included).
    template <class T, class C>
    static Table& AddTrait(Table& table, id qualifiedName, Trait<T> C::*member);

    // Registers every trait of the base interface's table as a delegated item.
    template <class Base>
    static Table& AddInherited(Table& table, const typename Item<Base>::Table& baseTable);

    static std::map<id, const Item<I>*> Entries(const Table& table)
    {
        std::map<id, const Item<I>*> result;
        for (const auto& [key, item] : table.items)
            result.emplace(key, item.get());
        return result;
    }

    static const Item<I>& Find(const Table& table, id name)
    {
        const auto it = table.items.find(name);
        if (it == table.items.end())
            throw std::out_of_range("No trait " + std::string(name) + " in " + TypeNameOf(table)
                                    + " to access");
        return *it->second;
    }

    static std::string TypeNameOf(const Table& table)
    {
        return Internal::ReadableTypeName(table.type ? *table.type : typeid(I));
    }

private:
    const std::type_info& m_valueType;
};

// The item of a trait that I declares itself.
template <class I, class T>
class TypedItem final : public Item<I>
{
public:
    template <class C>
    explicit TypedItem(Trait<T> C::*member)
        : Item<I>(typeid(T))
        , m_access([member](I& object) -> Trait<T>& { return static_cast<C&>(object).*member; })
        , m_constAccess([member](const I& object) -> const Trait<T>& {
            return static_cast<const C&>(object).*member;
        })
    {
    }

    std::any Get(const I& object) const override { return std::any(m_constAccess(object).Get()); }

    void Set(I& object, const std::any& value) const override
    {
        T copy = std::any_cast<const T&>(value);   // std::bad_any_cast: nothing changes
        m_access(object).Set(std::move(copy));
    }

    fastsignals::advanced_connection Connect(I& object,
                                             fastsignals::function<void(const std::any&)> handler) const override
    {
        return m_access(object).Changed().connect_advanced(std::move(handler));
    }

private:
    std::function<Trait<T>&(I&)> m_access;
    std::function<const Trait<T>&(const I&)> m_constAccess;
};

// The item of a trait that I inherits from its base interface Base.
template <class I, class Base>
class DelegatedItem final : public Item<I>
{
public:
    explicit DelegatedItem(const Item<Base>& baseItem)
        : Item<I>(baseItem.ValueType())
        , m_base(&baseItem)
    {
    }

    std::any Get(const I& object) const override { return m_base->Get(static_cast<const Base&>(object)); }
    void Set(I& object, const std::any& value) const override { m_base->Set(static_cast<Base&>(object), value); }
    fastsignals::advanced_connection Connect(I& object,
                                             fastsignals::function<void(const std::any&)> handler) const override
    {
        return m_base->Connect(static_cast<Base&>(object), std::move(handler));
    }

private:
    const Item<Base>* m_base;
};

template <class I>
template <class T, class C>
typename Item<I>::Table& Item<I>::AddTrait(Table& table, id qualifiedName, Trait<T> C::*member)
{
    const id key = Internal::KeyOf(qualifiedName);
    auto item = std::make_unique<TypedItem<I, T>>(member);
    if (!table.items.emplace(key, std::move(item)).second)
        throw std::invalid_argument("Duplicate trait " + std::string(key) + " in " + TypeNameOf(table));
    return table;
}

template <class I>
template <class Base>
typename Item<I>::Table& Item<I>::AddInherited(Table& table, const typename Item<Base>::Table& baseTable)
{
    for (const auto& [key, baseItem] : Item<Base>::Entries(baseTable))
    {
        auto item = std::make_unique<DelegatedItem<I, Base>>(*baseItem);
        if (!table.items.emplace(key, std::move(item)).second)
            throw std::invalid_argument("Duplicate inherited trait " + std::string(key) + " in "
                                        + TypeNameOf(table));
    }
    return table;
}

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

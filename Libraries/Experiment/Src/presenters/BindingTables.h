#pragma once
// Building the trait tables of the interface pairs: one row per trait, named by its registration
// literal ("Model::IGL::m_buffer") and its member, in member order.
//
//     template <>
//     QYR_TRAIT_TABLE(Model::IGL) = Traits::Bindings::MakeTable<Model::IGL>(
//         QYR_TRAIT(Model, IGL, m_buffer), QYR_TRAIT(Model, IGL, m_updateImage));

#include "Presenter/Traits.h"

namespace Qyr::Oskel::Traits::Bindings {

template <class T, class C>
struct Entry
{
    id name;
    Trait<T> C::*member;
};
template <class T, class C>
Entry(const char*, Trait<T> C::*) -> Entry<T, C>;

// A table of own traits.
template <class I, class... E>
TraitTable<I> MakeTable(const E&... entries)
{
    TraitTable<I> table(typeid(I));
    (Item<I>::AddTrait(table, entries.name, entries.member), ...);
    return table;
}

// A table whose first entries are the base interface's traits, taken over as inherited traits.
template <class I, class Base, class... E>
TraitTable<I> MakeInheritingTable(const TraitTable<Base>& baseTable, const E&... entries)
{
    TraitTable<I> table(typeid(I));
    InheritTraits<I, Base>(table, baseTable);
    (Item<I>::AddTrait(table, entries.name, entries.member), ...);
    return table;
}

} // namespace Qyr::Oskel::Traits::Bindings

// One row: the registration literal "<Side>::<Interface>::<member>" and the member.
#define QYR_TRAIT(Side, Interface, member)                                                                 \
    ::Qyr::Oskel::Traits::Bindings::Entry { #Side "::" #Interface "::" #member, &Side::Interface::member }

// The definition of an interface's one table: `template <> QYR_TRAIT_TABLE(Model::IX) = ...;`
#define QYR_TRAIT_TABLE(Interface) ::Qyr::Oskel::Traits::Item<Interface>::Table Qyr::Oskel::Traits::Item<Interface>::s_table

// The declaration of an interface's table in the header that declares the interface.
#define QYR_DECLARE_TRAIT_TABLE(Interface)                                                                 \
    template <>                                                                                            \
    __attribute__((visibility("default")))::Qyr::Oskel::Traits::Item<Interface>::Table                    \
        Qyr::Oskel::Traits::Item<Interface>::s_table

#pragma once
// A read-only list of step facades (magnifications, camera lengths) filled once, on the
// apartment, from a server collection (count, then each entry by index); it keeps no reference to
// the server's collection. Its operations run on the calling thread.

#include "Core/CallPattern.h"

#include <Keelson/ScopedLog.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

// The qualified names of a collection's constructor and operations.
struct StepCollectionNames {
    const wchar_t* constructor;
    const wchar_t* begin;
    const wchar_t* end;
    const wchar_t* index;
    const wchar_t* count;
};

template <typename Interface, typename ItemInterface, typename Item, typename ServerList, typename ServerCount>
class StepCollection : public Interface {
public:
    using Element = std::shared_ptr<ItemInterface>;
    using iterator = typename Interface::iterator;

    iterator begin() const override
    {
        ScopedLog log(m_names.begin);
        return iterator(static_cast<const Interface*>(this), 0);
    }
    iterator end() const override
    {
        ScopedLog log(m_names.end);
        return iterator(static_cast<const Interface*>(this), static_cast<const Interface*>(this)->Count());
    }
    Element operator[](std::size_t index) const override
    {
        try {
            ScopedLog log(m_names.index);
            if (index >= m_items.size())
                throw std::out_of_range("invalid vector<T> subscript");
            return m_items[index];
        } catch (...) {
            HandleException(m_names.index, true);
            throw;
        }
    }
    std::size_t Count() const override
    {
        ScopedLog log(m_names.count);
        return m_items.size();
    }

protected:
    // "Not Supported" when the server collection lacks its interface; any failure leaves no
    // collection (the entries made so far are released).
    StepCollection(IUnknown* list, StepCollectionNames names) : m_names(names)
    {
        RunFacade(m_names.constructor, [&] {
            auto typed = RequireAs<ServerList>(list);
            ServerCount count{};
            CallComMethod(typed.p, &ServerList::GetCount, &count);
            // A negative count is a fault of the server's list, never four billion entries.
            if (count < 0)
                throw KelvoException("The server's list reports a negative number of entries");
            for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(count); ++index) {
                ATL::CComPtr<IUnknown> entry;
                CallComMethod(typed.p, &ServerList::GetItem, static_cast<LONG>(index), &entry);
                m_items.push_back(std::make_shared<Item>(entry.p));
            }
        });
    }

private:
    StepCollectionNames m_names;
    std::vector<Element> m_items;
};

} // namespace Qyr::Tem::Kelvo::Base

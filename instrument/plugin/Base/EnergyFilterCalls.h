#pragma once
// The server calls the energy filter's facades share: one value, name or range read through an
// interface of the held object ("Not Supported" when it lacks it), a value written, and the
// snapshot collections over the server's lists. Every function runs inside a facade body, on an
// apartment thread.

#include "Base/ServerValues.h"
#include "Base/SharedTypes.h"
#include "Core/CallPattern.h"
#include <ImagingTypes/ImagingTypes.h>

#include <Keelson/Exceptions.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/ScopedLog.h>
#include <oleauto.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Base::EnergyFilterCalls {

template <typename I, typename T, typename Method>
T Read(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    T value{};
    CallComMethod(typed.p, method, &value);
    return value;
}

template <typename I, typename Method>
double ReadDouble(IUnknown* held, Method method)
{
    return Read<I, double>(held, method);
}

template <typename I, typename Method>
bool ReadFlag(IUnknown* held, Method method)
{
    return Read<I, VARIANT_BOOL>(held, method) != 0;
}

// A BSTR up to its first NUL (null: empty).
template <typename I, typename Method>
std::wstring ReadName(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    BSTR name = nullptr;
    CallComMethod(typed.p, method, &name);
    std::wstring text = BstrToWideString(name);
    SysFreeString(name);
    return text;
}

template <typename I, typename Method>
Qyr::Imaging::range<double> ReadRange(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    ATL::CComPtr<IUnknown> range;
    CallComMethod(typed.p, method, &range);
    return ToKelvoRange(range.p);
}

// An object the server hands out (possibly null), held on the apartment.
template <typename I, typename Method>
MtaComPtr<IUnknown> ReadObject(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    return GetObject(typed.p, method);
}

template <typename I, typename Method>
void WriteDouble(IUnknown* held, Method method, double value)
{
    auto typed = RequireAs<I>(held);
    CallComMethod(typed.p, method, value);
}

// Every entry of a server list (interface List: count, item at an index), null entries included;
// a negative count gives none. "Not Supported" when the list lacks its interface.
template <typename List, typename Make>
void ForEachEntry(IUnknown* list, Make&& make)
{
    auto typed = RequireAs<List>(list);
    std::int32_t count = 0;
    CallComMethod(typed.p, &List::GetCount, &count);
    for (std::int32_t index = 0; index < count; ++index) {
        ATL::CComPtr<IUnknown> entry;
        Qyr::ThrowIfFailed(typed->GetItem(index, &entry));
        make(entry.p);
    }
}

// A collection of shared items, filled once by its constructor from the server's list. `names`
// are the collection's qualified names: the constructor, "::operator []" and "::Count".
struct CollectionNames {
    const wchar_t* constructor;
    const wchar_t* index;
    const wchar_t* count;
};

template <typename Interface, typename ItemInterface, typename Item, typename List>
class SnapshotCollection : public Interface {
public:
    using Element = std::shared_ptr<ItemInterface>;
    using iterator = typename Interface::iterator;

    iterator begin() const override { return iterator(static_cast<const Interface*>(this), 0); }
    iterator end() const override { return iterator(static_cast<const Interface*>(this), m_items.size()); }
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
    SnapshotCollection(IUnknown* list, CollectionNames names) : m_names(names)
    {
        RunFacade(m_names.constructor, [&] {
            ForEachEntry<List>(list, [this](IUnknown* entry) { m_items.push_back(std::make_shared<Item>(entry)); });
        });
    }

private:
    CollectionNames m_names;
    std::vector<Element> m_items;
};

} // namespace Qyr::Tem::Kelvo::Base::EnergyFilterCalls

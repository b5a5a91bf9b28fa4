#pragma once
// The local list of a task's detector-context collection (the scan task's and the EDS task's):
// the entries the client added, under one mutex, since the collection's operations may run on
// different apartment threads. The server collection's count, read as a signed number (a negative
// one is 0).

#include "Core/CallPattern.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

template <typename Item>
class DetectorContextList {
public:
    ~DetectorContextList() { Clear(); }

    Item& At(std::size_t index) const
    {
        std::lock_guard lock(m_mutex);
        if (index >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return *m_items[index];
    }
    // Runs `change` on the server collection under the list's lock and then empties the list; a
    // failed change leaves it as it was.
    template <typename Change>
    void Clear(Change&& change)
    {
        std::lock_guard lock(m_mutex);
        change();
        m_items.clear();
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }
    // Runs `add` on the server collection under the list's lock, then appends what `make` returns.
    template <typename Add, typename Make>
    void Append(Add&& add, Make&& make)
    {
        std::lock_guard lock(m_mutex);
        add();
        m_items.push_back(make());
    }
    // Runs `remove` on the server collection under the list's lock, then erases every entry whose
    // detector has the same name as `removed`'s (the walk goes on at the same place).
    template <typename Remove>
    void RemoveDetector(Item& removed, Remove&& remove)
    {
        std::lock_guard lock(m_mutex);
        remove();
        const std::wstring detector = removed.GetDetector().Name();
        for (auto it = m_items.begin(); it != m_items.end();) {
            if ((*it)->GetDetector().Name() == detector)
                it = m_items.erase(it);
            else
                ++it;
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Item>> m_items;
};

// The count of a server context collection (its GetCount): negative is 0.
template <typename Collection>
std::size_t ReadContextCount(IUnknown* server)
{
    auto collection = RequireAs<Collection>(server);
    LONG count = 0;
    CallComMethod(collection.p, &Collection::GetCount, &count);
    return count < 0 ? std::size_t{0} : static_cast<std::size_t>(count);
}

} // namespace Qyr::Tem::Kelvo::Base

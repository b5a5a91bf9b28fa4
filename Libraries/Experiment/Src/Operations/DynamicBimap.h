#pragma once
// DynamicBimap<Left, Right>: a small two-way map kept as a vector of pairs in insertion order; both
// columns are unique. Lookups by either side; the error texts are part of the operations' contract.

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

template <class Left, class Right>
class DynamicBimap
{
public:
    using Entry = std::pair<Left, Right>;

    // std::runtime_error "Added duplicate keys to the dynamic bimap" for a left value already
    // present, "Added duplicate values to the dynamic bimap" for a right value already present.
    void Insert(const Left& left, const Right& right)
    {
        if (ContainsLeft(left))
            throw std::runtime_error("Added duplicate keys to the dynamic bimap");
        if (ContainsRight(right))
            throw std::runtime_error("Added duplicate values to the dynamic bimap");
        m_entries.emplace_back(left, right);
    }

    bool ContainsLeft(const Left& left) const { return FindLeft(left) != m_entries.end(); }
    bool ContainsRight(const Right& right) const { return FindRight(right) != m_entries.end(); }

    // std::out_of_range "Failed to find left_type value" when absent.
    const Right& AtLeft(const Left& left) const
    {
        const auto it = FindLeft(left);
        if (it == m_entries.end())
            throw std::out_of_range("Failed to find left_type value");
        return it->second;
    }
    // std::out_of_range "Failed to find right_type value" when absent.
    const Left& AtRight(const Right& right) const
    {
        const auto it = FindRight(right);
        if (it == m_entries.end())
            throw std::out_of_range("Failed to find right_type value");
        return it->first;
    }

    // Nothing when absent.
    void EraseLeft(const Left& left)
    {
        const auto it = FindLeft(left);
        if (it != m_entries.end())
            m_entries.erase(it);
    }
    void Clear() { m_entries.clear(); }
    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    typename std::vector<Entry>::const_iterator FindLeft(const Left& left) const
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == left; });
    }
    typename std::vector<Entry>::const_iterator FindRight(const Right& right) const
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.second == right; });
    }

    std::vector<Entry> m_entries;
};

} // namespace Qyr::Oskel::DataModel

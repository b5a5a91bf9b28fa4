#pragma once
// A fixed list of up to 100 object ids that modules share. Zero marks a free slot; adding and
// removing keep the used slots at the front. The leading value belongs to the modules that use it.

#include "ShellLibExport.h"

#include <array>
#include <cstdint>

namespace Qyr::Oskel::ShellLib {

struct SHELLLIB_EXPORT SharedSettings {
    static constexpr std::size_t Capacity = 100;

    std::uint64_t header = 0;
    std::array<std::uint64_t, Capacity> ids{};

    // Stores the id in the first free slot; throws std::out_of_range when the list is full (the
    // list is then unchanged).
    void AddId(std::uint64_t id);
    // The id in the first slot, 0 when the list is empty.
    std::uint64_t GetId() const;
    // Clears every slot holding the id, then moves the remaining ids to the front in their order.
    void RemoveId(std::uint64_t id);
    // Replaces every slot holding oldId by newId, without compacting.
    void ReplaceId(std::uint64_t oldId, std::uint64_t newId);
};

} // namespace Qyr::Oskel::ShellLib

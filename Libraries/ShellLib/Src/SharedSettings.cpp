#include "SharedSettings.h"

#include <algorithm>

namespace Qyr::Oskel::ShellLib {

void SharedSettings::AddId(std::uint64_t id)
{
    std::size_t slot = 0;
    while (slot < ids.size() && ids[slot] != 0)
        ++slot;
    ids.at(slot) = id;   // past the last slot: std::out_of_range, nothing changed
}

std::uint64_t SharedSettings::GetId() const
{
    return ids[0];
}

void SharedSettings::RemoveId(std::uint64_t id)
{
    std::replace(ids.begin(), ids.end(), id, std::uint64_t{0});
    std::stable_partition(ids.begin(), ids.end(), [](std::uint64_t value) { return value != 0; });
}

void SharedSettings::ReplaceId(std::uint64_t oldId, std::uint64_t newId)
{
    std::replace(ids.begin(), ids.end(), oldId, newId);
}

} // namespace Qyr::Oskel::ShellLib

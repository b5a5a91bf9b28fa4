/*
 * Maps a detector type to a number by searching a table from the top. The table is filled during
 * the first call, when the listed names are resolved to registered types, and later calls reuse it
 * unchanged.
 */
#include "DetectorPriority.h"

#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

int DetectorPriority(const Types::DetectorType& detector)
{
    // Looked up by detector-type equality, first match. Names the registry does not know are
    // left out.
    static const std::vector<std::pair<Types::DetectorType, int>> table = [] {
        const std::pair<const char*, int> entries[] = {
            {"DriftDetector", -1}, {"HAADF", 1000}, {"DF4", 900}, {"DF2", 800}, {"DF-S", 800},
            {"BF", 700}, {"BF-S", 700}, {"DF-O", 600}, {"DF-I", 500}, {"DF4 SUM", 340},
            {"A - C", 320}, {"B - D", 300}, {"DF4-A", 260}, {"DF4-B", 240}, {"DF4-C", 220},
            {"DF4-D", 200}, {"DF-A", 260}, {"DF-B", 240}, {"DF-C", 220}, {"DF-D", 200},
        };
        std::vector<std::pair<Types::DetectorType, int>> types;
        for (const auto& [name, priority] : entries)
            if (const Types::DetectorType* type = Types::DetectorType::FindByName(name))
                types.emplace_back(*type, priority);
        return types;
    }();
    for (const auto& [type, priority] : table)
        if (type == detector)
            return priority;
    // An unlisted type ranks above "DriftDetector" at -1 and below the other entries, the lowest
    // of which is 200, so a new detector lands near the end until it gets a row.
    return 0;
}

} // namespace Qyr::Oskel::DataModel

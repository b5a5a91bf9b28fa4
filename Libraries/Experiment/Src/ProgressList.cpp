/*
 * Picks the steps of a progress map that a view lists, in one pass that keeps the map's order.
 */
#include "ProgressList.h"

#include "LookupTables.h"

namespace Qyr::Oskel::DataModel {

ProgressList ListProgress(const std::map<Types::ProcessingStep, double>& progress)
{
    ProgressList list;
    for (const auto& [step, fraction] : progress) {
        const int value = static_cast<int>(step);
        if (value < 0 || value > 10)
            continue;
        const auto name = g_processingStepNames.find(step);
        if (name == g_processingStepNames.end())
            continue;
        const bool always = value == 0 || value >= 7;
        if (!always) {
            // The negated test also drops a NaN fraction; 0.4 is listed and sets busy, 1.0 is not
            // listed.
            if (!(fraction >= 0.0 && fraction < 1.0))
                continue;
            list.busy = true;
        }
        list.entries.emplace_back(name->second, fraction);
    }
    return list;
}

} // namespace Qyr::Oskel::DataModel

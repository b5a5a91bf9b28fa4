#pragma once
// The progress that image displays show: a display's progress map (step to fraction) turned into
// the list of (text, fraction) entries its view lists.

#include "ExperimentExport.h"

#include "Types/ProcessingStep.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

struct ProgressList {
    std::vector<std::pair<QString, double>> entries;   // ascending step order
    bool busy = false;                                  // a step 1-5 is under way
};

// Steps 0 and 7-10 are always listed; steps 1-5 only with a fraction in [0, 1), and they set
// busy. Steps outside 0-10, and step 6 (which has no text), are not listed.
EXPERIMENT_EXPORT ProgressList ListProgress(const std::map<Types::ProcessingStep, double>& progress);

} // namespace Qyr::Oskel::DataModel

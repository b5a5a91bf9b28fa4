#pragma once
// The change map of two element sets (atomic numbers), which the EDS and EELS element settings and
// the periodic table share.
#include "ExperimentExport.h"

#include <map>
#include <set>

namespace Qyr::Oskel::DataModel {
// The change from the current to the replacement set: numbers only in the current set with
// false (removed), numbers only in the replacement with true (added). Empty for equal sets.
EXPERIMENT_EXPORT std::map<int, bool> DiffElementSets(const std::set<int>& current, const std::set<int>& replacement);
} // namespace Qyr::Oskel::DataModel

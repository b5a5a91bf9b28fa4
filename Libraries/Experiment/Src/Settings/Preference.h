#pragma once
// The experiment's preferences: the partial-image percentage (100 at start, stored unchanged).
#include "ExperimentExport.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Preference
{
public:
    int GetPartialImagePercent() const { return m_partialImagePercent; }
    void SetPartialImagePercent(int percent) { m_partialImagePercent = percent; }

private:
    int m_partialImagePercent = 100;
};

} // namespace Qyr::Oskel::DataModel

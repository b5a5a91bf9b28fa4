#pragma once
// The two difference channels A - C and B - D that DPC and surface reconstruction are computed
// from: passed through when the detector delivers them, or computed from the four DF segments
// with two subtraction operations that the group owns. Held by value in its feature; not
// copyable (a copy would remove the same operations twice).
#include "ExperimentExport.h"

#include "Types/DpcType.h"

#include <map>

namespace Qyr::Oskel::DataModel {

class Experiment;
class IImageOutput;
class MathematicsOperation;

class EXPERIMENT_EXPORT DpcPreprocessingGroup
{
public:
    using Outputs = std::map<Types::DpcType, IImageOutput*>;

    // Keys 5 and 6 (A - C, B - D) are passed through; else keys 1 to 4 (segments A to D) are
    // subtracted; else Exception::Warning "Inputs are not correct. ..." with nothing created.
    DpcPreprocessingGroup(Experiment& experiment, const Outputs& inputs);
    DpcPreprocessingGroup(const DpcPreprocessingGroup&) = delete;
    DpcPreprocessingGroup& operator=(const DpcPreprocessingGroup&) = delete;
    virtual ~DpcPreprocessingGroup();

    const Outputs& GetInputs() const { return m_inputs; }
    // Keys 5 (A - C) and 6 (B - D).
    const Outputs& GetOutputs() const { return m_outputs; }

private:
    void DefineInput(const Outputs& inputs);

    Experiment* m_experiment;
    Outputs m_inputs;
    Outputs m_outputs;
    MathematicsOperation* m_aMinusC = nullptr;
    MathematicsOperation* m_bMinusD = nullptr;
};

} // namespace Qyr::Oskel::DataModel

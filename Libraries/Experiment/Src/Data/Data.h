#pragma once
// The base of every data object of an experiment: a modifiable object whose parent node is the
// owning experiment, which creates, owns and destroys it.

#include "ExperimentExport.h"
#include "Modification/ModifiableObject.h"

namespace Qyr::Oskel::DataModel {

class Experiment;

class EXPERIMENT_EXPORT Data : public ModifiableObject {
public:
    ~Data() override;

    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

protected:
    explicit Data(Experiment& experiment);

    Experiment& GetExperiment() const { return m_experiment; }

private:
    Experiment& m_experiment;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The base of every operation of an experiment's operation graph. The operation subsystem gives
// operations their inputs and outputs; here is what the experiment and its network ask of one.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"

#include <string>

namespace Qyr::Oskel::DataModel {

class Experiment;

class EXPERIMENT_EXPORT Operation : public ModifiableObject
{
public:
    explicit Operation(Experiment& experiment);
    ~Operation() override;

    // True for the operations at which a flush starts.
    virtual bool IsRoot() const;
    // Pushes pending results through this operation and everything downstream.
    virtual void DeepFlush(bool force);
    // Hands the message to the experiment's error reporting.
    void TriggerError(const std::string& message);

    Experiment& GetExperiment() const { return m_experiment; }

private:
    Experiment& m_experiment;
};

} // namespace Qyr::Oskel::DataModel

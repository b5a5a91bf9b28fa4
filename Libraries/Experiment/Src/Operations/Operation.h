#pragma once
// The base of every operation of an experiment's operation graph: it reads other operations'
// outputs through its inputs (SingleInput) and publishes results through its registered outputs.
// Progress travels downstream through UpdateProgress, a flush through DeepFlush, errors reach
// the experiment through TriggerError.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"
#include "Types/ProcessingStep.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace Qyr::Oskel::Threading {
class BasePresenter;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class IOutput;
class Output;
class OperationNetwork;
class TextureOutput;

using ProgressMap = std::map<Types::ProcessingStep, double>;

class EXPERIMENT_EXPORT Operation : public ModifiableObject
{
public:
    ~Operation() override;

    // Disconnects every input and whatever the operation wired to pipeline nodes.
    virtual void Disconnect() = 0;
    // Progress of a source; the usual override passes the map to the operation's outputs. The
    // empty definition is for operations whose outputs do not follow their source's progress.
    virtual void UpdateProgress(const ProgressMap& progress) = 0;

    // Called by the Output constructor and destructor only. Unregistering an output that is not
    // registered changes nothing.
    void RegisterOutput(Output& output);
    void UnregisterOutput(Output& output);

    Experiment& GetExperiment() const { return m_experiment; }

protected:
    explicit Operation(Experiment& experiment);

    // The presenter a display of `output` uses as its root; none by default.
    virtual std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput& output);
    // True for operations that take their data from outside the graph; a flush starts there.
    virtual bool IsRoot() const;
    // Finishes or drops the operation's own pending work; nothing by default.
    virtual void Flush(bool flag);

    // Flush(flag) here, then DeepFlush of every operation connected to each output, depth first,
    // outputs in registration order. An operation reached along several paths is flushed once per
    // path; one already on the current flush path (a cycle) is not entered again.
    void DeepFlush(bool flag);
    // Hands the message to the experiment's error signal; any thread.
    void TriggerError(const std::string& message);

private:
    friend class OperationNetwork;
    friend class TextureOutput;

    Experiment& m_experiment;
    std::list<Output*> m_outputs;
    bool m_onFlushPath = false;
};

// The base of the operations that take their data from outside the graph (acquisitions, loaded
// data): the roots at which a flush starts.
class EXPERIMENT_EXPORT InputOperation : public Operation
{
public:
    ~InputOperation() override;

protected:
    explicit InputOperation(Experiment& experiment);
    bool IsRoot() const override;
};

} // namespace Qyr::Oskel::DataModel

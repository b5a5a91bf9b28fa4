#pragma once
// IOutput and Output: what every output of the operation graph is. An output belongs to one
// operation, knows the operations and displays that read it (its sinks, ordered by address),
// passes progress maps on, and signals its destruction so that inputs still connected to it let go.

#include "ExperimentExport.h"

#include "Operations/Operation.h"

#include <fastsignals/signal.h>

#include <set>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Display;

using ProgressSlot = fastsignals::function<void(const ProgressMap&)>;

class EXPERIMENT_EXPORT IOutput
{
public:
    virtual ~IOutput();
    virtual Operation& GetOperation() const = 0;
    virtual std::vector<Operation*> GetConnectedOperations() const = 0;
    virtual std::vector<Display*> GetConnectedDisplays() const = 0;
    virtual fastsignals::connection ConnectProgressChanged(ProgressSlot slot) = 0;
    virtual void UpdateProgress(const ProgressMap& progress) = 0;

protected:
    IOutput();
    IOutput(const IOutput&) = default;
    IOutput& operator=(const IOutput&) = default;
};

class EXPERIMENT_EXPORT Output : public virtual IOutput
{
public:
    // Registers the output with its owner.
    explicit Output(Operation& owner);
    // Unregisters, then emits the destroyed signal.
    ~Output() override;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Operation& GetOperation() const override;
    std::vector<Operation*> GetConnectedOperations() const override;
    std::vector<Display*> GetConnectedDisplays() const override;
    fastsignals::connection ConnectProgressChanged(ProgressSlot slot) override;
    // Emits the map to every slot, synchronously on the calling thread.
    void UpdateProgress(const ProgressMap& progress) override;

    // Adding a present sink or removing an absent one changes nothing.
    void AddSink(Operation& operation);
    void AddSink(Display& display);
    void RemoveSink(Operation& operation);
    void RemoveSink(Display& display);

    fastsignals::connection ConnectDestroyed(fastsignals::function<void()> slot);

    void AssignOutputId(int id) { m_outputId = id; }
    int GetOutputId() const { return m_outputId; }

private:
    Operation& m_operation;
    std::set<Operation*> m_sinkOperations;
    std::set<Display*> m_sinkDisplays;
    int m_outputId = 0;
    fastsignals::signal<void()> m_destroyed;
    fastsignals::signal<void(const ProgressMap&)> m_progress;
};

} // namespace Qyr::Oskel::DataModel

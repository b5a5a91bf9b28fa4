#pragma once
// The base of every display (document window) of an experiment: a modifiable object below the
// experiment with a short unique id, a label, a priority, a closable flag and its capabilities.
// The display layout owns every display.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"
#include "Threading/Capabilities.h"
#include "Types/DisplayCapability.h"

#include <fastsignals/signal.h>

#include <set>
#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class IOutput;

class EXPERIMENT_EXPORT Display : public ModifiableObject
{
public:
    ~Display() override;

    const std::string& Id() const { return m_id; }
    const std::wstring& GetLabel() const { return m_label; }
    int GetPriority() const { return m_priority; }
    bool IsClosable() const { return m_closable; }
    const std::set<Types::DisplayCapability>& GetCapabilities() const { return m_capabilities; }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }

    void SetPriority(int priority) { m_priority = priority; }
    // Takes the wanted id when the experiment's layout has it free, else the first free id.
    // A display whose parent is not an experiment takes the wanted id as it is.
    void SetId(const std::string& wanted);
    // Shows or hides the display's window (through the experiment's layout).
    void Show(bool show);
    // Lets go of the display's inputs; called before the display leaves the layout.
    virtual void Disconnect();

    // Keeps the output and registers the display as one of its sinks (a display has one output;
    // a second Connect replaces the first).
    void Connect(IOutput& output);
    IOutput* GetConnectedOutput() const { return m_output; }
    bool HasCapability(Types::DisplayCapability capability) const { return m_capabilities.count(capability) != 0; }
    void AddCapability(Types::DisplayCapability capability) { m_capabilities.insert(capability); }
    // Capability objects (gain and offset, positioning, ...): owned by the display, destroyed
    // with it; returns the added object.
    Threading::ICapability* AddCapability(std::unique_ptr<Threading::ICapability> capability)
    {
        return m_capabilityObjects.Add(std::move(capability));
    }
    const Threading::ModelCapabilities& GetCapabilityObjects() const { return m_capabilityObjects; }

    // The slot runs when the display closes.
    fastsignals::connection ConnectClosingSignal(fastsignals::function<void()> slot);
    // The display is closing (the user closed its window): runs the closing slots.
    void NotifyClosing();

protected:
    Display(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
            std::wstring label, int priority, bool closable, std::set<Types::DisplayCapability> capabilities);

private:
    Experiment* m_experiment;   // the parent, when it is an experiment
    Threading::BackgroundWorker& m_worker;
    std::string m_id;
    std::wstring m_label;
    int m_priority;
    bool m_closable;
    std::set<Types::DisplayCapability> m_capabilities;
    Threading::ModelCapabilities m_capabilityObjects;
    IOutput* m_output = nullptr;
    fastsignals::scoped_connection m_outputDestroyed;
    fastsignals::signal<void()> m_closing;
};

} // namespace Qyr::Oskel::DataModel

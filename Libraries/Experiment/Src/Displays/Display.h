#pragma once
// The base of every display (document window) of an experiment: a modifiable object below the
// experiment with an id within the layout, a label, a priority, a closable flag, the overlays drawn
// over it, the one output it is fed from, and its capabilities (the flag set and the capability
// objects features add), whose presenters it publishes to the view. The display layout owns every
// display; everything runs on the experiment's worker thread.

#include "ExperimentExport.h"

#include "DisplayCapabilities/DisplayCapabilities.h"
#include "Modification/ModifiableObject.h"
#include "Overlays/Overlay.h"
#include "Threading/Capabilities.h"
#include "Types/DisplayCapability.h"
#include "Types/ProcessingStep.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class IOutput;

class EXPERIMENT_EXPORT Display : public ModifiableObject, public virtual Threading::ICapable
{
public:
    // Removes each overlay's experiment-side objects and fires overlay-destroyed for it (in list
    // order), then leaves the output's sinks, then drops the capabilities.
    ~Display() override;

    const std::string& Id() const { return m_id; }
    const std::wstring& GetLabel() const { return m_label; }
    int GetPriority() const { return m_priority; }
    bool IsClosable() const { return m_closable; }
    DisplayCapabilities& GetCapabilities() { return m_capabilities; }
    const DisplayCapabilities& GetCapabilities() const { return m_capabilities; }
    bool HasCapability(Types::DisplayCapability capability) const { return m_capabilities.HasCapability(capability); }
    void AddCapability(Types::DisplayCapability capability) { m_capabilities.AddCapability(capability); }
    void RemoveCapability(Types::DisplayCapability capability) { m_capabilities.RemoveCapability(capability); }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }
    // The owning experiment; null for a display below another node (tests of the layout).
    Experiment* GetExperiment() const { return m_experiment; }

    // Each stores the value and marks the document modified, also when the value is unchanged.
    void SetLabel(const std::wstring& label);
    void SetPriority(int priority);
    void SetClosable(bool closable);
    // Shows or hides the display's window (through the experiment's layout).
    void Show(bool visible) const;

    virtual void RemoveOverlay(Overlay& overlay);
    virtual void UpdateProgress(const std::map<Types::ProcessingStep, double>& progress) = 0;
    // 1 while no output is remembered, 0 while one is (displays with inputs count them instead).
    virtual std::uint64_t GetInputOperationCount() const;
    // Leaves the remembered output's sinks and forgets it; nothing without one.
    virtual void Disconnect();

    // Clones of the overlays that can be copied, in list order.
    std::vector<std::unique_ptr<Overlay>> CloneOverlays();
    const std::vector<std::unique_ptr<Overlay>>& GetOverlays() const { return m_overlays; }
    // The overlays of one kind (and its subclasses), in list order.
    template <class T>
    std::vector<T*> GetOverlaysOfType() const
    {
        std::vector<T*> found;
        for (const auto& overlay : m_overlays)
            if (auto* typed = dynamic_cast<T*>(overlay.get()))
                found.push_back(typed);
        return found;
    }
    IOutput* GetConnectedOutput() const { return m_output; }
    // Capability objects (gain and offset, positioning, ...) join the flag set in the display's
    // capabilities: owned by the display, destroyed with it; returns the added object.
    Threading::ICapability* AddCapability(std::unique_ptr<Threading::ICapability> capability)
    {
        return m_capabilities.Add(std::move(capability));
    }

    fastsignals::connection OnOverlayAdded(fastsignals::function<void(Overlay&)> slot);
    fastsignals::connection OnOverlayRemoved(fastsignals::function<void(Overlay&)> slot);
    fastsignals::connection OnOverlayDestroyed(fastsignals::function<void(Overlay&)> slot);
    // The slot runs when the display's window closes.
    fastsignals::connection ConnectClosingSignal(fastsignals::function<void()> slot);
    // The display's window closes: runs the closing slots.
    void NotifyClosing();

    // Keeps the output and registers the display as one of its sinks. A display already fed by
    // another output leaves that output's sinks first. std::bad_cast for an output that is not an
    // Output (the output is remembered all the same).
    virtual void Connect(IOutput& output);

protected:
    Display(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& label,
            const std::string& id, const std::set<Types::DisplayCapability>& capabilities);
    Display(Experiment& experiment, Threading::BackgroundWorker& worker,
            const std::set<Types::DisplayCapability>& capabilities);
    // A display below any node, with its id, label, priority and closable flag taken as given
    // (no modification is reported).
    Display(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
            std::wstring label, int priority, bool closable, std::set<Types::DisplayCapability> capabilities);

    // Takes the wanted id when the experiment's layout has it free, else the first free id. A
    // display whose parent is not an experiment takes the wanted id as it is.
    void SetId(const std::string& wanted);

    virtual void AddOverlay(std::unique_ptr<Overlay> overlay);
    // Appends the overlay as it is: no modification mark, no overlay-added notification (the
    // markers of plot displays announce themselves through their own signals).
    void AppendOverlay(std::unique_ptr<Overlay> overlay);
    // Takes the overlay out of the list, keeping the others' order: no modification mark, no
    // overlay-removed notification. Null when the display does not hold it.
    std::unique_ptr<Overlay> ReleaseOverlay(Overlay& overlay);
    // Builds T(experiment, worker, arguments…), appends it, marks the document modified and fires
    // overlay-added. The display keeps it.
    template <class T, class... Args>
    T* CreateOverlay(Args&&... args)
    {
        auto overlay = std::make_unique<T>(RequireExperiment(), m_worker, std::forward<Args>(args)...);
        T* raw = overlay.get();
        m_overlays.push_back(std::move(overlay));
        SetModified("Qyr::Oskel::DataModel::Display::CreateOverlay");
        m_overlayAdded(*raw);
        return raw;
    }
    Experiment& RequireExperiment() const;

private:
    void PublishCapabilityPresenters();
    void RemoveAnnotation(Overlay* overlay);

    Threading::BackgroundWorker& m_worker;
    std::vector<std::unique_ptr<Overlay>> m_overlays;
    std::string m_id;
    std::wstring m_label;
    IOutput* m_output = nullptr;
    fastsignals::scoped_connection m_outputDestroyed;
    int m_priority = 0;
    bool m_closable = false;
    Experiment* m_experiment;
    fastsignals::signal<void()> m_closing;
    fastsignals::signal<void(Overlay&)> m_overlayAdded;
    fastsignals::signal<void(Overlay&)> m_overlayRemoved;
    fastsignals::signal<void(Overlay&)> m_overlayDestroyed;
    DisplayCapabilities m_capabilities;
    fastsignals::scoped_connection m_capabilitiesConnection;
};

} // namespace Qyr::Oskel::DataModel

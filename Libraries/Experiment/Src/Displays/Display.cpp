/*
 * Keeps what a display has whatever it shows: its identity, its input connection, its overlays and
 * the presenters of its capabilities. An upstream output is linked both ways, as a sink there and
 * a pointer here, and either side going away clears the link. Overlays are owned here, but the
 * annotations, lines and arcs behind them are also known to the experiment, so removing an overlay
 * has to clear both places. Listeners hear of overlays through signals sent while the overlay
 * still exists.
 */
#include "Displays/Display.h"

#include "Overlays/LineProfileOverlay.h"
#include "Overlays/RadialProfileOverlay.h"

#include "Annotations/Annotation.h"
#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/Output.h"

#include "Diagnostics/Logger.h"

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

namespace Qyr::Oskel::DataModel {

Display::Display(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& label,
                 const std::string& id, const std::set<Types::DisplayCapability>& capabilities)
    : ModifiableObject(experiment)
    , m_worker(worker)
    , m_id(id)
    , m_label(label)
    , m_experiment(&experiment)
    , m_capabilities(worker, capabilities)
{
    m_capabilitiesConnection = m_capabilities.ConnectCapabilitiesChangedSignal([this] { PublishCapabilityPresenters(); });
    // The set was filled before the signal was connected, so the first list has to be published by
    // hand.
    PublishCapabilityPresenters();
}

Display::Display(Experiment& experiment, Threading::BackgroundWorker& worker,
                 const std::set<Types::DisplayCapability>& capabilities)
    : Display(experiment, worker, L"Display", {}, capabilities)
{
}

// The parent may be a node other than an experiment; m_experiment is then null, and the members
// that need one fall back or do nothing. SetId runs in the body because it reads m_experiment.
Display::Display(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                 std::wstring label, int priority, bool closable, std::set<Types::DisplayCapability> capabilities)
    : ModifiableObject(parent)
    , m_worker(worker)
    , m_label(std::move(label))
    , m_priority(priority)
    , m_closable(closable)
    , m_experiment(dynamic_cast<Experiment*>(&parent))
    , m_capabilities(worker, capabilities)
{
    m_capabilitiesConnection = m_capabilities.ConnectCapabilitiesChangedSignal([this] { PublishCapabilityPresenters(); });
    PublishCapabilityPresenters();
    SetId(id);
}

Display::~Display()
{
    for (auto& overlay : m_overlays) {
        // Each overlay has its own try block: an exception leaving a destructor would end the
        // program, and one failing overlay must not keep the rest from being handled.
        try {
            RemoveAnnotation(overlay.get());
        } catch (const std::exception& error) {
            // An annotation without a shared owner: skip it, the others still go.
            BOOST_LOG_SEV(ExperimentLogger(), Logger::error)
                << "Display: the objects of an overlay could not be removed: " << error.what();
        }
        // Sent while the overlay is still held; the objects themselves are freed with m_overlays,
        // after this body.
        m_overlayDestroyed(*overlay);
    }
    Display::Disconnect();
    m_capabilitiesConnection.disconnect();
}

Experiment& Display::RequireExperiment() const
{
    if (!m_experiment)
        throw std::logic_error("Display: overlays need a display of an experiment");
    return *m_experiment;
}

// Compares presenters by address and position and sets the trait only on a difference. Holding {A,
// B}, a new {A, B} publishes nothing, while {B, A} or {A} does. The sizes are compared first, so
// the loop cannot index past the end of the new list.
void Display::PublishCapabilityPresenters()
{
    auto presenters = m_capabilities.GetPresenters();
    const auto& held = m_capabilityPresenters.Get();
    bool same = held.size() == presenters.size();
    for (std::size_t i = 0; same && i < held.size(); ++i)
        same = held[i].get() == presenters[i].get();
    if (!same)
        m_capabilityPresenters.Set(std::move(presenters));
}

void Display::SetId(const std::string& wanted)
{
    // The layout has the last word on the id, so read it back instead of relying on the wanted
    // one. Without an experiment the wanted id is taken as it is.
    m_id = m_experiment ? m_experiment->GetDisplayLayout().GenerateDisplayId(wanted) : wanted;
}

void Display::SetLabel(const std::wstring& label)
{
    m_label = label;
    // Marked after the value is stored, and without comparing: setting the same label again also
    // counts as a modification.
    SetModified("Qyr::Oskel::DataModel::Display::SetLabel");
}

void Display::SetPriority(int priority)
{
    m_priority = priority;
    SetModified("Qyr::Oskel::DataModel::Display::SetPriority");
}

void Display::SetClosable(bool closable)
{
    m_closable = closable;
    SetModified("Qyr::Oskel::DataModel::Display::SetClosable");
}

void Display::Show(bool visible) const
{
    if (m_experiment)
        m_experiment->GetDisplayLayout().ShowDisplay(m_id, visible);
}

std::uint64_t Display::GetInputOperationCount() const
{
    return m_output ? 0 : 1;
}

void Display::Connect(IOutput& output)
{
    // A display has one input at a time, so the old output forgets this sink before the new one is
    // stored. The qualified name runs this class's Disconnect even where a derived class has its
    // own.
    if (m_output)
        Display::Disconnect();
    m_output = &output;
    auto& concrete = dynamic_cast<Output&>(output);
    concrete.AddSink(*this);
    // An output that is destroyed first clears the pointer here, so a later Disconnect finds
    // nothing and does not call RemoveSink on a dead object.
    m_outputDestroyed = concrete.ConnectDestroyed([this] {
        m_outputDestroyed.disconnect();
        m_output = nullptr;
    });
}

void Display::Disconnect()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit Disconnect.
    if (!m_output)
        return;
    if (auto* output = dynamic_cast<Output*>(m_output))
        output->RemoveSink(*this);
    m_outputDestroyed.disconnect();
    m_output = nullptr;
}

void Display::AddOverlay(std::unique_ptr<Overlay> overlay)
{
    if (!overlay)
        throw std::invalid_argument("Display::AddOverlay: no overlay");
    // Taken before the move empties the pointer. The reference stays valid when the vector grows,
    // since only the pointers move, not the overlays.
    Overlay& added = *overlay;
    m_overlays.push_back(std::move(overlay));
    SetModified("Qyr::Oskel::DataModel::Display::AddOverlay");
    // Sent last, so listeners already find the overlay in the display.
    m_overlayAdded(added);
}

// Stores the overlay without marking a modification or telling listeners, unlike AddOverlay.
void Display::AppendOverlay(std::unique_ptr<Overlay> overlay)
{
    if (!overlay)
        throw std::invalid_argument("Display::AppendOverlay: no overlay");
    m_overlays.push_back(std::move(overlay));
}

// Hands ownership to the caller and returns null for an overlay this display does not hold. No
// signal is sent, and the experiment keeps the objects behind the overlay.
std::unique_ptr<Overlay> Display::ReleaseOverlay(Overlay& overlay)
{
    auto found = std::find_if(m_overlays.begin(), m_overlays.end(),
                              [&](const std::unique_ptr<Overlay>& held) { return held.get() == &overlay; });
    if (found == m_overlays.end())
        return nullptr;
    std::unique_ptr<Overlay> released = std::move(*found);
    m_overlays.erase(found);
    return released;
}

void Display::RemoveOverlay(Overlay& overlay)
{
    auto found = std::find_if(m_overlays.begin(), m_overlays.end(),
                              [&](const std::unique_ptr<Overlay>& held) { return held.get() == &overlay; });
    if (found != m_overlays.end()) {
        // The order matters: listeners hear of the overlay while it is alive and in the list, then
        // the experiment drops its objects, and the erase destroys it. After the erase the
        // reference passed in is dangling.
        m_overlayRemoved(overlay);
        try {
            RemoveAnnotation(&overlay);
        } catch (...) {
            // On failure the overlay stays in the list, yet the listeners have been told, so the
            // modification is marked before the exception goes on.
            SetModified("Qyr::Oskel::DataModel::Display::RemoveOverlay");
            throw;
        }
        m_overlays.erase(found);
    }
    SetModified("Qyr::Oskel::DataModel::Display::RemoveOverlay");
}

// Clears what the experiment holds for the overlay, chosen by the overlay's actual type; a type
// not tested here, or a null pointer, has nothing to clear. The overlay itself stays with the
// caller.
void Display::RemoveAnnotation(Overlay* overlay)
{
    if (!m_experiment)
        return;
    if (auto* annotationOverlay = dynamic_cast<AnnotationOverlay*>(overlay)) {
        Annotation* model = annotationOverlay->GetAnnotationModel();
        if (!model)
            return;
        // This local reference also keeps the annotation alive for the shape removal below, after
        // the experiment may have dropped its own. Shown once, the count is 3 and the annotation
        // goes; one more holder makes it 4 and it stays.
        std::shared_ptr<Annotation> annotation = model->shared_from_this();
        // This reference, the overlay's and the experiment's: more means another display shows it.
        if (annotation.use_count() <= 3)
            m_experiment->RemoveAnnotation(*annotation);
        m_experiment->RemoveIntegratedShape(annotation.get());
        return;
    }
    if (auto* lineOverlay = dynamic_cast<LineProfileOverlay*>(overlay)) {
        m_experiment->RemoveLine(&lineOverlay->GetLine());
        return;
    }
    if (auto* radialOverlay = dynamic_cast<RadialProfileOverlay*>(overlay)) {
        m_experiment->RemoveArc(&radialOverlay->GetArc());
        return;
    }
}

// An overlay whose Clone gives null is left out, so three overlays with one such give two clones
// and positions need not match m_overlays. The clones belong to the caller and are not attached to
// any display here.
std::vector<std::unique_ptr<Overlay>> Display::CloneOverlays()
{
    std::vector<std::unique_ptr<Overlay>> clones;
    for (const auto& overlay : m_overlays)
        if (auto clone = overlay->Clone())
            clones.push_back(std::move(clone));
    return clones;
}

// The returned connection does not disconnect by itself when it goes out of scope; the caller has
// to do so or keep it in a scoped_connection.
fastsignals::connection Display::OnOverlayAdded(fastsignals::function<void(Overlay&)> slot)
{
    return m_overlayAdded.connect(std::move(slot));
}

fastsignals::connection Display::OnOverlayRemoved(fastsignals::function<void(Overlay&)> slot)
{
    return m_overlayRemoved.connect(std::move(slot));
}

fastsignals::connection Display::OnOverlayDestroyed(fastsignals::function<void(Overlay&)> slot)
{
    return m_overlayDestroyed.connect(std::move(slot));
}

fastsignals::connection Display::ConnectClosingSignal(fastsignals::function<void()> slot)
{
    return m_closing.connect(std::move(slot));
}

// Only announces the closing: the slots run inside this call, and the display's own state is left
// as it is.
void Display::NotifyClosing()
{
    m_closing();
}

} // namespace Qyr::Oskel::DataModel

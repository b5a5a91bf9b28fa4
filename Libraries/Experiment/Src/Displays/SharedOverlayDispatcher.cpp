/*
 * Mirrors shared annotation overlays between the displays of a group, with m_annotations as the
 * one list of what is shared. An overlay signal from a display reaches OverlayAdded or
 * OverlayRemoved, which first changes the list, then repeats the change on the other displays and
 * at the end fires the collection signal. Changing the list first is what stops the echo when
 * those displays signal in turn. A display that joins later is brought level from the list.
 */
#include "Displays/SharedOverlayDispatcher.h"

#include "Annotations/Annotation.h"
#include "Displays/ImageDisplay.h"
#include "Overlays/Overlay.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

ISharedOverlays::~ISharedOverlays() = default;

SharedOverlayDispatcher::SharedOverlayDispatcher(Experiment& experiment, Threading::BackgroundWorker& worker)
    : m_experiment(experiment)
    , m_worker(worker)
{
}

SharedOverlayDispatcher::~SharedOverlayDispatcher()
{
    // Ends the subscriptions while the lists their slots work on still exist.
    m_connections.clear();
}

void SharedOverlayDispatcher::AddImageDisplay(ImageDisplay& display)
{
    auto& connections = m_connections[&display];
    connections.emplace_back(display.OnOverlayAdded([this, &display](Overlay& overlay) { OverlayAdded(display, overlay); }));
    connections.emplace_back(
        display.OnOverlayRemoved([this, &display](Overlay& overlay) { OverlayRemoved(display, overlay); }));
    // A copy: an addition cannot change the list (the annotations are already in it), but the
    // list must not be walked while something might.
    const auto annotations = m_annotations;
    // The slots are already connected here, but OverlayAdded finds each annotation in
    // m_annotations and returns, so nothing is mirrored back to the group.
    for (const auto& annotation : annotations)
        display.AddOverlay(std::make_unique<AnnotationOverlay>(m_experiment, m_worker, annotation), false);
    m_displays.push_back(&display);
}

void SharedOverlayDispatcher::RemoveImageDisplay(ImageDisplay& display)
{
    // The overlays already on the display stay there, and the shared annotations stay listed for
    // the rest of the group.
    m_displays.erase(std::remove(m_displays.begin(), m_displays.end(), &display), m_displays.end());
    m_connections.erase(&display);
}

fastsignals::connection SharedOverlayDispatcher::OnOverlayCollectionChanged(std::type_index key,
                                                                            fastsignals::function<void()> slot)
{
    auto& signal = m_collectionChanged[key];
    if (!signal)
        signal = std::make_unique<fastsignals::signal<void()>>();
    return signal->connect(std::move(slot));
}

void SharedOverlayDispatcher::FireCollectionChanged()
{
    // Unlike operator[], find adds no entry when nobody has subscribed under this key.
    const auto it = m_collectionChanged.find(std::type_index(typeid(Annotation)));
    if (it != m_collectionChanged.end() && it->second)
        (*it->second)();
}

void SharedOverlayDispatcher::OverlayAdded(ImageDisplay& display, Overlay& overlay)
{
    auto* annotationOverlay = dynamic_cast<AnnotationOverlay*>(&overlay);
    if (!annotationOverlay || !annotationOverlay->IsShared() || !annotationOverlay->GetAnnotationModel())
        return;
    Annotation* annotation = annotationOverlay->GetAnnotationModel();
    // Adding overlays to the other displays can bring their signals back here; by then the
    // annotation is listed, and the nested call ends.
    if (std::any_of(m_annotations.begin(), m_annotations.end(),
                    [annotation](const auto& shared) { return shared.get() == annotation; }))
        return;
    // std::bad_weak_ptr for an annotation nobody owns; the list stays as it was.
    m_annotations.push_back(annotation->shared_from_this());
    const auto displays = m_displays;
    for (ImageDisplay* other : displays)
        if (other != &display)
            other->AddOverlay(annotationOverlay->Share(), false);
    FireCollectionChanged();
}

void SharedOverlayDispatcher::OverlayRemoved(ImageDisplay& display, Overlay& overlay)
{
    auto* annotationOverlay = dynamic_cast<AnnotationOverlay*>(&overlay);
    if (!annotationOverlay || !annotationOverlay->IsShared())
        return;
    Annotation* annotation = annotationOverlay->GetAnnotationModel();
    const auto it = std::find_if(m_annotations.begin(), m_annotations.end(),
                                 [annotation](const auto& shared) { return shared.get() == annotation; });
    if (it == m_annotations.end())
        return;
    // Kept alive until every display let go of its overlay.
    const std::shared_ptr<Annotation> keep = *it;
    // Erased before the other displays are touched, so a removal signal they send back finds no
    // entry and returns.
    m_annotations.erase(it);
    const auto displays = m_displays;
    for (ImageDisplay* other : displays) {
        if (other == &display)
            continue;
        // Collected first, because RemoveOverlay changes the list being walked here.
        std::vector<Overlay*> matching;
        for (const auto& candidate : other->GetOverlays()) {
            auto* shared = dynamic_cast<AnnotationOverlay*>(candidate.get());
            if (shared && shared->IsShared() && shared->GetAnnotationModel() == annotation)
                matching.push_back(shared);
        }
        for (Overlay* match : matching)
            other->RemoveOverlay(*match);
    }
    FireCollectionChanged();
}

} // namespace Qyr::Oskel::DataModel

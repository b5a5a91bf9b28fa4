#pragma once
// SharedOverlayDispatcher: keeps the shared annotations identical on a group of image displays
// (the displays of one STEM acquisition's detectors). An annotation overlay whose role is a
// SharedOverlayRole, drawn on one display of the group, appears on all others (each through an
// overlay of its own over the same Annotation), and removing it from one removes it everywhere.
// Other code reads the shared annotations through ISharedOverlays.
//
// Lifetimes: the dispatcher keeps its subscriptions per display and ends them on
// RemoveImageDisplay and in its destructor, so a removed display is no longer mirrored and a
// destroyed dispatcher is never called. The owner removes a display from the group before the
// display goes. The collection-changed signals fire after each change of the shared list (an
// annotation shared or unshared), under the key std::type_index(typeid(DataModel::Annotation)).
// Worker thread only.

#include "ExperimentExport.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Annotation;
class Experiment;
class ImageDisplay;
class Overlay;

class EXPERIMENT_EXPORT ISharedOverlays
{
public:
    virtual ~ISharedOverlays();
    virtual const std::vector<std::shared_ptr<Annotation>>& GetOverlayAnnotations() const = 0;
    // The slot runs after each change of the shared annotations of the key's type; slots of one
    // key share one signal.
    virtual fastsignals::connection OnOverlayCollectionChanged(std::type_index key,
                                                               fastsignals::function<void()> slot) = 0;
};

class EXPERIMENT_EXPORT SharedOverlayDispatcher : public ISharedOverlays
{
public:
    SharedOverlayDispatcher(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SharedOverlayDispatcher() override;
    SharedOverlayDispatcher(const SharedOverlayDispatcher&) = delete;
    SharedOverlayDispatcher& operator=(const SharedOverlayDispatcher&) = delete;

    // Subscribes to the display's overlay additions and removals, gives it an overlay for every
    // shared annotation (in list order, not selected) and appends it to the group.
    void AddImageDisplay(ImageDisplay& display);
    // Takes the display out of the group and ends the subscriptions made for it.
    void RemoveImageDisplay(ImageDisplay& display);

    const std::vector<std::shared_ptr<Annotation>>& GetOverlayAnnotations() const override { return m_annotations; }
    const std::vector<ImageDisplay*>& GetImageDisplays() const { return m_displays; }

private:
    fastsignals::connection OnOverlayCollectionChanged(std::type_index key, fastsignals::function<void()> slot) override;
    void OverlayAdded(ImageDisplay& display, Overlay& overlay);
    void OverlayRemoved(ImageDisplay& display, Overlay& overlay);
    void FireCollectionChanged();

    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::vector<ImageDisplay*> m_displays;
    std::vector<std::shared_ptr<Annotation>> m_annotations;
    std::map<std::type_index, std::unique_ptr<fastsignals::signal<void()>>> m_collectionChanged;
    std::map<ImageDisplay*, std::vector<fastsignals::scoped_connection>> m_connections;
};

} // namespace Qyr::Oskel::DataModel

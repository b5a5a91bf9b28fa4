#pragma once
// A load in progress. While any shared reference to the handle lives, its node stays in load
// mode; releasing the last reference fires the destroyed slots and then switches the node (if it
// still exists) to edit mode, on the releasing thread.

#include "ExperimentExport.h"
#include "Modification/ModifiableTreeAccess.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::DataModel {

class ModifiableTree;

class EXPERIMENT_EXPORT LoadHandle : public std::enable_shared_from_this<LoadHandle> {
public:
    // No node yet: a tree constructed with this handle binds it.
    LoadHandle();
    explicit LoadHandle(const std::shared_ptr<ModifiableTreeAccess>& access);
    ~LoadHandle();

    LoadHandle(const LoadHandle&) = delete;
    LoadHandle& operator=(const LoadHandle&) = delete;

    fastsignals::connection OnDestroyed(fastsignals::function<void()> slot);

private:
    friend class ModifiableTree;

    std::weak_ptr<ModifiableTreeAccess> m_access;
    fastsignals::signal<void()> m_destroyedSignal;
};

} // namespace Qyr::Oskel::DataModel

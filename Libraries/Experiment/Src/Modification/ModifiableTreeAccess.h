#pragma once
// The shared record through which a load handle reaches the node it keeps loading. Its owner
// (a tree, or an object's load mode) clears `node` when it goes away, so that a handle that
// outlives the node does nothing when it is released.

#include "ExperimentExport.h"

#include <memory>

namespace Qyr::Oskel::DataModel {

class ModifiableNode;

struct EXPERIMENT_EXPORT ModifiableTreeAccess : std::enable_shared_from_this<ModifiableTreeAccess> {
    explicit ModifiableTreeAccess(ModifiableNode* n = nullptr)
        : node(n)
    {
    }

    ModifiableNode* node;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The nodes of an experiment's modification tree. The root is a ModifiableTree (the experiment);
// every data object and display is a ModifiableObject below it. A node reports a change with
// SetModified; the report travels up to the tree unless a node on the way is loading.

#include "ExperimentExport.h"

#include <fastsignals/connection.h>
#include <fastsignals/function.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class LoadHandle;
class ModifiableTree;

class EXPERIMENT_EXPORT ModifiableNode {
public:
    virtual ~ModifiableNode();

    // A handle that keeps this node in load mode while it is held; empty when nothing loads.
    virtual std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) = 0;
    virtual bool IsLoading() const = 0;
    virtual void SwitchToEditMode() = 0;
    // The reason is only logged; by convention it names the reporting function.
    virtual void SetModified(const std::string& reason) = 0;
    virtual ModifiableTree& GetModifiableTree() = 0;
    virtual fastsignals::connection ConnectTreeModified(const fastsignals::function<void(const bool&)>& slot) = 0;

protected:
    ModifiableNode() = default;
    ModifiableNode(const ModifiableNode&) = default;
    ModifiableNode& operator=(const ModifiableNode&) = default;
};

} // namespace Qyr::Oskel::DataModel

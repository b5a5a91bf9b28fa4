#pragma once
// PLACEHOLDER until the document root lands on this branch: only what the data objects need of
// the experiment (it is the modification tree that their changes reach). The document root
// replaces this file whole.

#include "ExperimentExport.h"
#include "Modification/ModifiableTree.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Experiment : public ModifiableTree {
public:
    explicit Experiment(std::shared_ptr<LoadHandle> loadHandle = {})
        : ModifiableTree(std::move(loadHandle))
    {
    }
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// A node of a display chain (display levels, rotation, GL image, export render): the model
// interface every such node's model derives from. No traits, no operations.

#include "ExperimentExport.h"

#include "presenters/BindingTables.h"

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IDisplayNode
{
public:
    virtual ~IDisplayNode();
};

} // namespace Qyr::Oskel::Model

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IDisplayNode);

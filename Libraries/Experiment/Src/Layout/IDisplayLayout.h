#pragma once
// The experiment's document area as the rest of the data model sees it: the displays, their ids,
// the docking layout and the batches in which features create displays.

#include "ExperimentExport.h"

#include "LayoutTree.h"
#include "Types/LayoutStrategy.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Display;

class EXPERIMENT_EXPORT IDisplayLayout
{
public:
    virtual ~IDisplayLayout();
    // The displays in order of addition, the multi-image displays last. The layout owns them.
    virtual std::vector<Display*> GetDisplays() const = 0;
    // The wanted id when it is free and not empty, else the first free generated id.
    virtual std::string GenerateDisplayId(const std::string& wanted) const = 0;
    virtual void SetLayout(const DockingArea::LayoutTree& tree) = 0;
    virtual void ApplyLayoutStrategy(Types::LayoutStrategy strategy) = 0;
    virtual const DockingArea::LayoutTree& GetLayout() const = 0;
    virtual void Begin(Types::LayoutStrategy strategy) = 0;
    virtual void End() = 0;
    virtual void ShowDisplay(const std::string& id, bool show) = 0;
};

} // namespace Qyr::Oskel::DataModel

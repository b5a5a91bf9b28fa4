#pragma once
// Layout generators: each turns the central pane's held display records into a docking layout
// tree for one layout strategy. They only build trees; the central pane manager binds, remembers
// and applies them. Splitter orientations: horizontal puts children side by side, vertical
// stacks them.

#include "ShellLibExport.h"
#include "WidgetInfo.h"

#include <DockingArea/LayoutTree.h>
#include <Types/LayoutStrategy.h>

#include <list>
#include <memory>
#include <vector>

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT LayoutGeneratorBase {
public:
    virtual ~LayoutGeneratorBase();
    // The new top node over the held records, or null when the strategy cannot place them. Only
    // the zig-zag generator reads and changes the current tree.
    virtual std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                            const std::list<WidgetInfo>& widgets) = 0;
};

class SHELLLIB_EXPORT SingleDisplayLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT TwoDisplayHorizontalLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT TwoDisplayVerticalLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT ThreeDisplay1L2RLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT ThreeDisplay2T1BLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT ThreeDisplay1T2BLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT FiveDisplay1L4RLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT GridLayoutGenerator : public LayoutGeneratorBase {
public:
    GridLayoutGenerator(int rows, int columns);
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;

private:
    int m_rows;
    int m_columns;
};

class SHELLLIB_EXPORT PrioritizedLayoutGenerator : public LayoutGeneratorBase {
public:
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
};

class SHELLLIB_EXPORT PrioritizedDpcLayoutGenerator : public LayoutGeneratorBase {
public:
    explicit PrioritizedDpcLayoutGenerator(int minimumDisplays);
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;

private:
    int m_minimumDisplays;
};

// Keeps the user's arrangement and adds the new displays in columns (at most m_columns side by
// side).
class SHELLLIB_EXPORT ZigZagLayoutGenerator : public LayoutGeneratorBase {
public:
    explicit ZigZagLayoutGenerator(int columns = 2);
    std::unique_ptr<DockingArea::TreeNode> Generate(DockingArea::LayoutTree& current,
                                                    const std::list<WidgetInfo>& widgets) override;
    // Places one display into the tree; throws std::runtime_error when the tree's top node is of
    // an unknown kind.
    void InsertWidget(DockingArea::LayoutTree& tree, const std::string& id, QWidget* widget) const;

private:
    int m_columns;
};

// The generator of a strategy, or null for a value without one.
SHELLLIB_EXPORT std::unique_ptr<LayoutGeneratorBase> CreateLayoutGenerator(Types::LayoutStrategy strategy);
// Generates for the strategy, then clears isNew on every held record (also when nothing was
// generated).
SHELLLIB_EXPORT std::unique_ptr<DockingArea::TreeNode> GenerateLayout(Types::LayoutStrategy strategy,
                                                                      DockingArea::LayoutTree& current,
                                                                      std::list<WidgetInfo>& widgets);

// Copies of the visible records, stably sorted by priority, highest first.
SHELLLIB_EXPORT std::vector<WidgetInfo> GetVisibleWidgetsByPriority(const std::list<WidgetInfo>& widgets);
SHELLLIB_EXPORT std::unique_ptr<DockingArea::WidgetNode> MakeWidgetNode(const WidgetInfo& info, double weight);
// A tab group of the given weight holding a widget node of weight 1.0 for each record of [first, last).
SHELLLIB_EXPORT std::unique_ptr<DockingArea::TabNode> MakeTabGroup(std::vector<WidgetInfo>::const_iterator first,
                                                                   std::vector<WidgetInfo>::const_iterator last,
                                                                   double weight);

} // namespace Qyr::Oskel::ShellLib

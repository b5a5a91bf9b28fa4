/*
 * Builds the tree of splitters, tab groups and widget nodes that arranges an application's
 * displays. GenerateLayout is the entry: it picks a generator by strategy, runs it and then clears
 * the widgets' isNew marks. The fixed layouts ignore the current tree and build a new one from the
 * visible widgets, highest priority first, and several of them put surplus displays into tabs in
 * one cell. ZigZagLayoutGenerator instead adds the new widgets to the current tree and then takes
 * the content out of it. A null result means that the strategy gave no layout, mostly for lack of
 * displays.
 */
#include "LayoutGenerators.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace LayoutGeneratorDetail {

using DockingArea::SplitterNode;
using DockingArea::TabNode;
using DockingArea::TreeNode;
using Records = std::vector<WidgetInfo>;

// The large cell's weight and its complement, which is the double 0.33999999999999997, not 0.34.
constexpr double LargeWeight = 0.66;
constexpr double SmallWeight = 1.0 - LargeWeight;

std::unique_ptr<SplitterNode> Splitter(double weight, Qt::Orientation orientation) {
    return std::make_unique<SplitterNode>(weight, orientation);
}

// The k-th display (1-based) alone when the list holds exactly the minimum, else a tab group of
// the k-th and every later display.
std::unique_ptr<TreeNode> LastCell(const Records& list, std::size_t k, double weight, std::size_t minimum) {
    // The callers have checked that the list holds at least the minimum, and k is not above it, so
    // the index is valid. With k and minimum both 2, two displays give a single node for the
    // second, while four give a tab group of the second, third and fourth.
    if (list.size() == minimum) {
        return MakeWidgetNode(list[k - 1], weight);
    }
    return MakeTabGroup(list.begin() + static_cast<std::ptrdiff_t>(k - 1), list.end(), weight);
}

// A splitter of weight 1.0 holding the nodes in order.
std::unique_ptr<TreeNode> Column(std::vector<std::unique_ptr<TreeNode>> nodes, Qt::Orientation orientation) {
    auto splitter = Splitter(1.0, orientation);
    // The nodes are moved out, so the splitter owns them afterwards.
    for (auto& node : nodes) {
        splitter->AddChild(std::move(node));
    }
    return splitter;
}

} // namespace LayoutGeneratorDetail

LayoutGeneratorBase::~LayoutGeneratorBase() = default;

// Works on copies, so the caller's list keeps its order. Widgets of equal priority stay in list
// order because the sort is stable: visible A, B and C with priorities 1, 5 and 1 come out as B,
// A, C.
std::vector<WidgetInfo> GetVisibleWidgetsByPriority(const std::list<WidgetInfo>& widgets) {
    std::vector<WidgetInfo> visible;
    for (const WidgetInfo& info : widgets) {
        if (info.visible) {
            visible.push_back(info);
        }
    }
    std::stable_sort(visible.begin(), visible.end(),
                     [](const WidgetInfo& a, const WidgetInfo& b) { return a.priority > b.priority; });
    return visible;
}

std::unique_ptr<DockingArea::WidgetNode> MakeWidgetNode(const WidgetInfo& info, double weight) {
    auto node = std::make_unique<DockingArea::WidgetNode>(weight, info.widget, info.id);
    node->displayName = info.name;
    return node;
}

// The weight belongs to the group as a cell of its parent; the tabs inside all get 1.0. An empty
// range gives a group without tabs.
std::unique_ptr<DockingArea::TabNode> MakeTabGroup(std::vector<WidgetInfo>::const_iterator first,
                                                   std::vector<WidgetInfo>::const_iterator last, double weight) {
    auto group = std::make_unique<DockingArea::TabNode>(weight);
    for (; first != last; ++first) {
        group->AddChild(MakeWidgetNode(*first, 1.0));
    }
    return group;
}

std::unique_ptr<DockingArea::TreeNode> SingleDisplayLayoutGenerator::Generate(DockingArea::LayoutTree&,
                                                                              const std::list<WidgetInfo>& widgets) {
    if (widgets.empty()) {
        return nullptr;
    }
    // The test above looks at the unfiltered list. If it has widgets but all are hidden, this list
    // is empty and the result is a tab group without children, not null.
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() == 1) {
        return MakeWidgetNode(list.front(), 1.0);
    }
    return MakeTabGroup(list.begin(), list.end(), 1.0);
}

std::unique_ptr<DockingArea::TreeNode> TwoDisplayHorizontalLayoutGenerator::Generate(
    DockingArea::LayoutTree&, const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() < 2) {
        return nullptr;
    }
    auto top = Splitter(1.0, Qt::Horizontal);
    // Two halves side by side. From the third display on, the surplus becomes tabs in the second
    // half.
    top->AddChild(MakeWidgetNode(list[0], 0.5));
    top->AddChild(LastCell(list, 2, 0.5, 2));
    return top;
}

std::unique_ptr<DockingArea::TreeNode> TwoDisplayVerticalLayoutGenerator::Generate(
    DockingArea::LayoutTree&, const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() < 2) {
        return nullptr;
    }
    auto top = Splitter(1.0, Qt::Vertical);
    // The first display gets 0.76 of the height and the second 0.24, which it shares as tabs with
    // any further ones.
    top->AddChild(MakeWidgetNode(list[0], 0.76));
    top->AddChild(LastCell(list, 2, 0.24, 2));
    return top;
}

std::unique_ptr<DockingArea::TreeNode> ThreeDisplay1L2RLayoutGenerator::Generate(
    DockingArea::LayoutTree&, const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() < 3) {
        return nullptr;
    }
    // The right-hand column is built first because it is moved into the top splitter as a finished
    // branch. With four displays, the first fills the large left cell, the second the upper right
    // one, and the third and fourth are tabs at the lower right.
    auto right = Splitter(SmallWeight, Qt::Vertical);
    right->AddChild(MakeWidgetNode(list[1], 0.5));
    right->AddChild(LastCell(list, 3, 0.5, 3));
    auto top = Splitter(1.0, Qt::Horizontal);
    top->AddChild(MakeWidgetNode(list[0], LargeWeight));
    top->AddChild(std::move(right));
    return top;
}

std::unique_ptr<DockingArea::TreeNode> ThreeDisplay2T1BLayoutGenerator::Generate(
    DockingArea::LayoutTree&, const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() < 3) {
        return nullptr;
    }
    // The two displays of highest priority share the upper row equally. The row as a whole weighs
    // 0.76 against 0.24 for the last cell, which takes the rest.
    auto upper = Splitter(0.76, Qt::Horizontal);
    upper->AddChild(MakeWidgetNode(list[0], 0.5));
    upper->AddChild(MakeWidgetNode(list[1], 0.5));
    auto top = Splitter(1.0, Qt::Vertical);
    top->AddChild(std::move(upper));
    top->AddChild(LastCell(list, 3, 0.24, 3));
    return top;
}

std::unique_ptr<DockingArea::TreeNode> ThreeDisplay1T2BLayoutGenerator::Generate(
    DockingArea::LayoutTree&, const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() < 3) {
        return nullptr;
    }
    // The same split as in the 1L2R layout with the orientations exchanged: the large display lies
    // above, and the small branch below is divided from left to right.
    auto lower = Splitter(SmallWeight, Qt::Horizontal);
    lower->AddChild(MakeWidgetNode(list[1], 0.5));
    lower->AddChild(LastCell(list, 3, 0.5, 3));
    auto top = Splitter(1.0, Qt::Vertical);
    top->AddChild(MakeWidgetNode(list[0], LargeWeight));
    top->AddChild(std::move(lower));
    return top;
}

std::unique_ptr<DockingArea::TreeNode> FiveDisplay1L4RLayoutGenerator::Generate(
    DockingArea::LayoutTree&, const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    if (list.size() < 5) {
        return nullptr;
    }
    // Half of the small share, about 0.17. The weights within a branch do not add up to 1 here,
    // but siblings are equal: 0.17 and 0.17 in each row, 0.25 and 0.25 for the two rows.
    const double cell = SmallWeight / 2;
    auto upper = Splitter(0.25, Qt::Horizontal);
    upper->AddChild(MakeWidgetNode(list[1], cell));
    upper->AddChild(MakeWidgetNode(list[2], cell));
    auto lower = Splitter(0.25, Qt::Horizontal);
    lower->AddChild(MakeWidgetNode(list[3], cell));
    lower->AddChild(LastCell(list, 5, cell, 5));
    auto right = Splitter(SmallWeight, Qt::Vertical);
    right->AddChild(std::move(upper));
    right->AddChild(std::move(lower));
    auto top = Splitter(1.0, Qt::Horizontal);
    top->AddChild(MakeWidgetNode(list[0], LargeWeight));
    top->AddChild(std::move(right));
    return top;
}

GridLayoutGenerator::GridLayoutGenerator(int rows, int columns) : m_rows(rows), m_columns(columns) {}

std::unique_ptr<DockingArea::TreeNode> GridLayoutGenerator::Generate(DockingArea::LayoutTree&,
                                                                     const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    // The tests for less than 1 must come first: they keep negative counts out of the conversion
    // to an unsigned type and zero out of the divisions below. A grid is built only when every
    // cell can be filled.
    if (m_rows < 1 || m_columns < 1 || list.size() < static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns)) {
        return nullptr;
    }
    const double rowWeight = 1.0 / m_rows;
    const double cellWeight = 1.0 / m_columns;
    std::vector<std::unique_ptr<TreeNode>> rows;
    std::size_t next = 0;
    for (int row = 0; row < m_rows; ++row) {
        const bool lastRow = row == m_rows - 1;
        std::vector<std::unique_ptr<TreeNode>> cells;
        for (int column = 0; column < m_columns; ++column) {
            const bool lastCell = lastRow && column == m_columns - 1;
            // With one column there is no row splitter and the cell itself stands in the outer
            // column, so it has to carry the row's weight.
            const double weight = m_columns == 1 ? rowWeight : cellWeight;
            // The last cell takes all that is left. In a 2 by 2 grid with six displays, next is 3
            // here, so the fourth, fifth and sixth become tabs; with exactly four, one is left and
            // it gets a plain node.
            if (lastCell && list.size() - next > 1) {
                cells.push_back(MakeTabGroup(list.begin() + static_cast<std::ptrdiff_t>(next), list.end(), weight));
                next = list.size();
            } else {
                cells.push_back(MakeWidgetNode(list[next++], weight));
            }
        }
        if (m_columns == 1) {
            rows.push_back(std::move(cells.front()));
        } else {
            auto rowNode = Splitter(rowWeight, Qt::Horizontal);
            for (auto& cell : cells) {
                rowNode->AddChild(std::move(cell));
            }
            rows.push_back(std::move(rowNode));
        }
    }
    // A single row needs no outer splitter, and its weight is already 1.0.
    if (m_rows == 1) {
        return std::move(rows.front());
    }
    return Column(std::move(rows), Qt::Vertical);
}

std::unique_ptr<DockingArea::TreeNode> PrioritizedLayoutGenerator::Generate(DockingArea::LayoutTree&,
                                                                            const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    Records primary;
    Records secondary;
    // The list is sorted already, so both parts stay in descending priority. Priority 0 still
    // counts as primary.
    for (const WidgetInfo& info : list) {
        (info.priority >= 0 ? primary : secondary).push_back(info);
    }
    auto nodesOf = [](const Records& records) {
        std::vector<std::unique_ptr<TreeNode>> nodes;
        for (const WidgetInfo& info : records) {
            nodes.push_back(MakeWidgetNode(info, 1.0));
        }
        return nodes;
    };
    auto secondaryColumn = [&]() -> std::unique_ptr<TreeNode> {
        if (secondary.empty()) {
            return nullptr;
        }
        if (secondary.size() == 1) {
            return MakeWidgetNode(secondary.front(), 1.0);
        }
        return Column(nodesOf(secondary), Qt::Vertical);
    };
    auto top = Splitter(1.0, Qt::Horizontal);
    if (primary.size() >= 4) {
        Records left;
        Records right;
        // Deals the displays out in turn, so the two columns differ by one at most: of five, the
        // first, third and fifth go left, the second and fourth right.
        for (std::size_t i = 0; i < primary.size(); ++i) {
            (i % 2 == 0 ? left : right).push_back(primary[i]);
        }
        top->AddChild(Column(nodesOf(left), Qt::Vertical));
        top->AddChild(Column(nodesOf(right), Qt::Vertical));
    } else if (primary.size() == 3) {
        top->AddChild(MakeWidgetNode(primary[0], 1.0));
        // The first display keeps a column of its own, and the other two are stacked next to it.
        top->AddChild(Column(nodesOf(Records(primary.begin() + 1, primary.end())), Qt::Vertical));
    } else if (primary.size() == 2) {
        top->AddChild(MakeWidgetNode(primary[0], 1.0));
        top->AddChild(MakeWidgetNode(primary[1], 1.0));
    } else if (primary.size() == 1) {
        // A lone display is returned as a bare node, without a splitter around it.
        if (secondary.empty()) {
            return MakeWidgetNode(primary[0], 1.0);
        }
        top->AddChild(MakeWidgetNode(primary[0], 1.0));
    } else {
        // Without primary displays the secondary ones make up the whole layout; with none of
        // either this gives null.
        return secondaryColumn();
    }
    top->AddChild(secondaryColumn());
    return top;
}

PrioritizedDpcLayoutGenerator::PrioritizedDpcLayoutGenerator(int minimumDisplays) : m_minimumDisplays(minimumDisplays) {}

std::unique_ptr<DockingArea::TreeNode> PrioritizedDpcLayoutGenerator::Generate(DockingArea::LayoutTree&,
                                                                               const std::list<WidgetInfo>& widgets) {
    using namespace LayoutGeneratorDetail;
    const auto list = GetVisibleWidgetsByPriority(widgets);
    const std::size_t n = list.size();
    // The minimum is raised to 0 before the conversion, since a negative one would turn into a
    // huge unsigned number and refuse every list. A minimum of 0 therefore leaves only the empty
    // list refused.
    if (n == 0 || n < static_cast<std::size_t>(std::max(m_minimumDisplays, 0))) {
        return nullptr;
    }
    if (n == 1) {
        return MakeWidgetNode(list.front(), 1.0);
    }
    auto large = Splitter(LargeWeight, Qt::Horizontal);
    // The first cell also takes every display from the seventh on, as tabs.
    std::size_t restEnd = n;
    // With eight displays, the first cell gets tabs for the first, seventh and eighth, the second
    // display stands next to it, and the third to sixth form the small row. Setting restEnd to 6
    // keeps the tabbed ones out of that row.
    if (n >= 7) {
        auto group = std::make_unique<TabNode>(1.0);
        group->AddChild(MakeWidgetNode(list[0], LargeWeight));
        for (std::size_t i = 6; i < n; ++i) {
            group->AddChild(MakeWidgetNode(list[i], LargeWeight));
        }
        large->AddChild(std::move(group));
        restEnd = 6;
    } else {
        large->AddChild(MakeWidgetNode(list[0], LargeWeight));
    }
    large->AddChild(MakeWidgetNode(list[1], LargeWeight));

    auto top = Splitter(1.0, Qt::Vertical);
    // At least two displays are present here, so the unsigned subtraction cannot wrap. With
    // exactly two the result is 0 and the small row is left out.
    const std::size_t left = restEnd - 2;
    if (left == 1) {
        top->AddChild(MakeWidgetNode(list[2], SmallWeight));
    } else if (left > 1) {
        auto small = Splitter(SmallWeight, Qt::Horizontal);
        for (std::size_t i = 2; i < restEnd && i < 6; ++i) {
            small->AddChild(MakeWidgetNode(list[i], SmallWeight));
        }
        top->AddChild(std::move(small));
    }
    // Children are laid out in the order they are added, so the large pair comes after the small
    // row, below it.
    top->AddChild(std::move(large));
    return top;
}

ZigZagLayoutGenerator::ZigZagLayoutGenerator(int columns) : m_columns(columns) {}

// Reads isNew but not visible or priority: the widgets already placed stay where they are in the
// current tree, and each new one is inserted in list order. The result is taken out of that tree,
// which is left without content.
std::unique_ptr<DockingArea::TreeNode> ZigZagLayoutGenerator::Generate(DockingArea::LayoutTree& current,
                                                                       const std::list<WidgetInfo>& widgets) {
    for (const WidgetInfo& info : widgets) {
        if (info.isNew) {
            InsertWidget(current, info.id, info.widget);
        }
    }
    if (!current.root || current.root->children.empty()) {
        return nullptr;
    }
    // The move leaves a null pointer in the children, so they are cleared at once. The parent is
    // reset as well, because the node no longer belongs to the old root.
    std::unique_ptr<DockingArea::TreeNode> top = std::move(current.root->children.front());
    current.root->children.clear();
    top->parent = nullptr;
    return top;
}

// Each new widget arrives in a tab group of its own. The cases below run from an empty tree
// through a single cell to a splitter with free columns, and last to one whose columns are all
// taken.
void ZigZagLayoutGenerator::InsertWidget(DockingArea::LayoutTree& tree, const std::string& id, QWidget* widget) const {
    using namespace LayoutGeneratorDetail;
    auto group = std::make_unique<TabNode>(1.0);
    group->AddChild(std::make_unique<DockingArea::WidgetNode>(1.0, widget, id));

    TreeNode* top = tree.root && !tree.root->children.empty() ? tree.root->children.front().get() : nullptr;
    if (!top) {
        tree.SetRoot(std::move(group));
        return;
    }
    if ((top->IsWidget() && m_columns > 1) || top->IsTab()) {
        top->Split(Qt::Horizontal, std::move(group));
        return;
    }
    auto* splitter = dynamic_cast<SplitterNode*>(top);
    if (!splitter) {
        throw std::runtime_error("Cannot add widget to layout. Unknown layout content.");
    }
    // A vertical splitter at the top is a stack and not a row of columns, so it is split as a
    // whole to put the new group beside it.
    if (splitter->orientation == Qt::Vertical && m_columns > 1) {
        splitter->Split(Qt::Horizontal, std::move(group));
        return;
    }
    // While there are fewer columns than wanted, the new group becomes a column of its own.
    if (static_cast<int>(splitter->children.size()) < m_columns) {
        splitter->AddChild(std::move(group));
        return;
    }
    // The column with the fewest cells; among equals an odd count moves on to the later column.
    TreeNode* best = nullptr;
    std::size_t bestCells = 0;
    for (const auto& child : splitter->children) {
        const bool isSplitter = dynamic_cast<SplitterNode*>(child.get()) != nullptr;
        // Only the children of a splitter count as separate cells; a tab group is one cell,
        // however many tabs it has.
        const std::size_t cells = isSplitter ? child->children.size() : 1;
        // This tie rule makes the zigzag. For two columns, counts of 1 and 1 pick the second, 2
        // and 2 the first, and 3 and 3 the second again. Unequal counts such as 3 and 2 pick the
        // shorter column.
        if (!best || cells < bestCells || (cells == bestCells && cells % 2 == 1)) {
            best = child.get();
            bestCells = cells;
        }
    }
    // Reached only when the splitter has no children, which the size test above lets through only
    // for a column count of 0 or less.
    if (!best) {
        splitter->AddChild(std::move(group));
        return;
    }
    if (auto* column = dynamic_cast<SplitterNode*>(best)) {
        double sum = 0.0;
        for (const auto& child : column->children) {
            sum += child->weight;
        }
        // The new cell gets the average weight of the column's cells, so it comes in at a middling
        // size: cells of 1.0 and 0.5 give it 0.75.
        group->weight = column->children.empty() ? 1.0 : sum / static_cast<double>(column->children.size());
        column->AddChild(std::move(group));
        return;
    }
    // The column is still a single cell, so the new group takes over its weight before the split.
    // This has to precede the call, which takes the group away.
    group->weight = best->weight;
    best->Split(Qt::Vertical, std::move(group));
}

// Some strategies share a class and differ only in its arguments: the grids in rows and columns,
// PrioritizedDpc and SixDisplay4T2B in the minimum number of displays, 0 against 6. A value
// outside the enumerators listed gives null.
std::unique_ptr<LayoutGeneratorBase> CreateLayoutGenerator(Types::LayoutStrategy strategy) {
    using Types::LayoutStrategy;
    switch (strategy) {
    case LayoutStrategy::ZigZag: return std::make_unique<ZigZagLayoutGenerator>(2);
    case LayoutStrategy::Prioritized: return std::make_unique<PrioritizedLayoutGenerator>();
    case LayoutStrategy::PrioritizedDpc: return std::make_unique<PrioritizedDpcLayoutGenerator>(0);
    case LayoutStrategy::SingleDisplay: return std::make_unique<SingleDisplayLayoutGenerator>();
    case LayoutStrategy::TwoDisplayHorizontal: return std::make_unique<TwoDisplayHorizontalLayoutGenerator>();
    case LayoutStrategy::TwoDisplayVertical: return std::make_unique<TwoDisplayVerticalLayoutGenerator>();
    case LayoutStrategy::ThreeDisplay1L2R: return std::make_unique<ThreeDisplay1L2RLayoutGenerator>();
    case LayoutStrategy::ThreeDisplay2T1B: return std::make_unique<ThreeDisplay2T1BLayoutGenerator>();
    case LayoutStrategy::ThreeDisplay1T2B: return std::make_unique<ThreeDisplay1T2BLayoutGenerator>();
    case LayoutStrategy::FourDisplayGrid: return std::make_unique<GridLayoutGenerator>(2, 2);
    case LayoutStrategy::FiveDisplay1L4R: return std::make_unique<FiveDisplay1L4RLayoutGenerator>();
    case LayoutStrategy::SixDisplayGrid: return std::make_unique<GridLayoutGenerator>(2, 3);
    case LayoutStrategy::SixDisplay4T2B: return std::make_unique<PrioritizedDpcLayoutGenerator>(6);
    }
    return nullptr;
}

std::unique_ptr<DockingArea::TreeNode> GenerateLayout(Types::LayoutStrategy strategy, DockingArea::LayoutTree& current,
                                                      std::list<WidgetInfo>& widgets) {
    std::unique_ptr<DockingArea::TreeNode> node;
    if (auto generator = CreateLayoutGenerator(strategy)) {
        node = generator->Generate(current, widgets);
    }
    // Has to follow Generate, since the zigzag layout finds the widgets to insert by this mark. It
    // is cleared for the other strategies too and even when no layout came out, so a later zigzag
    // call inserts only widgets marked again since.
    for (WidgetInfo& info : widgets) {
        info.isNew = false;
    }
    return node;
}

} // namespace Qyr::Oskel::ShellLib

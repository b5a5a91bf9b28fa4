// The docking layout tree on its own: copies, Split, cell counts and the small tree operations.
#include "LayoutTree.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace LayoutTreeTests {

using namespace Qyr::Oskel::DockingArea;

namespace {

// Widens the identifier character by character, which is enough for the plain ASCII ones used
// here, and appends a blank and one non-ASCII letter. The display name of "a" is therefore 3
// characters long, the 3 seen in the texts from Describe.
std::unique_ptr<WidgetNode> MakeWidget(const std::string& id, QWidget* widget = nullptr) {
    auto node = std::make_unique<WidgetNode>(1.0, widget, id);
    node->displayName = std::wstring(id.begin(), id.end()) + L" \u00e9";
    return node;
}

// Builds a tab with one unbound pane for each identifier, in the given order. Without a third
// argument the current index is -1, meaning no current tab.
std::unique_ptr<TabNode> MakeTab(double weight, std::vector<std::string> ids, int current = -1) {
    auto tab = std::make_unique<TabNode>(weight);
    for (const auto& id : ids) {
        tab->AddChild(MakeWidget(id));
    }
    tab->currentIndex = current;
    return tab;
}

// A horizontal splitter holding a tab of two panes and a vertical splitter of two tabs.
LayoutTree MakeThreeAreaTree(QWidget* bound) {
    auto top = std::make_unique<SplitterNode>(1.0, Qt::Horizontal);
    auto tab = MakeTab(0.6, {"a", "b"}, 1);
    // Only pane "a" gets the widget, so a description of this tree contains "bound" at most once;
    // the copy test relies on that.
    static_cast<WidgetNode*>(tab->children[0].get())->widget = bound;
    top->AddChild(std::move(tab));
    auto right = std::make_unique<SplitterNode>(0.4, Qt::Vertical);
    right->AddChild(MakeTab(0.25, {"c"}, 0));
    right->AddChild(MakeTab(0.75, {"d"}, 0));
    top->AddChild(std::move(right));
    LayoutTree tree;
    tree.SetRoot(std::move(top));
    return tree;
}

// Writes a tree as text: kind, weight, orientation or current index, id and display name.
class Describer : public TreeNodeConstVisitor {
public:
    std::string text;
    void Visit(const WidgetNode& n) override {
        // Writes only the length of the wide display name, and "bound" or "free" in place of the
        // pointer, so equal texts do not prove equal names or the same widget. Weights appear with
        // six decimals: 0.6 becomes "0.600000".
        text += "W(" + std::to_string(n.weight) + "," + n.widgetId + "," +
                std::to_string(n.displayName.size()) + "," + (n.widget ? "bound" : "free") + ")";
    }
    void Visit(const TabNode& n) override {
        text += "T(" + std::to_string(n.weight) + "," + std::to_string(n.currentIndex) + ":";
        Children(n);
        text += ")";
    }
    void Visit(const SplitterNode& n) override {
        text += "S(" + std::to_string(n.weight) + "," + std::to_string(n.orientation) + ":";
        Children(n);
        text += ")";
    }

private:
    // Checks the parent link of each child on the way down, so each Describe call also verifies
    // the links below the node it starts from.
    void Children(const TreeNode& n) {
        for (auto* child : n.GetChildren()) {
            EXPECT_EQ(child->parent, &n);
            child->Accept(*this);
        }
    }
};

// Starts at the root's first child, because a RootNode throws when it is asked to accept a
// visitor. A tree without a root, or with an empty one, gives an empty string.
std::string Describe(const LayoutTree& tree) {
    Describer d;
    if (tree.root && !tree.root->children.empty()) {
        tree.root->children.front()->Accept(d);
    }
    return d.text;
}

} // namespace

TEST(LayoutTreeNodes, DefaultsAreWeightOneAndNoCurrentTab) {
    RootNode root;
    TabNode tab;
    EXPECT_EQ(root.weight, 1.0);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(tab.weight, 1.0);
    EXPECT_EQ(tab.currentIndex, -1);
    EXPECT_EQ(TabNode(0.3).currentIndex, -1);
    WidgetNode widget(0.5, nullptr, "id");
    EXPECT_TRUE(widget.displayName.empty());
    EXPECT_TRUE(widget.IsWidget());
    EXPECT_FALSE(widget.IsTab());
    EXPECT_TRUE(tab.IsTab());
    EXPECT_FALSE(tab.IsWidget());
    EXPECT_FALSE(root.IsTab() || root.IsWidget());
    // The orientation is kept as a plain number, and Qt::Vertical is 2. The descriptions show the
    // same number.
    EXPECT_EQ(SplitterNode(1.0, Qt::Vertical).orientation, 2);
}

TEST(LayoutTreeNodes, AddChildIgnoresNullAndGetAllNodesIsPreOrder) {
    auto tree = MakeThreeAreaTree(nullptr);
    auto* top = tree.root->children.front().get();
    top->AddChild(nullptr);
    EXPECT_EQ(top->GetChildren().size(), 2U);

    std::string order;
    for (auto* node : tree.root->GetAllNodes()) {
        // A node that is neither pane nor tab is the root if it has no parent, otherwise a
        // splitter. In pre-order that reads R, S, T with a and b, then S, T with c, T with d.
        order += node->IsWidget() ? static_cast<WidgetNode*>(node)->widgetId
                                  : (node->IsTab() ? "T" : (node->parent ? "S" : "R"));
    }
    EXPECT_EQ(order, "RSTabSTcTd");
}

TEST(LayoutTreeNodes, RootNodeIsNeverVisited) {
    RootNode root;
    Describer d;
    EXPECT_THROW(
        {
            try {
                // The cast to const picks the overload for const visitors; the Mutating visitor
                // below covers the other one. The inner handler checks the message and throws
                // again, so that EXPECT_THROW still sees the exception.
                static_cast<const RootNode&>(root).Accept(d);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "This node is not visited");
                throw;
            }
        },
        std::runtime_error);
    struct Mutating : TreeNodeVisitor {
        void Visit(WidgetNode&) override {}
        void Visit(TabNode&) override {}
        void Visit(SplitterNode&) override {}
    } m;
    EXPECT_THROW(root.Accept(m), std::runtime_error);
}

TEST(LayoutTreeCopies, ACopyIsDeepAndIndependent) {
    QWidget* bound = reinterpret_cast<QWidget*>(0x1000); // never dereferenced
    LayoutTree original = MakeThreeAreaTree(bound);
    const std::string before = Describe(original);

    LayoutTree copy(original);
    ASSERT_NE(copy.root.get(), original.root.get());
    EXPECT_EQ(copy.root->parent, nullptr);
    // The copy keeps every weight, orientation, current index, id and name, but no widget.
    std::string expected = before;
    // The widget binding is the one thing a copy loses, so swapping this single word gives the
    // full expected text.
    expected.replace(expected.find("bound"), 5, "free");
    EXPECT_EQ(Describe(copy), expected);

    // Changing the copy leaves the original as it was, and the other way round.
    auto* copyTop = copy.root->children.front().get();
    copyTop->weight = 9.0;
    // Changes the copy at three depths: the top weight, the structure below pane "a" and the tab's
    // current index. A node shared with the original would show up in its description.
    copyTop->children.front()->children.front()->Split(Qt::Vertical, MakeWidget("x"));
    static_cast<TabNode*>(copyTop->children.front().get())->currentIndex = 0;
    EXPECT_EQ(Describe(original), before);
    // Removes the vertical splitter with "c" and "d" from the original; the copy must still list
    // "d".
    original.root->children.front()->children.pop_back();
    EXPECT_NE(Describe(copy).find(",d,"), std::string::npos);

    // Assignment clones too, also over an existing tree; self-assignment keeps the tree.
    LayoutTree assigned = MakeThreeAreaTree(nullptr);
    assigned = copy;
    EXPECT_EQ(Describe(assigned), Describe(copy));
    EXPECT_NE(assigned.root.get(), copy.root.get());
    auto& self = assigned;
    assigned = self;
    EXPECT_EQ(Describe(assigned), Describe(copy));

    // Moving hands the nodes over.
    RootNode* held = copy.root.get();
    // The same root address shows that the nodes were handed over and not cloned. The moved-from
    // tree is not used again.
    LayoutTree moved(std::move(copy));
    EXPECT_EQ(moved.root.get(), held);

    LayoutTree empty;
    // Copying a tree without a root must not create one.
    LayoutTree emptyCopy(empty);
    EXPECT_EQ(emptyCopy.root, nullptr);
}

TEST(LayoutTreeCopies, CloneOfAWidgetNodeDropsOnlyTheWidget) {
    // The address is made up and serves only as a value that is not null, so nothing may
    // dereference it.
    WidgetNode node(0.7, reinterpret_cast<QWidget*>(0x1000), "display-7");
    node.displayName = L"Image \u00b5";
    auto clone = node.Clone();
    auto* copy = static_cast<WidgetNode*>(clone.get());
    EXPECT_EQ(copy->widget, nullptr);
    EXPECT_EQ(copy->widgetId, "display-7");
    EXPECT_EQ(copy->displayName, L"Image \u00b5");
    EXPECT_EQ(copy->weight, 0.7);
    EXPECT_EQ(copy->parent, nullptr);
}

TEST(LayoutTreeSetRoot, ReplacesTheTopNodeAndMakesTheRootOnce) {
    LayoutTree tree;
    // A null node still creates the root, only without a child. The later calls must keep that
    // same root object and replace its child, so pointers to the root stay valid.
    tree.SetRoot(nullptr);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_TRUE(tree.root->children.empty());
    RootNode* root = tree.root.get();
    tree.SetRoot(MakeTab(1.0, {"a"}));
    tree.SetRoot(MakeTab(1.0, {"b", "c"}));
    EXPECT_EQ(tree.root.get(), root);
    ASSERT_EQ(tree.root->children.size(), 1U);
    EXPECT_EQ(tree.root->children.front()->parent, root);
    EXPECT_EQ(tree.root->children.front()->children.size(), 2U);
}

TEST(LayoutTreeSplit, SplittingTheTopNodePutsASplitterUnderTheRoot) {
    LayoutTree tree;
    tree.SetRoot(MakeTab(0.4, {"a"}));
    // The raw pointer stays usable after the split, because the node itself moves under the new
    // splitter and is not rebuilt.
    TreeNode* top = tree.root->children.front().get();
    SplitterNode* splitter = top->Split(Qt::Vertical, MakeTab(1.0, {"b"}));
    ASSERT_EQ(tree.root->children.size(), 1U);
    EXPECT_EQ(tree.root->children.front().get(), splitter);
    EXPECT_EQ(splitter->parent, tree.root.get());
    // The splitter takes over the weight of the node it replaces, so the share among its siblings
    // stays the same, while the node keeps its own 0.4 as well.
    EXPECT_EQ(splitter->weight, 0.4);
    EXPECT_EQ(splitter->orientation, static_cast<int>(Qt::Vertical));
    ASSERT_EQ(splitter->children.size(), 2U);
    EXPECT_EQ(splitter->children[0].get(), top);
    EXPECT_EQ(top->parent, splitter);
    EXPECT_EQ(top->weight, 0.4);
    EXPECT_EQ(splitter->children[1]->parent, splitter);
    // The 2 is the vertical orientation, each -1 a tab without a current index and each 3 the
    // length of a display name.
    EXPECT_EQ(Describe(tree), "S(0.400000,2:T(0.400000,-1:W(1.000000,a,3,free))T(1.000000,-1:W(1.000000,b,3,free)))");
}

TEST(LayoutTreeSplit, SplittingAMiddleChildKeepsItsPlaceAndANullNodeAddsNothing) {
    auto tree = MakeThreeAreaTree(nullptr);
    TreeNode* right = tree.root->children.front()->children[1].get();
    TreeNode* middle = right->children[0].get();
    // With no node to add, the splitter still takes the first place under its parent and holds the
    // split node as its only child.
    SplitterNode* splitter = middle->Split(Qt::Horizontal, nullptr);
    ASSERT_EQ(right->children.size(), 2U);
    EXPECT_EQ(right->children[0].get(), splitter);
    EXPECT_EQ(splitter->GetChildren(), std::vector<TreeNode*>{middle});
}

TEST(LayoutTreeSplit, ErrorsNameTheFault) {
    struct Row {
        const char* name;
        bool attached;
        const char* message;
    };
    for (const Row& row : {Row{"no parent", false, "Cannot split a node that has no parent"},
                           Row{"parent does not list it", true, "Cannot split tree, child node not found."}}) {
        SCOPED_TRACE(row.name);
        TabNode stranger;
        RootNode parent;
        if (row.attached) {
            // Sets only the upward link: the parent does not list the node among its children,
            // which is the fault the second row expects to be reported.
            stranger.parent = &parent;
        }
        try {
            stranger.Split(Qt::Horizontal, MakeWidget("x"));
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            // The two exception types are unrelated branches of the standard hierarchy, so the
            // order of the handlers does not matter, and the flag checks that each row got its own
            // type.
            EXPECT_TRUE(row.attached);
            EXPECT_STREQ(e.what(), row.message);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(row.attached);
            EXPECT_STREQ(e.what(), row.message);
        }
        // A failed split must leave the parent without children.
        EXPECT_TRUE(parent.children.empty());
    }
}

TEST(LayoutTreeCells, CountsFollowTheOrientation) {
    auto hOverV = std::make_unique<SplitterNode>(1.0, Qt::Horizontal);
    hOverV->AddChild(MakeTab(1.0, {"a"}));
    auto innerV = std::make_unique<SplitterNode>(1.0, Qt::Vertical);
    innerV->AddChild(MakeTab(1.0, {"b"}));
    innerV->AddChild(MakeTab(1.0, {"c"}));
    hOverV->AddChild(std::move(innerV));

    auto vOverH = std::make_unique<SplitterNode>(1.0, Qt::Vertical);
    vOverH->AddChild(MakeTab(1.0, {"a"}));
    auto innerH = std::make_unique<SplitterNode>(1.0, Qt::Horizontal);
    innerH->AddChild(MakeTab(1.0, {"b"}));
    innerH->AddChild(MakeTab(1.0, {"c"}));
    vOverH->AddChild(std::move(innerH));

    SplitterNode emptySplitter(1.0, Qt::Horizontal);
    LayoutTree withTop;
    // SetRoot takes ownership, so the tree gets a clone; the rows below still need the original.
    withTop.SetRoot(vOverH->Clone());

    struct Row {
        const char* name;
        const TreeNode* node;
        Qt::Orientation along;
        int cells;
    };
    const RootNode emptyRoot;
    // The expected counts add up along a splitter's own orientation and take the largest child
    // across it. For the horizontal one over the vertical one: along horizontal 1 + max(1, 1) = 2,
    // along vertical max(1, 1 + 1) = 2. Without children the count is 0, and a tab or a pane
    // counts as 1.
    for (const Row& row : {
             Row{"horizontal over vertical, along horizontal", hOverV.get(), Qt::Horizontal, 2},
             Row{"horizontal over vertical, along vertical", hOverV.get(), Qt::Vertical, 2},
             Row{"vertical over horizontal, along horizontal", vOverH.get(), Qt::Horizontal, 2},
             Row{"vertical over horizontal, along vertical", vOverH.get(), Qt::Vertical, 2},
             Row{"splitter without children", &emptySplitter, Qt::Vertical, 0},
             Row{"root without children", &emptyRoot, Qt::Horizontal, 0},
             Row{"root counts its top node", withTop.root.get(), Qt::Vertical, 2},
             Row{"tab node", hOverV->children[0].get(), Qt::Vertical, 1},
             Row{"widget node", hOverV->children[0]->children[0].get(), Qt::Horizontal, 1},
         }) {
        EXPECT_EQ(row.node->GetCellCount(row.along), row.cells) << row.name;
    }
}

} // namespace LayoutTreeTests

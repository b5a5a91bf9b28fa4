#include "LayoutTree.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DockingArea {

TreeNodeVisitor::~TreeNodeVisitor() = default;
TreeNodeConstVisitor::~TreeNodeConstVisitor() = default;

TreeNode::TreeNode(double nodeWeight) : weight(nodeWeight) {}

TreeNode::~TreeNode() = default;

bool TreeNode::IsWidget() const { return false; }

bool TreeNode::IsTab() const { return false; }

void TreeNode::AddChild(std::unique_ptr<TreeNode> child) {
    if (!child) {
        return;
    }
    child->parent = this;
    children.push_back(std::move(child));
}

std::vector<TreeNode*> TreeNode::GetChildren() const {
    std::vector<TreeNode*> result;
    result.reserve(children.size());
    for (const auto& child : children) {
        result.push_back(child.get());
    }
    return result;
}

std::vector<TreeNode*> TreeNode::GetAllNodes() const {
    std::vector<TreeNode*> result{const_cast<TreeNode*>(this)};
    for (const auto& child : children) {
        auto below = child->GetAllNodes();
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

SplitterNode* TreeNode::Split(Qt::Orientation orientation, std::unique_ptr<TreeNode> newNode) {
    if (!parent) {
        throw std::runtime_error("Cannot split a node that has no parent");
    }
    auto& siblings = parent->children;
    auto place = std::find_if(siblings.begin(), siblings.end(),
                              [this](const std::unique_ptr<TreeNode>& sibling) { return sibling.get() == this; });
    if (place == siblings.end()) {
        throw std::invalid_argument("Cannot split tree, child node not found.");
    }
    auto splitter = std::make_unique<SplitterNode>(weight, orientation);
    SplitterNode* result = splitter.get();
    result->parent = parent;
    std::unique_ptr<TreeNode> self = std::move(*place);
    result->AddChild(std::move(self));
    *place = std::move(splitter);
    result->AddChild(std::move(newNode));
    return result;
}

void TreeNode::CloneChildrenInto(TreeNode& copy) const {
    for (const auto& child : children) {
        copy.AddChild(child->Clone());
    }
}

RootNode::RootNode() : TreeNode(1.0) {}

std::unique_ptr<TreeNode> RootNode::Clone() const {
    auto copy = std::make_unique<RootNode>();
    copy->weight = weight;
    CloneChildrenInto(*copy);
    return copy;
}

void RootNode::Accept(TreeNodeConstVisitor&) const {
    throw std::runtime_error("This node is not visited");
}

void RootNode::Accept(TreeNodeVisitor&) {
    throw std::runtime_error("This node is not visited");
}

int RootNode::GetCellCount(Qt::Orientation orientation) const {
    return children.empty() ? 0 : children.front()->GetCellCount(orientation);
}

SplitterNode::SplitterNode(double nodeWeight, Qt::Orientation splitterOrientation)
    : TreeNode(nodeWeight), orientation(static_cast<int>(splitterOrientation)) {}

std::unique_ptr<TreeNode> SplitterNode::Clone() const {
    auto copy = std::make_unique<SplitterNode>(weight, static_cast<Qt::Orientation>(orientation));
    CloneChildrenInto(*copy);
    return copy;
}

void SplitterNode::Accept(TreeNodeConstVisitor& visitor) const { visitor.Visit(*this); }

void SplitterNode::Accept(TreeNodeVisitor& visitor) { visitor.Visit(*this); }

int SplitterNode::GetCellCount(Qt::Orientation along) const {
    int result = 0;
    for (const auto& child : children) {
        const int count = child->GetCellCount(along);
        result = static_cast<int>(along) == orientation ? result + count : std::max(result, count);
    }
    return result;
}

TabNode::TabNode() : TreeNode(1.0) {}

TabNode::TabNode(double nodeWeight) : TreeNode(nodeWeight) {}

std::unique_ptr<TreeNode> TabNode::Clone() const {
    auto copy = std::make_unique<TabNode>(weight);
    copy->currentIndex = currentIndex;
    CloneChildrenInto(*copy);
    return copy;
}

void TabNode::Accept(TreeNodeConstVisitor& visitor) const { visitor.Visit(*this); }

void TabNode::Accept(TreeNodeVisitor& visitor) { visitor.Visit(*this); }

bool TabNode::IsTab() const { return true; }

int TabNode::GetCellCount(Qt::Orientation) const { return 1; }

WidgetNode::WidgetNode(double nodeWeight, QWidget* nodeWidget, std::string nodeWidgetId)
    : TreeNode(nodeWeight), widget(nodeWidget), widgetId(std::move(nodeWidgetId)) {}

std::unique_ptr<TreeNode> WidgetNode::Clone() const {
    auto copy = std::make_unique<WidgetNode>(weight, nullptr, widgetId);
    copy->displayName = displayName;
    CloneChildrenInto(*copy);
    return copy;
}

void WidgetNode::Accept(TreeNodeConstVisitor& visitor) const { visitor.Visit(*this); }

void WidgetNode::Accept(TreeNodeVisitor& visitor) { visitor.Visit(*this); }

bool WidgetNode::IsWidget() const { return true; }

int WidgetNode::GetCellCount(Qt::Orientation) const { return 1; }

namespace {
std::unique_ptr<RootNode> CloneLayoutRoot(const std::unique_ptr<RootNode>& root) {
    if (!root) {
        return nullptr;
    }
    return std::unique_ptr<RootNode>(static_cast<RootNode*>(root->Clone().release()));
}
} // namespace

LayoutTree::LayoutTree() = default;

LayoutTree::LayoutTree(std::unique_ptr<RootNode> treeRoot) : root(std::move(treeRoot)) {}

LayoutTree::LayoutTree(const LayoutTree& other) : root(CloneLayoutRoot(other.root)) {}

LayoutTree& LayoutTree::operator=(const LayoutTree& other) {
    if (this != &other) {
        root = CloneLayoutRoot(other.root);
    }
    return *this;
}

LayoutTree::LayoutTree(LayoutTree&& other) noexcept = default;

LayoutTree& LayoutTree::operator=(LayoutTree&& other) noexcept = default;

LayoutTree::~LayoutTree() = default;

void LayoutTree::SetRoot(std::unique_ptr<TreeNode> node) {
    if (!root) {
        root = std::make_unique<RootNode>();
    }
    root->children.clear();
    root->AddChild(std::move(node));
}

} // namespace Qyr::Oskel::DockingArea

#pragma once
// A docking-area arrangement as a tree of nodes, independent of the widgets that show it: a
// RootNode on top, SplitterNodes for splitters, TabNodes for tabbed areas and WidgetNodes for the
// tool windows. The tree has no stored form; it lives in memory only. Widget pointers are borrowed:
// a copied or cloned tree carries none until the caller binds widgets again by identifier.
#include "LayoutTreeExport.h"

#include <QtCore/qnamespace.h>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace Qyr::Oskel::DockingArea {

class RootNode;
class SplitterNode;
class TabNode;
class WidgetNode;

class DOCKINGLAYOUT_EXPORT TreeNodeVisitor {
public:
    virtual void Visit(WidgetNode& node) = 0;
    virtual void Visit(TabNode& node) = 0;
    virtual void Visit(SplitterNode& node) = 0;
    virtual ~TreeNodeVisitor();
};

class DOCKINGLAYOUT_EXPORT TreeNodeConstVisitor {
public:
    virtual void Visit(const WidgetNode& node) = 0;
    virtual void Visit(const TabNode& node) = 0;
    virtual void Visit(const SplitterNode& node) = 0;
    virtual ~TreeNodeConstVisitor();
};

// Base of every node. Accept does not descend: a visitor that wants the children accepts them
// itself.
class DOCKINGLAYOUT_EXPORT TreeNode {
public:
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // Deep copy of the subtree; the copy has no parent.
    virtual std::unique_ptr<TreeNode> Clone() const = 0;
    virtual ~TreeNode();
    virtual void Accept(TreeNodeConstVisitor& visitor) const = 0;
    virtual void Accept(TreeNodeVisitor& visitor) = 0;
    virtual bool IsWidget() const;
    virtual bool IsTab() const;
    // Number of leaf cells the subtree lines up along the orientation.
    virtual int GetCellCount(Qt::Orientation orientation) const = 0;

    // A null child is ignored; otherwise it is appended and this node becomes its parent.
    void AddChild(std::unique_ptr<TreeNode> child);
    std::vector<TreeNode*> GetChildren() const;
    // This node, then every descendant in pre-order.
    std::vector<TreeNode*> GetAllNodes() const;
    // Puts a new splitter of the given orientation in this node's place, with this node first and
    // the new node (when not null) second. Throws std::runtime_error without a parent and
    // std::invalid_argument when the parent does not list this node.
    SplitterNode* Split(Qt::Orientation orientation, std::unique_ptr<TreeNode> newNode);

    double weight = 1.0;
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;

protected:
    explicit TreeNode(double nodeWeight = 1.0);
    // Clones every child of this node into the copy, in order.
    void CloneChildrenInto(TreeNode& copy) const;
};

class DOCKINGLAYOUT_EXPORT RootNode : public TreeNode {
public:
    RootNode();
    std::unique_ptr<TreeNode> Clone() const override;
    // A root is never visited: throws std::runtime_error.
    void Accept(TreeNodeConstVisitor& visitor) const override;
    void Accept(TreeNodeVisitor& visitor) override;
    int GetCellCount(Qt::Orientation orientation) const override;
};

class DOCKINGLAYOUT_EXPORT SplitterNode : public TreeNode {
public:
    SplitterNode(double nodeWeight, Qt::Orientation splitterOrientation);
    std::unique_ptr<TreeNode> Clone() const override;
    void Accept(TreeNodeConstVisitor& visitor) const override;
    void Accept(TreeNodeVisitor& visitor) override;
    int GetCellCount(Qt::Orientation orientation) const override;

    // Qt::Orientation as int: 1 horizontal, 2 vertical.
    int orientation;
};

class DOCKINGLAYOUT_EXPORT TabNode : public TreeNode {
public:
    TabNode();
    explicit TabNode(double nodeWeight);
    std::unique_ptr<TreeNode> Clone() const override;
    void Accept(TreeNodeConstVisitor& visitor) const override;
    void Accept(TreeNodeVisitor& visitor) override;
    bool IsTab() const override;
    int GetCellCount(Qt::Orientation orientation) const override;

    // -1 while no tab is chosen.
    int currentIndex = -1;
};

class DOCKINGLAYOUT_EXPORT WidgetNode : public TreeNode {
public:
    WidgetNode(double nodeWeight, QWidget* nodeWidget, std::string nodeWidgetId);
    // The copy keeps identifier and display name; its widget is null.
    std::unique_ptr<TreeNode> Clone() const override;
    void Accept(TreeNodeConstVisitor& visitor) const override;
    void Accept(TreeNodeVisitor& visitor) override;
    bool IsWidget() const override;
    int GetCellCount(Qt::Orientation orientation) const override;

    QWidget* widget;         // not owned
    std::string widgetId;    // UTF-8
    std::wstring displayName;
};

// Owns one tree. Copying clones the whole tree; moving hands it over. The top node is the root's
// first child.
class DOCKINGLAYOUT_EXPORT LayoutTree {
public:
    LayoutTree();
    explicit LayoutTree(std::unique_ptr<RootNode> treeRoot);
    LayoutTree(const LayoutTree& other);
    LayoutTree& operator=(const LayoutTree& other);
    LayoutTree(LayoutTree&& other) noexcept;
    LayoutTree& operator=(LayoutTree&& other) noexcept;
    ~LayoutTree();

    // Makes the root if there is none, destroys its children and appends the node (if not null)
    // as its only child.
    void SetRoot(std::unique_ptr<TreeNode> node);

    std::unique_ptr<RootNode> root;
};

} // namespace Qyr::Oskel::DockingArea

// Reading the manager's arrangement as a layout tree, and applying a tree.
#include "ToolWindowManager.h"

#include "LayoutReader.h"
#include "ToolWindowManagerArea.h"
#include "ToolWindowManagerWrapper.h"

#include <QLayout>
#include <QSplitter>
#include <QVariant>

#include <stdexcept>

namespace Qyr::Oskel::DockingArea {

namespace {

// The node for widget W, weighted against the reference splitter (null at the top).
std::unique_ptr<TreeNode> LayoutNodeOf(QWidget* widget, QSplitter* reference) {
    if (!widget) {
        return nullptr;
    }
    double weight = 1.0;
    if (reference) {
        weight = reference->orientation() == Qt::Horizontal
                     ? static_cast<double>(widget->width()) / static_cast<double>(reference->width())
                     : static_cast<double>(widget->height()) / static_cast<double>(reference->height());
    }
    if (auto* wrapper = qobject_cast<ToolWindowManagerWrapper*>(widget)) {
        QLayout* layout = wrapper->layout();
        if (layout && layout->count() == 1) {
            return LayoutNodeOf(layout->itemAt(0)->widget(), nullptr);
        }
        return nullptr;
    }
    if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        if (splitter->count() > 1) {
            auto node = std::make_unique<SplitterNode>(weight, splitter->orientation());
            for (int i = 0; i < splitter->count(); ++i) {
                node->AddChild(LayoutNodeOf(splitter->widget(i), splitter));
            }
            return node;
        }
        return LayoutNodeOf(splitter->count() == 1 ? splitter->widget(0) : nullptr, reference);
    }
    if (auto* area = qobject_cast<ToolWindowManagerArea*>(widget)) {
        const QList<QWidget*> toolWindows = area->toolWindows();
        if (toolWindows.isEmpty()) {
            return nullptr;
        }
        auto node = std::make_unique<TabNode>(weight);
        node->currentIndex = area->currentIndex();
        for (QWidget* toolWindow : toolWindows) {
            auto leaf = std::make_unique<WidgetNode>(1.0, toolWindow,
                                                     toolWindow->property("WidgetId").toString().toStdString());
            leaf->displayName = toolWindow->property("Display").toString().toStdWString();
            node->AddChild(std::move(leaf));
        }
        return node;
    }
    return nullptr;
}

} // namespace

LayoutTree ToolWindowManager::GetLayout() {
    LayoutTree tree;
    if (m_wrappers.size() > 1) {
        throw std::runtime_error("Floating dock control windows are not supported");
    }
    if (m_wrappers.size() == 1) {
        tree.SetRoot(LayoutNodeOf(m_wrappers.first(), nullptr));
    }
    return tree;
}

void ToolWindowManager::SetLayout(LayoutTree& layout) {
    QWidget* previouslyActive = m_activeToolWindow;
    removeToolWindows(QList<QWidget*>(m_toolWindows));
    if (!layout.root || layout.root->children.empty() || !layout.root->children.front()) {
        return;
    }
    LayoutReader reader(this);
    layout.root->children.front()->Accept(static_cast<TreeNodeConstVisitor&>(reader));
    m_toolWindows = reader.PlacedToolWindows();
    simplifyLayout();
    if (!m_toolWindows.isEmpty()) {
        QWidget* focus = m_toolWindows.contains(previouslyActive) ? previouslyActive : m_toolWindows.first();
        if (ToolWindowManagerArea* area = EnclosingArea(focus)) {
            setActiveArea(area);
        }
        focus->setFocus(Qt::OtherFocusReason);
    }
    emit LayoutChanged();
    m_layoutChangedByUser = false;
}

} // namespace Qyr::Oskel::DockingArea

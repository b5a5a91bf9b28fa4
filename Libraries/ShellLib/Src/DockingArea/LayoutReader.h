#pragma once
// Builds a manager's areas and splitters from a layout tree; made by ToolWindowManager::SetLayout
// for one call. The visit normalises splitter weights in the tree it reads.
#include "LayoutTree.h"
#include "ShellLibExport.h"

#include <QList>

#include <deque>

class QSplitter;
class QWidget;

namespace Qyr::Oskel::DockingArea {

class ToolWindowManager;
class ToolWindowManagerArea;

class SHELLLIB_EXPORT LayoutReader : public TreeNodeConstVisitor {
public:
    explicit LayoutReader(ToolWindowManager* manager);
    ~LayoutReader() override;

    void Visit(const WidgetNode& node) override;
    void Visit(const TabNode& node) override;
    void Visit(const SplitterNode& node) override;

    // The tool windows placed so far, in visiting order.
    const QList<QWidget*>& PlacedToolWindows() const { return m_toolWindows; }

    // The warning written for a widget node that carries no widget (such a node is skipped).
    static const char* const SkippedWidgetNodeWarning;

private:
    void Place(QWidget* widget);
    void ApplyAreaPolicy(ToolWindowManagerArea* area, double weight);

    ToolWindowManagerArea* m_currentArea = nullptr;
    std::deque<QSplitter*> m_splitters; // the back is the most recently entered splitter
    ToolWindowManager* m_manager;
    QList<QWidget*> m_toolWindows;
};

// Sets a widget's stretch factor along an orientation to weight x 100, truncated toward zero and
// kept within 0..255 (what QSizePolicy holds); a weight that is not finite gives 0.
SHELLLIB_EXPORT void ApplyStretchFactor(QWidget* widget, Qt::Orientation orientation, double weight);

} // namespace Qyr::Oskel::DockingArea

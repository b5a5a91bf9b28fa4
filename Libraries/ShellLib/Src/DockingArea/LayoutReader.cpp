#include "LayoutReader.h"

#include "ToolWindowManager.h"
#include "ToolWindowManagerArea.h"
#include "ToolWindowManagerWrapper.h"

#include <QLayout>
#include <QSplitter>

#include <algorithm>
#include <cmath>

namespace Qyr::Oskel::DockingArea {

const char* const LayoutReader::SkippedWidgetNodeWarning = "LayoutReader: skipping a widget node without a widget, id";

void ApplyStretchFactor(QWidget* widget, Qt::Orientation orientation, double weight) {
    const double scaled = weight * 100.0;
    const int stretch = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, 0.0, 255.0)) : 0;
    QSizePolicy policy = widget->sizePolicy();
    if (orientation == Qt::Horizontal) {
        policy.setHorizontalStretch(stretch);
    } else {
        policy.setVerticalStretch(stretch);
    }
    widget->setSizePolicy(policy);
}

LayoutReader::LayoutReader(ToolWindowManager* manager) : m_manager(manager) {}

LayoutReader::~LayoutReader() = default;

void LayoutReader::Place(QWidget* widget) {
    if (!m_splitters.empty()) {
        m_splitters.back()->addWidget(widget);
    } else {
        m_manager->mainWrapper()->layout()->addWidget(widget);
    }
}

void LayoutReader::ApplyAreaPolicy(ToolWindowManagerArea* area, double weight) {
    if (!m_splitters.empty()) {
        QSplitter* top = m_splitters.back();
        area->setSizePolicy(top->sizePolicy());
        ApplyStretchFactor(area, top->orientation(), weight);
    } else {
        QSizePolicy policy = area->sizePolicy();
        policy.setHorizontalStretch(100);
        policy.setVerticalStretch(100);
        area->setSizePolicy(policy);
    }
}

void LayoutReader::Visit(const SplitterNode& node) {
    QSplitter* splitter = m_manager->createSplitter();
    splitter->setOrientation(static_cast<Qt::Orientation>(node.orientation));
    if (!m_splitters.empty()) {
        QSplitter* outer = m_splitters.back();
        splitter->setSizePolicy(outer->sizePolicy());
        const int cells = node.GetCellCount(outer->orientation());
        ApplyStretchFactor(splitter, outer->orientation(), cells >= 1 ? node.weight / cells : node.weight);
    } else {
        ApplyStretchFactor(splitter, splitter->orientation(), 1.0);
    }
    Place(splitter);
    m_splitters.push_back(splitter);

    // The visit normalises the children's weights in the tree. Weights that cannot be divided
    // (a sum of zero or less, or a weight that is not finite) become equal shares.
    double sum = 0.0;
    bool divisible = true;
    for (const auto& child : node.children) {
        sum += child->weight;
        divisible = divisible && std::isfinite(child->weight);
    }
    divisible = divisible && std::isfinite(sum) && sum > 0.0;
    const double share = node.children.empty() ? 0.0 : 1.0 / static_cast<double>(node.children.size());
    for (const auto& child : node.children) {
        child->weight = divisible ? child->weight / sum : share;
        child->Accept(*this);
    }
    m_splitters.pop_back();
}

void LayoutReader::Visit(const TabNode& node) {
    ToolWindowManagerArea* area = m_manager->createArea();
    Place(area);
    m_currentArea = area;
    ApplyAreaPolicy(area, node.weight);
    for (const auto& child : node.children) {
        child->weight = node.weight;
        child->Accept(*this);
    }
    area->setCurrentIndex(node.currentIndex);
    m_currentArea = nullptr;
}

void LayoutReader::Visit(const WidgetNode& node) {
    if (!node.widget) {
        qWarning("%s \"%s\"", SkippedWidgetNodeWarning, node.widgetId.c_str());
        return;
    }
    ToolWindowManagerArea* area = m_currentArea;
    if (!area) {
        area = m_manager->createArea();
        Place(area);
        ApplyAreaPolicy(area, node.weight);
    }
    area->addToolWindow(node.widget);
    m_toolWindows.append(node.widget);
}

} // namespace Qyr::Oskel::DockingArea

#pragma once
// Shared pieces of the shell-window tests: the one application object, readable trees and a
// simulated-clock guard.
#include <DockingArea/LayoutTree.h>

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace WindowsTest {

// The application object of the whole test program, made on first use (offscreen). Its settings
// live in a folder of this process: the suites of this program run as processes side by side and
// store window geometry under the same keys.
inline QApplication& Application() {
    static int argc = 1;
    static char name[] = "hullmod_windows_tests";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir settingsFolder;
    static const bool redirected = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        return true;
    }();
    static QApplication* app = new QApplication(argc, argv);
    (void)redirected;
    return *app;
}

inline std::string Weight(double weight) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", weight);
    return text;
}

// H(w)[...] horizontal splitter, V(w)[...] vertical, T(w){...} tab group, id(w) widget node.
inline std::string Describe(const Qyr::Oskel::DockingArea::TreeNode* node) {
    namespace Dock = Qyr::Oskel::DockingArea;
    if (!node) {
        return "none";
    }
    std::string children;
    for (const Dock::TreeNode* child : node->GetChildren()) {
        children += (children.empty() ? "" : ",") + Describe(child);
    }
    if (const auto* widget = dynamic_cast<const Dock::WidgetNode*>(node)) {
        return widget->widgetId + "(" + Weight(node->weight) + ")";
    }
    if (node->IsTab()) {
        return "T(" + Weight(node->weight) + "){" + children + "}";
    }
    if (const auto* splitter = dynamic_cast<const Dock::SplitterNode*>(node)) {
        return std::string(splitter->orientation == Qt::Horizontal ? "H" : "V") + "(" + Weight(node->weight) + ")[" +
               children + "]";
    }
    return "R[" + children + "]";
}

inline std::string Describe(const Qyr::Oskel::DockingArea::LayoutTree& tree) {
    if (!tree.root || tree.root->children.empty()) {
        return "none";
    }
    return Describe(tree.root->children.front().get());
}

} // namespace WindowsTest

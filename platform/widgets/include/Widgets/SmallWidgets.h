#pragma once
// Small widgets of the display library: the tab widget of pop-ups and panels, the tool and push
// buttons and the check box the toolbars and panels use, and the placement of pop-ups.

#include "Widgets/WidgetsExport.h"

#include <QCheckBox>
#include <QPoint>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace Qyr::Oskel::Widgets {

// A tab widget whose tab bar is reachable (pop-ups drag themselves by it).
class WIDGETS_EXPORT TabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;
    QTabBar* tabBar() const;
};

class WIDGETS_EXPORT ToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit ToolButton(QWidget* parent = nullptr);
    ~ToolButton() override;
};

class WIDGETS_EXPORT PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);
    ~PushButton() override;
};

class WIDGETS_EXPORT CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);
    ~CheckBox() override;
};

// Moves the widget so that its top-left corner lies at `point`, given in the widget's own
// coordinates (so a point of minus half its size centres it there), keeps it inside the available
// area of the screen under that point, and shows it.
WIDGETS_EXPORT void MoveAndShowWidgetNextTo(const QPoint& point, QWidget* widget);

} // namespace Qyr::Oskel::Widgets

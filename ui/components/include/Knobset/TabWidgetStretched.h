#pragma once
// A tab widget whose tabs fill the width of the tab bar (its height for tabs on the left or right).

#include "Knobset/KnobsetExport.h"

#include <QTabBar>
#include <QTabWidget>

namespace Ynk::Components {

class KNOBSET_EXPORT TabBarStretched : public QTabBar
{
    Q_OBJECT
public:
    explicit TabBarStretched(QWidget* parent = nullptr);
};

class KNOBSET_EXPORT TabWidgetStretched : public QTabWidget
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>TabWidgetStretched</b> is a <b>QTabWidget</b> whose tabs fill the width of the tab bar, "
                "or its height for tabs on the left or right.</p>")
public:
    explicit TabWidgetStretched(QWidget* parent = nullptr);
};

} // namespace Ynk::Components

// The switch check box, the highlighted slider and the stretched tabs: each only sets the dynamic
// property that the base style draws it by.
#include "Knobset/SliderHighlighted.h"
#include "Knobset/SwitchCheckBox.h"
#include "Knobset/TabWidgetStretched.h"

#include <QVariant>

namespace Ynk::Components {

SwitchCheckBox::SwitchCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setProperty("switch", true);
}

SwitchCheckBox::SwitchCheckBox(QWidget* parent) : QCheckBox(parent)
{
    setProperty("switch", true);
}

void SwitchCheckBox::commonInit()
{
    setProperty("switch", true);
}

void SwitchCheckBox::setTextAlignment(int alignment)
{
    if (alignment == m_textAlignment)
        return;
    m_textAlignment = alignment;
    update();
    emit textAlignmentChanged(static_cast<Qt::AlignmentFlag>(alignment));
}

SliderHighlighted::SliderHighlighted(QWidget* parent) : QSlider(parent)
{
    setProperty("slider_highlighted", true);
}

SliderHighlighted::SliderHighlighted(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    setProperty("slider_highlighted", true);
}

TabBarStretched::TabBarStretched(QWidget* parent) : QTabBar(parent)
{
    setProperty("stretched", true);
}

TabWidgetStretched::TabWidgetStretched(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new TabBarStretched(this));
    setProperty("stretched", true);
}

} // namespace Ynk::Components

#pragma once
// Reading the brushes that the base style's polish writes into the painting widgets.

#include <QBrush>
#include <QVariant>
#include <QWidget>

namespace Ynk::Components::Detail {

// The widget's dynamic property as a brush: a variant of another type is converted, one that
// cannot be gives the empty brush.
inline QBrush brushProperty(const QWidget* widget, const char* name)
{
    const QVariant value = widget->property(name);
    return value.canConvert<QBrush>() ? value.value<QBrush>() : QBrush();
}

} // namespace Ynk::Components::Detail

#pragma once
// A slider whose groove looks highlighted up to its handle ("slider_highlighted" = true).

#include "Knobset/KnobsetExport.h"

#include <QSlider>

namespace Ynk::Components {

class KNOBSET_EXPORT SliderHighlighted : public QSlider
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>SliderHighlighted</b> is a <b>QSlider</b> whose groove looks highlighted up to its "
                "handle.</p>")
public:
    explicit SliderHighlighted(QWidget* parent = nullptr);
    explicit SliderHighlighted(Qt::Orientation orientation, QWidget* parent = nullptr);
};

} // namespace Ynk::Components

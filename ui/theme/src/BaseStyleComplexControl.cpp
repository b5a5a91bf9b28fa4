// Complex controls of the base style; they pass to the base for now.
#include "Paletra/BaseStyle.h"

namespace Ynk {

void BaseStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace Ynk

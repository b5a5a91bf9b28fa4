// Primitive elements of the base style; they pass to the base for now.
#include "Paletra/BaseStyle.h"

namespace Ynk {

void BaseStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace Ynk

// Control elements of the base style; they pass to the base for now.
#include "Paletra/BaseStyle.h"

namespace Ynk {

void BaseStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace Ynk

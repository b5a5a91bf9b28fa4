#include "Widgets/ColorPalette.h"

namespace Qyr::Oskel::Widgets {

const std::vector<QColor>& ColorPalette::DefaultMapColorPalette()
{
    // Ordered so that neighbours differ strongly in hue: the first colours handed out are the
    // easiest to tell apart in a colour mix.
    static const std::vector<QColor> palette{
        QColor(255, 0, 0),     QColor(0, 255, 0),     QColor(0, 0, 255),     QColor(255, 255, 0),
        QColor(255, 0, 255),   QColor(0, 255, 255),   QColor(255, 128, 0),   QColor(128, 0, 255),
        QColor(0, 255, 128),   QColor(255, 0, 128),   QColor(128, 255, 0),   QColor(0, 128, 255),
        QColor(255, 128, 128), QColor(128, 255, 128), QColor(128, 128, 255), QColor(192, 192, 192),
    };
    return palette;
}

} // namespace Qyr::Oskel::Widgets

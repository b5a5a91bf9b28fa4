#pragma once
// The colour palettes of the display library. The element-map palette gives the colours handed
// out to element maps in turn: a fixed list of distinct, saturated colours.

#include "Widgets/WidgetsExport.h"

#include <QColor>

#include <vector>

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT ColorPalette
{
public:
    // Sixteen distinct opaque colours, the same list on every call.
    static const std::vector<QColor>& DefaultMapColorPalette();
};

} // namespace Qyr::Oskel::Widgets

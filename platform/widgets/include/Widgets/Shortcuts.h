#pragma once
// The keys and mouse buttons the displays and tools share.

#include "Widgets/WidgetsExport.h"

#include <QKeySequence>
#include <QList>

namespace Qyr::Oskel::Widgets::Shortcuts {

// The platform's copy keys (Ctrl+C, Ctrl+Insert, ...).
WIDGETS_EXPORT QList<QKeySequence> Copy();
// The mouse buttons that pan a display's view, and end a drag of a pop-up (left and middle).
WIDGETS_EXPORT Qt::MouseButtons NavigationPanning();
// The Fourier transform of the active image (Ctrl+Shift+F).
WIDGETS_EXPORT QKeySequence FFT();

} // namespace Qyr::Oskel::Widgets::Shortcuts

#pragma once
// Where the displays tell what lies under the mouse cursor. The display library does not broadcast
// messages itself: the application installs one reporter, and the image and plot displays call it
// when the mouse moves over them and when it leaves them. Without a reporter nothing is reported.
// The displays call it on the GUI thread, from their mouse events.

#include "Widgets/WidgetsExport.h"

#include "Messages/UiMessages.h"

#include <functional>

namespace Qyr::Oskel::Widgets {

struct WIDGETS_EXPORT CursorReporter {
    std::function<void(const UiMessages::ImageMouseCursorInfoMessage&)> image;
    std::function<void(const UiMessages::PlotMouseCursorInfoMessage&)> plot;
    std::function<void(const UiMessages::MouseCursorExitMessage&)> exit;
};

// Installs the reporter (an empty function reports nothing of its kind) and returns the one it
// replaces; installing an empty `CursorReporter{}` removes it.
WIDGETS_EXPORT CursorReporter SetCursorReporter(CursorReporter reporter);

// Report through the installed reporter; nothing happens when none is installed.
namespace CursorReports {
WIDGETS_EXPORT void Image(const UiMessages::ImageMouseCursorInfoMessage& message);
WIDGETS_EXPORT void Plot(const UiMessages::PlotMouseCursorInfoMessage& message);
WIDGETS_EXPORT void Exit();
} // namespace CursorReports

} // namespace Qyr::Oskel::Widgets

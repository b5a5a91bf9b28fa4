#pragma once
// One display widget handed to a window's central pane manager. The record owns its widget while
// the manager holds it; the copies the manager hands back never own one.

#include <cstdint>
#include <string>

class QWidget;

namespace Qyr::Oskel::ShellLib {

struct WidgetInfo {
    std::string id;              // display id (UTF-8): the key of layout binding and ShowWidget; property "WidgetId"
    std::wstring name;           // display name: the key of remembered layouts; property "Display"
    std::int32_t priority = 0;   // highest first in generated layouts; negative marks a secondary display
    std::uint32_t reserved = 0;  // carried along, never read by the shell
    bool notClosable = false;    // the widget's tab offers no close ("Closable" is its negation)
    bool visible = true;         // generated layouts leave hidden widgets out
    bool isNew = false;          // set when taken over, cleared after the next generated layout
    QWidget* widget = nullptr;
};

} // namespace Qyr::Oskel::ShellLib

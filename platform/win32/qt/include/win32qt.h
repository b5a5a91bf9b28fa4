#pragma once
// The Win32 stand-in's Qt layer. Loading it gives every thread that owns a window a message
// poster on its Qt event loop, and the application's thread the power broadcasts of the login
// manager. A widget's native window becomes reachable by WM_COPYDATA from other processes of the
// same user through OpenCopyDataEndpoint.

#include <cstdint>

class QWidget;

namespace Win32Qt {

// Opens the copy-data endpoint of the widget's native window (its winId), on the widget's
// thread, and closes the one it had before. A message that arrives goes synchronously to the
// widget's nativeEvent ("windows_generic_MSG", an MSG) and its answer back to the sender. An
// endpoint held by a live process is never taken over: false then, as when the runtime folder
// cannot be had. The endpoint goes with the widget.
bool OpenCopyDataEndpoint(QWidget* widget);
// Closes the widget's endpoint (its native window went); nothing when it has none.
void CloseCopyDataEndpoint(QWidget* widget);

// Whether the process at the other end of a connected Unix socket runs as this process's user
// (SO_PEERCRED); false when that cannot be told.
bool IsPeerOfSameUser(int socketDescriptor);

// Whether the login manager's sleep signal is watched (a system bus with logind was found).
bool IsWatchingSleep();

} // namespace Win32Qt

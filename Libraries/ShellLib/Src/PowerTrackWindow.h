#pragma once
// The hidden window that receives the computer's power broadcasts: before a suspend it lets Qt
// process the pending events once; after a resume it pauses the GUI thread for 5 ms.

#include "ShellLibExport.h"

#include <windef.h>

namespace Qyr::Oskel::ShellLib {

// Registers the class "PowerTrackWindow" (a repeated registration is harmless), creates the
// hidden window "PowerTracking" on the calling thread and stores its handle in window.
SHELLLIB_EXPORT void CreatePowerTrackWindow(HWND& window);
// Destroys the window; the class stays registered.
SHELLLIB_EXPORT BOOL DestroyPowerTrackWindow(HWND& window);

} // namespace Qyr::Oskel::ShellLib

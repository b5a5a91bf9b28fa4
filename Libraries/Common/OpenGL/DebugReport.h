#pragma once
// Internal to the OpenGL layer: the error that the debug-message handler received. The handler
// runs inside the driver's C frames, where no exception may pass; it keeps the error here, and the
// next CheckError throws it on the caller's side.

#include <string>

namespace Qyr::Oskel::GL::Detail {

void KeepDebugError(const std::string& message);
// Throws GL::Error(0, message) for a kept error and forgets it; does nothing when none is kept.
void ThrowPendingDebugError();

} // namespace Qyr::Oskel::GL::Detail

#pragma once
// The event sink of the processing nodes and operations, compiled into this library (see
// shared/com-events). A Node owner's OnEventSinkError puts delivery failures on its error signal.

#include "ComEvents/DecoupledConnectionPointEventSink.h"

namespace Qyr::Oskel::Threading {

using Qyr::ComEvents::DecoupledConnectionPointEventSink;

} // namespace Qyr::Oskel::Threading

#pragma once
// DisplaySourceConnections<Source>: the outputs a display with several inputs (plot and spectrum
// displays) is fed from. The display is a sink of each output, receives its progress, and an
// output that is destroyed leaves the set (the display's removed handler then lets go of what it
// keeps for it). When the last output leaves, the display's progress is cleared.

#include "Displays/Display.h"
#include "Operations/SourceSet.h"

namespace Qyr::Oskel::DataModel {

template <class Source>
using DisplaySourceConnections = SourceSet<Source, Display>;

} // namespace Qyr::Oskel::DataModel

#pragma once
// Progress reported by the displays of a running acquisition, as named values ("FrameCount",
// "AcquiringProgress", ...), and the note that the optics changed.

#include <QString>

#include <utility>
#include <vector>

namespace Qyr::Oskel::Displays {

struct ProgressMessage {
    std::vector<std::pair<QString, double>> values;
};

} // namespace Qyr::Oskel::Displays

namespace Qyr::Oskel::Controls {

// The optics changed; the shell reads no content.
struct OpticsMessage {
    int reserved = 0;
};

} // namespace Qyr::Oskel::Controls

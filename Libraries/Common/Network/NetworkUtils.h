#pragma once
// Whether the computer is attached to the maker's internal network: probed once per process by
// TCP connections to the internal servers and name look-ups of the internal domains (both
// deployment settings of the build), answered from the cache afterwards.

#include "CommonExport.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::Oskel::Common::NetworkUtils {

enum IsCompanyNetwork : int {
    No = 0,   // no probe succeeded
    Yes = 1,  // at least one probe succeeded
};

// Runs the probe once per process and returns the cached answer. The first call waits at most
// about one and a half seconds: a look-up still running then is left to finish in the background
// and turns the cached answer to Yes if it succeeds.
COMMON_EXPORT IsCompanyNetwork IsOnCompanyNetwork();

namespace Internal {

struct ProbeTargets {
    std::vector<std::string> hosts;     // probed by TCP connection, each on `port`
    std::uint16_t port = 80;
    std::vector<std::string> domains;   // resolved in order until one yields an address
};

// One probe run over the targets: TCP probes (1 s each) and the name probe side by side. Waits
// at most `bound`; `lateYes` is called when a probe still running then succeeds later.
COMMON_EXPORT IsCompanyNetwork RunProbes(const ProbeTargets& targets, std::chrono::milliseconds bound,
                                         void (*lateYes)() = nullptr);

// The targets of this deployment.
COMMON_EXPORT ProbeTargets DeploymentTargets();

} // namespace Internal

} // namespace Qyr::Oskel::Common::NetworkUtils

#pragma once
// Broadcast when the user changes the usage-log consent: true when the user agreed.

namespace Qyr::Oskel::UiMessages {

struct LoggingOptions {
    bool enabled = false;
};

} // namespace Qyr::Oskel::UiMessages

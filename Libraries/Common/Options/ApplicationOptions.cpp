/*
 * Holds the one process-wide options object, which the getter exposes by const reference and the
 * setter overwrites.
 */
#include "Options/ApplicationOptions.h"

namespace Qyr::Oskel::Common {

ApplicationOptions::ApplicationOptions() = default;
ApplicationOptions::ApplicationOptions(const ApplicationOptions&) = default;
ApplicationOptions::ApplicationOptions(ApplicationOptions&&) noexcept = default;
ApplicationOptions& ApplicationOptions::operator=(const ApplicationOptions&) = default;
ApplicationOptions& ApplicationOptions::operator=(ApplicationOptions&&) noexcept = default;
ApplicationOptions::~ApplicationOptions() = default;

namespace {
ApplicationOptions& Instance()
{
    // Built on first use, so readers that come before any store see the defaults.
    static ApplicationOptions options;
    return options;
}
} // namespace

const ApplicationOptions& ApplicationOptions::GetApplicationOptions()
{
    return Instance();
}

void ApplicationOptions::SetApplicationOptions(ApplicationOptions options)
{
    // Assigns into the same object, so references handed out earlier show the new values.
    Instance() = options;
}

} // namespace Qyr::Oskel::Common

/*
 * Turns a nonzero Intel IPP status into an exception carrying the number and its text.
 */
#include "IppStatus.h"

#include "ippcore.h"

#include <fmt/format.h>

#include <stdexcept>

namespace Qyr::Imaging {

void CheckIppStatus(int status)
{
    if (status == 0)
        return;
    throw std::runtime_error(fmt::format("Ipp error {} ({})", status, ippGetStatusString(status)));
}

} // namespace Qyr::Imaging

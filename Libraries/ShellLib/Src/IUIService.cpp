/*
 * Gives the UI service interface its destructor; the windows implement everything else.
 */
#include "IUIService.h"

namespace Qyr::Oskel::ShellLib {

IUIService::~IUIService() = default;

} // namespace Qyr::Oskel::ShellLib

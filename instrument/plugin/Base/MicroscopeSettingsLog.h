#pragma once
// The snapshot's log text and the parameter log of one snapshot argument.

#include "Kelvo/MicroscopeSettings.h"

#include <string>

namespace Qyr::Tem::Kelvo {

// The snapshot's text form, made through a string stream.
std::string ToLogString(const MicroscopeSettings& settings);
// LogFuncParams with the function text, the parameter names and the one snapshot's text.
void LogFuncParams(const char* function, const char* names, const MicroscopeSettings& settings);

} // namespace Qyr::Tem::Kelvo

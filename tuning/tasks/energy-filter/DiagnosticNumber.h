#pragma once
// The numbers of the zero-loss-peak tasks' diagnostics tables.

#include <string>

namespace Qyr::Prismo::Tasks::EnergyFilter {

// 15 significant digits in the default notation (C locale), an exponent written without its sign
// padding: 0.5 -> "0.5", 1.5e-07 -> "1.5e-7", 2.5e+20 -> "2.5e20".
std::string FormatDiagnosticNumber(double value);

} // namespace Qyr::Prismo::Tasks::EnergyFilter

// The numbers of the zero-loss-peak diagnostics tables.
#include "energy-filter/DiagnosticNumber.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace DiagnosticNumberDetail {
std::string DefaultNotation(double value)
{
    std::ostringstream stream;
    // The global locale could bring a decimal comma or digit grouping; the classic one does not.
    stream.imbue(std::locale::classic());
    stream.precision(15);
    stream << value;
    return stream.str();
}
} // namespace DiagnosticNumberDetail

std::string FormatDiagnosticNumber(double value)
{
    std::string text = DiagnosticNumberDetail::DefaultNotation(value);
    // Zero, inf and nan print without an e and return here, so log10 below gets a finite, non-zero
    // value.
    if (text.find('e') == std::string::npos || !std::isfinite(value))
        return text;
    // For 2.5e-05 log10 is about -4.6 and floor gives -5; the value times 10^5 is 2.5, so the text
    // is 2.5e-5.
    const int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
    return DiagnosticNumberDetail::DefaultNotation(value * std::pow(10.0, -exponent)) + "e" + std::to_string(exponent);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter

/*
 * Checks energy calibrations, maps energy windows to channel ranges, reads spectra of several
 * encodings as doubles and formats energies and lists as text. The functions hold no state. The
 * window mapping divides by the dispersion without testing it, so the axis check has to run first.
 */
#include "SpectrumAxis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace Qyr::Imaging::Brix::detail {

void CheckAxis(const spectrum_info& info, long long channels, const char* who)
{
    // The negated comparison catches NaN along with zero and negative values; infinity passes it
    // and needs the second test.
    if (!(info.dispersion > 0) || !std::isfinite(info.dispersion))
        throw std::invalid_argument(std::string(who) + ": the energy dispersion must be a positive number.");
    if (!std::isfinite(info.offset))
        throw std::invalid_argument(std::string(who) + ": the energy offset must be a number.");
    if (channels <= 0)
        throw std::invalid_argument(std::string(who) + ": the spectrum has no channels.");
}

std::pair<long long, long long> WindowChannels(const spectrum_info& info, long long channels, const EnergyWindow& w,
                                               const char* who)
{
    if (!(w.end > w.begin))
        throw std::invalid_argument(std::string(who) + ": an energy window must end above its begin.");
    // Solves the channel centre formula for the channel number. With offset 0 and dispersion 10
    // the window 100 - 200 gives ceil(9.5) = 10 and floor(19.5) + 1 = 20, so channels 10 to 19
    // with centres 105 to 195. A centre exactly on either limit counts as inside.
    const double first = std::ceil((w.begin - info.offset) / info.dispersion - 0.5);
    const double end = std::floor((w.end - info.offset) / info.dispersion - 0.5) + 1;
    // Clipped while still double, because casting a value beyond the range of long long is
    // undefined.
    const double lo = std::max(first, 0.0);
    const double hi = std::min(end, static_cast<double>(channels));
    // A window that falls between two centres also ends here: 106 - 114 on the same axis gives 11
    // for both limits.
    if (!(hi > lo))
        throw std::invalid_argument(std::string(who) + ": the energy window " + std::to_string(w.begin) + " - " +
                                    std::to_string(w.end) + " eV lies outside the spectrum.");
    return {static_cast<long long>(lo), static_cast<long long>(hi)};
}

std::vector<double> SpectrumValues(const Spectrum::spectrum_ref& s, long long channels, const char* who)
{
    // A longer spectrum is accepted, and only its first channels are read.
    if (s.bin_count < channels || !s.data)
        throw std::invalid_argument(std::string(who) + ": the spectrum has " + std::to_string(s.bin_count) +
                                    " channels, fewer than the " + std::to_string(channels) + " its settings say.");
    // Made from the channels as they are converted (no zeros written first: a quantifier reads its
    // spectrum this way each time).
    std::vector<double> v;
    // The pointer type passed in decides how the buffer is stepped through and converted, so each
    // case must cast to the element type of its encoding.
    auto copy = [&](auto* p) { v.assign(p, p + channels); };
    switch (s.encoding) {
    case Spectrum::UInt8: copy(static_cast<const std::uint8_t*>(s.data)); break;
    case Spectrum::UInt16: copy(static_cast<const std::uint16_t*>(s.data)); break;
    case Spectrum::UInt32: copy(static_cast<const std::uint32_t*>(s.data)); break;
    case Spectrum::Float32: copy(static_cast<const float*>(s.data)); break;
    case Spectrum::Float64: copy(static_cast<const double*>(s.data)); break;
    default: throw std::invalid_argument(std::string(who) + ": unknown spectrum encoding.");
    }
    return v;
}

EdxSpectrumAcquisitionInfo EdxRecordOf(const spectrum_info& info)
{
    if (info.acquisition.edx)
        return *info.acquisition.edx;
    EdxSpectrumAcquisitionInfo record;
    return Spectrum::InitDefaultEdsAcquisitionInfo(record);
}

std::string EnergyText(double electronVolts)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", electronVolts);
    std::string out = text;
    // The test looks at the rounded text, not the number, so 182.97 becomes "183.0" and then "183
    // eV".
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0)
        out.resize(out.size() - 2);
    return out + " eV";
}

std::string ListText(const std::vector<std::string>& items)
{
    std::string out;
    // The first item is tested before the last, so a single item, which is both, gets no " and ";
    // an empty list gives an empty text.
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

} // namespace Qyr::Imaging::Brix::detail

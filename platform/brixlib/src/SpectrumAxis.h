#pragma once
// Energy axis helpers shared inside the library: checks of the calibration and of windows,
// channel centres and the conversion of spectra of any encoding to doubles.

#include "BrixLib/AtomicData.h"
#include "spectrum/SpectrumRef.h"

#include <string>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Brix::detail {

// std::invalid_argument unless the dispersion is a positive finite number and channels > 0.
void CheckAxis(const spectrum_info& info, long long channels, const char* who);

inline double ChannelCentre(const spectrum_info& info, long long j)
{
    return info.offset + (static_cast<double>(j) + 0.5) * info.dispersion;
}

// Channels [first, end) whose centres lie in the window; std::invalid_argument for a window
// that is empty, not a number, or has no channel inside the spectrum.
std::pair<long long, long long> WindowChannels(const spectrum_info& info, long long channels, const EnergyWindow& w,
                                               const char* who);

// Values of a spectrum as doubles; std::invalid_argument when it has fewer than `channels`.
std::vector<double> SpectrumValues(const Spectrum::spectrum_ref& spectrum, long long channels, const char* who);

// The record's EDX part or the default record.
EdxSpectrumAcquisitionInfo EdxRecordOf(const spectrum_info& info);

// An energy in the texts of results: eV with one decimal, none for a whole number ("183 eV",
// "202.5 eV").
std::string EnergyText(double electronVolts);

// Items joined for a sentence: "B", "B and H", "Be, B and C".
std::string ListText(const std::vector<std::string>& items);

} // namespace Qyr::Imaging::Brix::detail

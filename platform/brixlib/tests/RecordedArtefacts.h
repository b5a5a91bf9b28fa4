#pragma once
// What a silicon detector adds to the lines it records, of this folder's own (none of it from the
// library): silicon escape peaks, pile-up sum peaks and the incomplete-charge tail. The escape
// probability is Reed and Ware's for photons entering a thick silicon crystal head on, from
// published values typed in (silicon's K fluorescence yield 0.047, its K jump ratio 10.3, and its
// mass attenuation from NIST's tables: 309 and 3192 cm²/g either side of the K edge at 1839 eV,
// 2777 at 2 keV, 33.9 at 10 keV, 535 at 1.5 keV, as power laws between). The tail is an exponential
// of the slope given convolved with the line's Gaussian; a sum peak is a Gaussian at the two
// photons' summed energy, as wide as the detector makes a line there.

#include <cmath>
#include <vector>

namespace BrixRendered {

// The artefacts of a recorded spectrum: their sizes, none by default.
struct Artefacts {
    // The share of iron K-alpha's absorbed photons recorded in its escape peak (silicon's K-alpha,
    // 1739.8 eV, lost); every other line above silicon's K edge in proportion to its own escape
    // probability.
    double escape = 0;
    // The share of the recorded events that are two photons recorded as one.
    double pileUp = 0;
    // The share of each line's counts recorded in its incomplete-charge tail, and the tail's slope
    // in the line's widths.
    double tail = 0;
    double tailSlope = 1.2;
    bool Any() const { return escape > 0 || pileUp > 0 || tail > 0; }
};

inline constexpr double kSiliconKEdge = 1839.0;
inline constexpr double kSiliconKAlpha = 1739.8;

// Published total mass attenuation of silicon (cm²/g), power laws between the typed values.
inline double SiliconAttenuation(double energy)
{
    auto through = [](double e, double e1, double m1, double e2, double m2) {
        return m1 * std::pow(e / e1, std::log(m2 / m1) / std::log(e2 / e1));
    };
    if (energy < kSiliconKEdge)
        return through(energy, 1500.0, 535.0, kSiliconKEdge, 309.0);
    if (energy < 2000.0)
        return through(energy, kSiliconKEdge, 3192.0, 2000.0, 2777.0);
    return through(energy, 2000.0, 2777.0, 10000.0, 33.9);
}

// Reed and Ware: the probability that a photon absorbed in a thick crystal it enters head on leaves
// silicon's K-alpha photon outside it.
inline double EscapeProbability(double energy)
{
    if (!(energy > kSiliconKEdge))
        return 0.0;
    const double omega = 0.047, jump = 10.3;
    const double ratio = SiliconAttenuation(kSiliconKAlpha) / SiliconAttenuation(energy);
    return 0.5 * omega * (1.0 - 1.0 / jump) * (1.0 - ratio * std::log(1.0 + 1.0 / ratio));
}

// The share of a line's absorbed photons in its escape peak, for the artefacts given.
inline double EscapeShare(double energy, const Artefacts& artefacts)
{
    return artefacts.escape > 0 ? artefacts.escape * EscapeProbability(energy) / EscapeProbability(6403.8) : 0.0;
}

// The tail's density at x (eV) from the line's energy, for a line of width sigma and a tail of slope
// beta (eV): an exponential below the line convolved with its Gaussian, of unit area.
inline double TailDensity(double x, double sigma, double beta)
{
    const double z = x / (std::sqrt(2.0) * sigma) + sigma / (std::sqrt(2.0) * beta);
    return 0.5 / beta * std::exp(x / beta + sigma * sigma / (2.0 * beta * beta)) * std::erfc(z);
}

// The tail's counts between lo and hi (eV from the line), by Simpson's rule over 16 steps.
inline double TailBetween(double lo, double hi, double sigma, double beta)
{
    const int steps = 16;
    const double h = (hi - lo) / steps;
    double sum = TailDensity(lo, sigma, beta) + TailDensity(hi, sigma, beta);
    for (int i = 1; i < steps; ++i)
        sum += (i % 2 ? 4.0 : 2.0) * TailDensity(lo + i * h, sigma, beta);
    return sum * h / 3.0;
}

} // namespace BrixRendered

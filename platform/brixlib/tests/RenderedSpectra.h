#pragma once
// Thin-film EDS spectra rendered outside the library, for the tests and the identification's wider
// run: published line energies and relative intensities typed in, the families of each element
// from approximate published family ratios at 200 kV, a continuum, a window and a detector
// absorption of this file's own, Gaussian peaks of a detector given by its FWHM at Mn K-alpha, an
// energy axis that may lie off its record, Poisson noise from the standard library. The one thing
// taken from the library is the detector's calibration, its k-factors: the quantified family of
// each element holds counts in proportion to mass fraction / k (the thin-film relation the
// quantifier inverts, as a user's measured k-factors would make it); every other line follows its
// family's relative intensity, the family ratios and this file's detector efficiency.

#include "BrixLib/Kfactors.h"
#include "BrixLib/Quantifier.h"

#include "RecordedArtefacts.h"
#include "TestSupport.h"

#include <Eigen/Dense>

#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace BrixRendered {

using namespace Qyr::Imaging::Brix;

struct TypedLine {
    double energy;     // eV
    double relative;   // emitted intensity relative to the family's first line
};

struct TypedFamily {
    AtomicShellFamily family;
    // Emitted intensity of the family's first line relative to the element's K-alpha1 (or, for an
    // element without K lines on the axis, to its L-alpha1).
    double ratio;
    std::vector<TypedLine> lines;
};

// Published line energies (eV, Bearden's tables) and relative intensities within each family;
// family ratios are approximate values for a thin film at 200 kV. The L and M families of tantalum
// and gold are emitted under 200 kV electrons as published atomic data give them, the sum made
// outside the library: the yields and Coster-Kronig probabilities of Chen, Crasemann and Mark
// (with EADL's M transfers), the radiative rates of Scofield (L) and Bhalla (M), the lines of
// 0.5 % and more of the first; tungsten and lead follow the same shares on their own energies,
// but for the lines of tantalum's and tungsten's M4 subshell (M-beta, M-zeta2, M4-O2): those
// follow xraylib's M4 fluorescence yields (tantalum 0.0130, tungsten 0.0132, against 0.0205 and
// 0.0214 for M5), 0.65 of those first typed. Below gold an M4 vacancy also decays by the
// Coster-Kronig transition M4-M5N6,7 (the M4-M5 splitting, 58 eV for tantalum and 63 eV for
// tungsten in xraylib's edges, exceeds the N6,7 binding of 22-34 eV; from gold on, 85 eV against
// 84-88 eV, it is closed), which the yields first typed left out: M-beta at 0.51 of M-alpha1
// stood for 1.4 % of silicon between tantalum's M-alpha and M-beta lines in pure tantalum. The
// L lines of silver to barium lie within about a tenth of what xraylib's rates and yields make
// them against L-alpha1 (L-beta1 2 to 6 % stronger), as published tables differ by that much.
// Tin's and tellurium's L-gamma2 and L-gamma3 lines (L1-N2 and L1-N3, 4 % of L-alpha1 together,
// where the L1 subshell's lines stand strong) are at xraylib's energies and shares, and so are
// silver's, cadmium's and indium's (each below 1.5 %, together 1.9-2.2 % of L-alpha1: left out,
// their absence 600 eV above L-alpha1 took three quarters of 3 % of cadmium's counts from a fit of
// the lines silver has, and all of 3 % of tin's in indium).
// Lead's M3-N1, M4-O2 and M5-O3 lines (2174.2, 2479.6 and 2400.7 eV, at gold's shares of those
// transitions) are differences of published binding energies: M3 3066, M4 2586, M5 2484, N1 891.8,
// O2 106.4 and O3 83.3 eV.
// The M lines of barium and of cadmium to tin (below 1 keV, mostly absorbed by the window) are
// not rendered.
inline const std::map<int, std::vector<TypedFamily>>& Lines()
{
    static const std::map<int, std::vector<TypedFamily>> lines = {
        {6, {{K, 1.0, {{277.0, 1.0}, {277.0, 0.50}}}}},
        {7, {{K, 1.0, {{392.4, 1.0}, {392.4, 0.50}}}}},
        {8, {{K, 1.0, {{524.9, 1.0}, {524.9, 0.50}}}}},
        {11, {{K, 1.0, {{1041.0, 1.0}, {1041.0, 0.50}, {1071.1, 0.01}}}}},
        {12, {{K, 1.0, {{1253.6, 1.0}, {1253.3, 0.50}, {1302.2, 0.01}}}}},
        {13, {{K, 1.0, {{1486.7, 1.0}, {1486.3, 0.50}, {1557.4, 0.013}}}}},
        {14, {{K, 1.0, {{1740.0, 1.0}, {1739.4, 0.50}, {1835.9, 0.04}}}}},
        {15, {{K, 1.0, {{2013.7, 1.0}, {2012.7, 0.50}, {2139.1, 0.06}}}}},
        {16, {{K, 1.0, {{2307.8, 1.0}, {2306.6, 0.50}, {2464.0, 0.09}}}}},
        {19, {{K, 1.0, {{3313.8, 1.0}, {3311.1, 0.50}, {3589.6, 0.16}}}}},
        {20, {{K, 1.0, {{3691.7, 1.0}, {3688.1, 0.50}, {4012.7, 0.19}}}}},
        {22, {{K, 1.0, {{4510.8, 1.0}, {4504.9, 0.50}, {4931.8, 0.19}}},
              {L, 0.02, {{452.2, 1.0}, {458.4, 0.4}, {395.3, 0.1}}}}},
        {23, {{K, 1.0, {{4952.2, 1.0}, {4944.6, 0.50}, {5427.3, 0.20}}},
              {L, 0.04, {{511.3, 1.0}, {519.2, 0.4}, {446.5, 0.1}}}}},
        {24, {{K, 1.0, {{5414.7, 1.0}, {5405.5, 0.51}, {5946.7, 0.20}}},
              {L, 0.08, {{572.8, 1.0}, {582.8, 0.35}, {500.3, 0.1}}}}},
        {25, {{K, 1.0, {{5898.8, 1.0}, {5887.7, 0.51}, {6490.5, 0.20}}},
              {L, 0.15, {{637.4, 1.0}, {648.8, 0.32}, {556.3, 0.1}}}}},
        {26, {{K, 1.0, {{6403.8, 1.0}, {6390.8, 0.51}, {7058.0, 0.20}}},
              {L, 0.25, {{705.0, 1.0}, {718.5, 0.3}, {615.2, 0.1}, {628.0, 0.03}, {792.0, 0.04}}}}},
        {27, {{K, 1.0, {{6930.3, 1.0}, {6915.3, 0.51}, {7649.4, 0.20}}},
              {L, 0.26, {{776.2, 1.0}, {791.4, 0.3}, {677.8, 0.1}, {694.6, 0.03}, {870.0, 0.04}}}}},
        {28, {{K, 1.0, {{7478.2, 1.0}, {7460.9, 0.51}, {8264.7, 0.20}}},
              {L, 0.28, {{851.5, 1.0}, {868.8, 0.3}, {742.7, 0.1}, {762.0, 0.03}, {941.0, 0.04}}}}},
        {29, {{K, 1.0, {{8047.8, 1.0}, {8027.8, 0.51}, {8905.3, 0.20}}},
              {L, 0.30, {{929.7, 1.0}, {949.8, 0.3}, {811.1, 0.1}, {831.0, 0.03}, {1022.0, 0.04}}}}},
        {30, {{K, 1.0, {{8638.9, 1.0}, {8615.8, 0.51}, {9572.0, 0.20}}},
              {L, 0.32, {{1011.7, 1.0}, {1034.7, 0.3}, {884.0, 0.1}, {906.7, 0.03}, {1107.0, 0.04}}}}},
        {31, {{K, 1.0, {{9251.7, 1.0}, {9224.8, 0.51}, {10264.2, 0.20}}},
              {L, 0.35, {{1097.9, 1.0}, {1124.8, 0.3}, {957.2, 0.1}, {984.0, 0.03}, {1196.2, 0.04}, {1193.0, 0.02}}}}},
        {33, {{K, 1.0, {{10543.7, 1.0}, {10508.0, 0.51}, {11726.2, 0.21}}},
              {L, 0.40, {{1282.0, 1.0}, {1317.0, 0.35}, {1120.0, 0.1}, {1155.0, 0.03}, {1386.0, 0.04}, {1379.0, 0.02}}}}},
        {34, {{K, 1.0, {{11222.4, 1.0}, {11181.4, 0.51}, {12495.9, 0.22}, {12652.0, 0.012}}},
              {L, 0.45, {{1379.1, 1.0}, {1419.2, 0.36}, {1204.4, 0.08}, {1244.5, 0.03}, {1491.3, 0.04}, {1485.5, 0.025}}}}},
        {38, {{K, 1.0, {{14165.0, 1.0}, {14097.9, 0.52}, {15835.7, 0.21}, {16084.6, 0.03}}},
              {L, 1.5, {{1806.6, 1.0}, {1871.7, 0.45}, {1582.2, 0.05}, {1649.2, 0.015}, {1947.0, 0.05}, {1935.0, 0.03}}}}},
        {39, {{K, 1.0, {{14958.4, 1.0}, {14882.9, 0.52}, {16737.8, 0.23}, {17015.4, 0.035}}},
              {L, 1.7, {{1922.6, 1.0}, {1995.8, 0.46}, {1685.4, 0.05}, {1762.0, 0.015}, {2072.4, 0.05}, {2060.0, 0.03}}}}},
        {40, {{K, 1.0, {{15775.1, 1.0}, {15690.9, 0.52}, {17667.8, 0.24}, {17970.0, 0.04}}},
              {L, 1.9, {{2042.4, 1.0}, {2124.4, 0.48}, {1792.0, 0.05}, {1876.5, 0.015}, {2200.5, 0.05}, {2187.0, 0.03},
                        {2219.4, 0.02}, {2302.7, 0.02}}}}},
        {42, {{K, 1.0, {{17479.3, 1.0}, {17374.3, 0.52}, {19608.3, 0.25}, {19965.2, 0.045}}},
              {L, 2.2, {{2293.2, 1.0}, {2289.9, 0.11}, {2394.8, 0.53}, {2518.3, 0.05}, {2473.0, 0.06}, {2455.0, 0.04},
                        {2623.5, 0.03}, {2015.7, 0.05}, {2120.0, 0.015}}}}},
        {47, {{L, 1.0, {{2984.3, 1.0}, {2978.2, 0.11}, {3150.9, 0.45}, {3347.8, 0.10}, {3234.5, 0.06}, {3203.5, 0.04},
                        {3519.6, 0.04}, {2633.7, 0.045}, {2806.0, 0.015}, {3743.2, 0.0069}, {3749.9, 0.0116}}}}},
        {48, {{L, 1.0, {{3133.7, 1.0}, {3126.9, 0.11}, {3316.6, 0.45}, {3528.1, 0.11}, {3401.3, 0.06}, {3366.5, 0.04},
                        {3716.9, 0.045}, {2767.4, 0.045}, {2957.0, 0.015}, {3951.1, 0.0075}, {3951.1, 0.0126}}}}},
        {49, {{L, 1.0, {{3286.9, 1.0}, {3279.3, 0.11}, {3487.2, 0.46}, {3713.8, 0.12}, {3572.0, 0.065}, {3535.4, 0.04},
                        {3920.8, 0.05}, {2904.4, 0.045}, {3112.0, 0.015}, {4160.1, 0.0081}, {4160.1, 0.0134}}}}},
        {50, {{L, 1.0, {{3444.0, 1.0}, {3435.4, 0.11}, {3662.8, 0.52}, {3904.9, 0.13}, {3750.5, 0.12}, {3708.5, 0.075},
                        {4131.1, 0.06}, {3045.0, 0.045}, {3272.0, 0.015}, {4376.1, 0.016}, {4376.1, 0.027}}}}},
        {52, {{L, 1.0, {{3769.3, 1.0}, {3758.8, 0.11}, {4029.6, 0.52}, {4301.7, 0.14}, {4120.5, 0.12}, {4069.5, 0.075},
                        {4570.9, 0.07}, {3335.6, 0.045}, {3606.0, 0.015}, {4829.0, 0.016}, {4829.0, 0.027}}}}},
        {56, {{L, 1.0, {{4466.3, 1.0}, {4450.9, 0.11}, {4827.5, 0.52}, {5156.5, 0.16}, {4926.0, 0.11}, {4852.1, 0.07},
                        {5531.1, 0.08}, {3954.1, 0.045}, {4331.0, 0.015}, {5797.0, 0.015}, {5809.0, 0.025}}}}},
        {73, {{L, 1.0, {{8146.1, 1.0}, {8087.9, 0.113}, {9343.1, 0.445}, {9651.8, 0.176}, {9487.5, 0.112}, {9212.6, 0.088}, {10895.2, 0.082},
                        {11277.0, 0.029}, {11216.7, 0.022}, {7173.1, 0.051}, {8428.0, 0.012}, {9639.8, 0.020}, {9315.6, 0.012}}},
              {M, 0.8, {{1709.6, 1.0}, {1707.6, 0.069}, {1765.4, 0.335}, {1964.7, 0.031}, {1330.6, 0.091}, {1328.4, 0.053},
                        {2227.4, 0.013}, {1628.5, 0.024}, {1903.2, 0.005}, {1952.7, 0.006}, {2243.2, 0.006}, {1748.3, 0.008}, {1698.7, 0.013}}}}},
        {74, {{L, 1.0, {{8397.6, 1.0}, {8335.2, 0.113}, {9672.4, 0.445}, {9961.5, 0.176}, {9818.9, 0.112}, {9525.2, 0.088}, {11285.9, 0.082},
                        {11674.4, 0.029}, {11608.7, 0.022}, {7387.8, 0.051}, {8724.3, 0.012}, {9951.0, 0.020}, {9612.0, 0.012}}},
              {M, 0.8, {{1775.4, 1.0}, {1773.5, 0.069}, {1835.2, 0.337}, {2035.5, 0.031}, {1384.3, 0.091}, {1380.0, 0.052},
                        {2281.0, 0.013}, {1680.0, 0.024}}}}},
        {79, {{L, 1.0, {{9713.3, 1.0}, {9628.0, 0.113}, {11442.3, 0.379}, {11584.7, 0.187}, {11610.0, 0.071}, {11204.9, 0.062}, {13381.7, 0.075},
                        {13731.0, 0.007}, {13807.4, 0.019}, {13709.1, 0.016}, {8493.9, 0.056}, {10308.0, 0.010}, {11566.7, 0.021}, {11159.9, 0.014}}},
              {M, 0.8, {{2122.9, 1.0}, {2117.9, 0.068}, {2204.6, 0.576}, {2409.2, 0.041}, {1660.3, 0.077}, {1647.4, 0.082},
                        {2795.8, 0.014}, {1984.2, 0.033}, {2389.0, 0.005}, {2391.0, 0.008}, {2781.2, 0.007}, {2635.2, 0.007}, {2219.4, 0.014}, {2147.0, 0.013}}}}},
        {82, {{L, 1.0, {{10551.5, 1.0}, {10449.5, 0.113}, {12613.7, 0.379}, {12622.6, 0.187}, {12793.4, 0.071}, {12306.9, 0.062}, {14764.4, 0.075},
                        {15217.0, 0.019}, {15097.2, 0.016}, {9184.5, 0.056}, {11349.4, 0.010}, {12600.0, 0.021}, {12142.0, 0.014}}},
              {M, 0.8, {{2345.5, 1.0}, {2339.9, 0.068}, {2443.5, 0.576}, {2653.3, 0.041}, {1841.0, 0.077}, {1822.0, 0.082},
                        {3122.0, 0.014}, {2174.2, 0.033}, {2479.6, 0.014}, {2400.7, 0.013}}}}},
    };
    return lines;
}

// The typed families of element z; an element the table types no lines of is refused by name.
inline const std::vector<TypedFamily>& LinesOf(int z)
{
    const auto found = Lines().find(z);
    if (found == Lines().end()) {
        const std::string symbol = AtomicInfo::IsValid(z) ? AtomicInfo().Symbol(z) : "no element";
        throw std::invalid_argument("the rendered spectra type no lines of " + symbol + " (Z=" + std::to_string(z) +
                                    "): render it with the library's simulator, or type its published lines");
    }
    return found->second;
}

// Published total mass attenuation of silicon, as a power law through 10 and 20 keV: the 450 µm
// crystal of the detector absorbs 97 % at 10 keV and 38 % at 20 keV.
inline double DetectorAbsorption(double energy)
{
    return 1.0 - std::exp(-3.55 * std::pow(10000.0 / energy, 2.9));
}

// Window transmission: an ultra-thin polymer window passes 85 % at 1 keV and 45 % at 525 eV; a
// thick one 0.1 % at 1 keV and 57 % at 2.3 keV.
inline double WindowTransmission(double energy, bool thick)
{
    return std::exp(-(thick ? 6.9 : 0.16) * std::pow(1000.0 / energy, thick ? 3.0 : 2.5));
}

inline double Efficiency(double energy, bool thick)
{
    return WindowTransmission(energy, thick) * DetectorAbsorption(energy);
}

// Ice on the window (0.92 g/cm³): water's total mass attenuation (cm²/g) from published tables
// typed in (above 1 keV NIST's values for water, below it Henke's: oxygen's K edge at 543 eV, a jump
// of about 15), interpolated log-log; what a thickness (µm) of it passes.
inline double WaterAttenuation(double energy)
{
    struct Point {
        double energy, mu;
    };
    static const Point below[] = {{100.0, 4.9e4}, {250.0, 6.9e3}, {400.0, 2.2e3}, {543.0, 1.08e3}};
    static const Point above[] = {{543.0, 1.62e4}, {700.0, 9.7e3}, {1000.0, 4.078e3}, {1500.0, 1.376e3},
                                  {2000.0, 6.173e2}, {3000.0, 1.929e2}, {5000.0, 4.193e1}, {10000.0, 5.329}, {20000.0, 0.8096}};
    auto through = [energy](const Point* p, int n) {
        int i = 0;
        while (i + 2 < n && energy > p[i + 1].energy)
            ++i;
        const double t = std::log(energy / p[i].energy) / std::log(p[i + 1].energy / p[i].energy);
        return std::exp(std::log(p[i].mu) + t * std::log(p[i + 1].mu / p[i].mu));
    };
    return energy < 543.0 ? through(below, 4) : through(above, 9);
}

inline double IceTransmission(double energy, double micrometres)
{
    return micrometres > 0 ? std::exp(-WaterAttenuation(energy) * 0.92 * micrometres * 1e-4) : 1.0;
}

struct Detector {
    double fwhmAtMnKa = 136.0;       // eV
    double fano = 0.112;
    double pairEnergy = 3.76;        // eV per electron-hole pair in silicon
    double NoiseSigma() const
    {
        const double sigma = fwhmAtMnKa / (2.0 * std::sqrt(2.0 * std::log(2.0)));
        return std::sqrt(sigma * sigma - pairEnergy * fano * 5898.75);
    }
    double Sigma(double energy) const
    {
        const double noise = NoiseSigma();
        return std::sqrt(noise * noise + pairEnergy * fano * energy);
    }
    // The detector's lower limit: 4.5 noise widths, below which it records nothing.
    double Floor() const { return 4.5 * NoiseSigma(); }
};

struct Specimen {
    std::string name;
    std::map<int, double> truth;   // mass fractions
    bool thickWindow = false;
    int channels = 2048;           // 10 eV each
};

// How a spectrum is recorded: its counts (five sixths in the lines), the detector, and how far the
// record's energy axis lies from the true one: a line of energy E is recorded at
// E · (1 + gain) + shift by the record (shift in eV, gain relative).
struct Acquisition {
    double totalCounts = 2.4e6;
    Detector detector;
    double shift = 0;
    double gain = 0;
    // Every line but the first of each family this much stronger than the table gives it (model
    // errors of the relative intensities).
    double otherLines = 1.0;
    // The FWHM at Mn K-alpha (eV) the record gives the detector, where it is not the detector's
    // own (0): the record's nominal width, the lines as wide as `detector` makes them.
    double recordedFwhm = 0;
    Detector Recorded() const
    {
        Detector recorded = detector;
        if (recordedFwhm > 0)
            recorded.fwhmAtMnKa = recordedFwhm;
        return recorded;
    }
    // The detector's own artefacts (RecordedArtefacts.h).
    Artefacts artefacts;
    // The beam energy (V) the spectrum is recorded at and its record gives.
    double highTension = 200e3;
    // Ice on the detector's window (µm) that the record does not describe: every photon passes it.
    double iceThickness = 0;
};

// The K-shell ionisation cross-section of Casnati, Tartari and Baraldi (J. Phys. B 15 (1982) 155),
// fitted to measurements from the edge up, with its relativistic factor; beam and edge energies in
// eV, up to a constant (only its ratios are used). 0 at and below the edge.
inline double CasnatiK(double beam, double edge)
{
    const double u = beam / edge;
    if (!(u > 1))
        return 0.0;
    const double rydberg = 13.6057, rest = 510999.0;
    const double d = -0.0318 + 0.3160 / u - 0.1135 / (u * u);
    const double psi = std::pow(edge / rydberg, d);
    const double phi = 10.57 * std::exp(-1.736 / u + 0.317 / (u * u));
    const double i = edge / rest, t = beam / rest;
    const double relativistic = (2 + i) / (2 + t) * std::pow((1 + t) / (1 + i), 2) *
                                std::pow((i + t) * (2 + t) * std::pow(1 + i, 2) / (t * (2 + t) * std::pow(1 + i, 2) + i * (2 + i)), 1.5);
    return psi * phi * std::pow(rydberg / edge, 2) * std::log(u) / u * relativistic;
}

// How many more vacancies a family's first line is emitted from at the beam energy than at 200 kV,
// where the table's family ratios and the calibration's reference lie: Casnati's K cross-section for
// K families (independent of the library's), the library's vacancies of the L3 and M5 subshells for
// the others (whose edges lie far below the beams the tests use). 0 where the beam does not excite
// the family.
inline double VacanciesAgainst200kV(int z, AtomicShellFamily family, double beam)
{
    static const AtomicInfo atomic;
    static const KfactorDb db{atomic};
    if (family == K) {
        const double edge = atomic.AbsorptionEdge(z, SubShellK);
        return CasnatiK(beam, edge) / CasnatiK(200e3, edge);
    }
    const int shell = family == L ? L3 : M5;
    const double at200 = db.VacancyCrossSection(z, shell, 200e3, BoteSalvat);
    return at200 > 0 ? db.VacancyCrossSection(z, shell, beam, BoteSalvat) / at200 : 0.0;
}

// The record of the spectrum: 10 eV channels from 0, 200 kV, the detector's noise and Fano factor
// (as recorded), the ultra-thin window (or none, for a thick window the record does not describe).
inline spectrum_info Record(const Specimen& specimen, const Acquisition& acquisition)
{
    spectrum_info info = BrixTest::EdsAxis(specimen.channels);
    if (specimen.thickWindow)
        info.acquisition.edx->detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::Windowless;
    info.acquisition.high_tension = acquisition.highTension;
    info.acquisition.edx->electronic_noise = acquisition.Recorded().NoiseSigma();
    info.acquisition.edx->fano_factor = acquisition.detector.fano;
    return info;
}

using BrixTest::DefaultFamily;

// The family of each element that its calibration holds: the default one when the axis shows it,
// else the element's other family with lines on it.
inline AtomicShellFamily CalibratedFamily(int z, double axisEnd)
{
    const auto& families = LinesOf(z);
    for (const auto& f : families)
        if (f.family == DefaultFamily(z) && f.lines.front().energy < axisEnd)
            return f.family;
    for (const auto& f : families)
        if (f.lines.front().energy < axisEnd)
            return f.family;
    return DefaultFamily(z);
}

// The expected counts of a spectrum, channel by channel: its lines, each element's lines on their
// own (summed, they are `lines`), and the continuum, from the detector's lower limit up.
struct Means {
    std::vector<double> lines, continuum;
    std::map<int, std::vector<double>> elements;
    std::vector<double> Total() const
    {
        std::vector<double> total(lines.size());
        for (std::size_t j = 0; j < total.size(); ++j)
            total[j] = lines[j] + continuum[j];
        return total;
    }
};

// The record's channels as the detector sees them: the true energy of each channel's edge (the
// record reads E · (1 + gain) + shift), and one line as the detector records it into them, from its
// lower limit up: the line's Gaussian and, with artefacts, its escape peak and its tail, each taking
// its share of the line's counts.
struct RecordedChannels {
    const Acquisition& acquisition;
    const spectrum_info& record;
    int n;
    double TrueEnergy(double recorded) const { return (recorded - acquisition.shift) / (1.0 + acquisition.gain); }
    double Edge(int j) const { return TrueEnergy(record.offset + j * record.dispersion); }
    // The channel a photon (or two summed) of a true energy is recorded in; -1 off the axis.
    int ChannelOf(double energy) const
    {
        const double at = std::floor((energy * (1.0 + acquisition.gain) + acquisition.shift - record.offset) / record.dispersion);
        return at >= 0 && at < n ? static_cast<int>(at) : -1;
    }
    void AddGaussian(std::vector<double>& into, double energy, double counts, double s) const
    {
        const double floor = acquisition.detector.Floor();
        for (int j = 0; j < n; ++j) {
            const double lo = Edge(j), hi = Edge(j + 1);
            if (hi <= floor)
                continue;
            const double a = (std::max(lo, floor) - energy) / (std::sqrt(2.0) * s), b = (hi - energy) / (std::sqrt(2.0) * s);
            into[static_cast<std::size_t>(j)] += counts * 0.5 * (std::erf(b) - std::erf(a));
        }
    }
    void AddLine(std::vector<double>& into, double energy, double counts) const
    {
        const Detector& detector = acquisition.detector;
        const Artefacts& artefacts = acquisition.artefacts;
        const double s = detector.Sigma(energy);
        const double escape = EscapeShare(energy, artefacts), tail = artefacts.tail;
        AddGaussian(into, energy, counts * (1.0 - escape - tail), s);
        if (escape > 0)
            AddGaussian(into, energy - kSiliconKAlpha, counts * escape, detector.Sigma(energy - kSiliconKAlpha));
        if (tail > 0) {
            const double beta = artefacts.tailSlope * s, floor = detector.Floor();
            for (int j = 0; j < n; ++j) {
                const double lo = std::max(Edge(j), floor), hi = Edge(j + 1);
                if (hi <= lo || hi - energy < -(30.0 * beta + 6.0 * s) || lo - energy > 6.0 * s)
                    continue;
                into[static_cast<std::size_t>(j)] += counts * tail * TailBetween(lo - energy, hi - energy, s, beta);
            }
        }
    }
};

// Pile-up: a share of the recorded events are two photons recorded as one, at their summed energy.
// Each pair of lines (true energies and counts) makes a sum peak as wide as the detector records a
// line there; a line and the continuum, and the continuum with itself, spread their pairs over the
// channels of the summed energies (smooth, unbroadened). The photons that pile up leave the spectrum
// they came from, so that the events recorded are the photons less the share that piled up. The
// pile-up is added to the continuum (it is no element's line).
inline void AddPileUp(Means& means, const std::vector<std::pair<double, double>>& lines, const RecordedChannels& channels)
{
    const double p = channels.acquisition.artefacts.pileUp;
    if (!(p > 0))
        return;
    const auto n = static_cast<std::size_t>(channels.n);
    double total = 0;
    for (std::size_t j = 0; j < n; ++j)
        total += means.lines[j] + means.continuum[j];
    if (!(total > 0))
        return;
    std::vector<double> pile(n, 0.0);
    const Detector& detector = channels.acquisition.detector;
    for (const auto& [e1, c1] : lines)
        for (const auto& [e2, c2] : lines)
            channels.AddGaussian(pile, e1 + e2, p * c1 * c2 / total, detector.Sigma(e1 + e2));
    // A line with the continuum, and the continuum with itself, channel by channel.
    std::vector<double> centre(n);
    for (std::size_t j = 0; j < n; ++j)
        centre[j] = 0.5 * (channels.Edge(static_cast<int>(j)) + channels.Edge(static_cast<int>(j) + 1));
    for (std::size_t k = 0; k < n; ++k) {
        const double c = means.continuum[k];
        if (!(c > 0))
            continue;
        for (const auto& [e, counts] : lines)
            if (const int at = channels.ChannelOf(e + centre[k]); at >= 0)
                pile[static_cast<std::size_t>(at)] += 2.0 * p * counts * c / total;
        for (std::size_t m = 0; m < n; ++m)
            if (means.continuum[m] > 0)
                if (const int at = channels.ChannelOf(centre[m] + centre[k]); at >= 0)
                    pile[static_cast<std::size_t>(at)] += p * c * means.continuum[m] / total;
    }
    // The photons that piled up: twice the share of what was there.
    for (auto& [z, own] : means.elements)
        for (double& v : own)
            v *= 1.0 - 2.0 * p;
    for (std::size_t j = 0; j < n; ++j) {
        means.lines[j] *= 1.0 - 2.0 * p;
        means.continuum[j] = means.continuum[j] * (1.0 - 2.0 * p) + pile[j];
    }
}

inline Means Render(const Specimen& specimen, const Acquisition& acquisition, const spectrum_info& record)
{
    const int n = specimen.channels;
    const Detector& detector = acquisition.detector;
    const double e0 = record.acquisition.high_tension;
    const double floor = detector.Floor();
    const RecordedChannels channels{acquisition, record, n};
    auto edge = [&](int j) { return channels.Edge(j); };
    const double axisEnd = edge(n);
    const KfactorDb db{AtomicInfo()};
    Means means;
    means.lines.assign(static_cast<std::size_t>(n), 0.0);
    means.continuum.assign(static_cast<std::size_t>(n), 0.0);
    // Every line rendered (its true energy and counts before the lines are scaled to their total),
    // for the sum peaks.
    std::vector<std::pair<double, double>> rendered;
    for (const auto& [z, fraction] : specimen.truth) {
        const auto& families = LinesOf(z);
        AtomicShellFamily calibrated = CalibratedFamily(z, axisEnd);
        // Below 200 kV: the calibration's k-factor there, moved by the vacancies the beam makes of
        // the family and of silicon's K shell against 200 kV; a family the beam does not excite
        // gives the calibration to the element's next family it does.
        auto excites = [&](AtomicShellFamily f) {
            static const AtomicInfo atomic;
            return e0 >= 200e3 || atomic.AbsorptionEdge(z, f == K ? SubShellK : f == L ? L3 : M5) * 1.01 < e0;
        };
        if (!excites(calibrated))
            for (const auto& f : families)
                if (excites(f.family) && f.lines.front().energy < axisEnd) {
                    calibrated = f.family;
                    break;
                }
        const double k = e0 >= 200e3 ? db.Kfactor(z, calibrated, e0, *record.acquisition.edx)
                                     : db.Kfactor(z, calibrated, 200e3, *record.acquisition.edx) *
                                           VacanciesAgainst200kV(14, K, e0) / VacanciesAgainst200kV(z, calibrated, e0);
        if (!(k > 0) || !std::isfinite(k))
            throw std::logic_error("no k-factor for Z=" + std::to_string(z));
        double reference = 0, principal = 0;
        for (const auto& f : families)
            if (f.family == calibrated) {
                reference = f.ratio;
                principal = f.lines.front().energy;
            }
        std::vector<double> own(static_cast<std::size_t>(n), 0.0);
        for (const auto& f : families) {
            // The counts of the calibrated family's first line, as its k-factor gives them; every line
            // by its emitted share and this file's detector efficiency relative to that line (each
            // family's share moved by its vacancies against the calibrated family's, below 200 kV).
            const double excitation =
                e0 >= 200e3 ? 1.0 : VacanciesAgainst200kV(z, f.family, e0) / VacanciesAgainst200kV(z, calibrated, e0);
            if (!(excitation > 0))
                continue;
            const double first = fraction / k * f.ratio / reference * excitation;
            for (const auto& l : f.lines) {
                const double counts = first * l.relative * (&l == &f.lines.front() ? 1.0 : acquisition.otherLines) *
                                      Efficiency(l.energy, specimen.thickWindow) / Efficiency(principal, specimen.thickWindow) *
                                      IceTransmission(l.energy, acquisition.iceThickness);
                channels.AddLine(own, l.energy, counts);
                rendered.emplace_back(l.energy, counts);
            }
        }
        means.elements[z] = own;
    }
    for (int j = 0; j < n; ++j) {
        const double e = 0.5 * (edge(j) + edge(j + 1));
        if (e >= floor && e < e0)
            means.continuum[static_cast<std::size_t>(j)] =
                (e0 - e) / e * WindowTransmission(e, specimen.thickWindow) * DetectorAbsorption(e) *
                IceTransmission(e, acquisition.iceThickness) * (edge(j + 1) - edge(j));
    }
    double lineSum = 0, continuumSum = 0;
    for (const auto& [z, own] : means.elements)
        for (const double v : own)
            lineSum += v;
    for (const double v : means.continuum)
        continuumSum += v;
    const double lineCounts = acquisition.totalCounts * 5.0 / 6.0, continuumCounts = acquisition.totalCounts / 6.0;
    for (auto& [z, own] : means.elements)
        for (int j = 0; j < n; ++j) {
            own[static_cast<std::size_t>(j)] *= lineCounts / lineSum;
            means.lines[static_cast<std::size_t>(j)] += own[static_cast<std::size_t>(j)];
        }
    for (double& v : means.continuum)
        v *= continuumCounts / continuumSum;
    for (auto& [e, c] : rendered)
        c *= lineCounts / lineSum;
    AddPileUp(means, rendered, channels);
    return means;
}

// Poisson counts of the expected counts, with the seed.
inline std::vector<float> PoissonCounts(const Means& means, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<float> counts(means.lines.size());
    for (std::size_t j = 0; j < counts.size(); ++j) {
        const double mean = means.lines[j] + means.continuum[j];
        counts[j] = mean > 0 ? static_cast<float>(std::poisson_distribution<long long>(mean)(random)) : 0.0f;
    }
    return counts;
}

// How far each element's lines stand above the continuum and the other elements' lines, in counting
// deviations: its rendered counts over their error when every element's counts (its lines as
// rendered, one intensity each) are fitted together to the expected spectrum over the known
// continuum (the square root of the inverse Fisher information of the Poisson counts).
inline std::map<int, double> Standing(const Means& means)
{
    const std::vector<double> total = means.Total();
    std::vector<int> elements;
    for (const auto& [z, own] : means.elements)
        elements.push_back(z);
    const auto m = static_cast<Eigen::Index>(elements.size());
    Eigen::MatrixXd fisher = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index a = 0; a < m; ++a)
        for (Eigen::Index b = 0; b < m; ++b) {
            const auto& x = means.elements.at(elements[static_cast<std::size_t>(a)]);
            const auto& y = means.elements.at(elements[static_cast<std::size_t>(b)]);
            for (std::size_t j = 0; j < total.size(); ++j)
                if (total[j] > 0)
                    fisher(a, b) += x[j] * y[j] / total[j];
        }
    const Eigen::MatrixXd covariance = fisher.inverse();
    std::map<int, double> standing;
    for (Eigen::Index a = 0; a < m; ++a)
        standing[elements[static_cast<std::size_t>(a)]] = covariance(a, a) > 0 ? 1.0 / std::sqrt(covariance(a, a)) : 0.0;
    return standing;
}

} // namespace BrixRendered

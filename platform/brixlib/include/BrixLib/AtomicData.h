#pragma once
// Atomic data and X-ray lines of the spectral-processing library: the library's own numbering of
// subshells and lines mapped onto xraylib, line energies, radiative shares, fluorescence yields,
// atomic weights and mass attenuation coefficients; the detector's peak width and the rendering
// of one line's Gaussian into a spectrum. Energies are eV throughout.

#include "spectrum/SpectrumRecords.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Brix {

using Spectrum::EdxSpectrumAcquisitionInfo;
using Spectrum::spectrum_info;

// Line families: the shell that holds the vacancy.
enum AtomicShellFamily : std::int32_t { K = 0, L = 1, M = 2 };

// The library's subshell numbering. The outer O, P and Q subshells come first (they only give
// lines), then K, the L, M and N subshells in order.
enum EDXSubShell : std::int32_t {
    O1 = 0, O2, O3, O4, O5, O6, O7,
    P1, P2, P3, P4, P5,
    Q1,
    SubShellK = 13,
    L1 = 14, L2, L3,
    M1 = 17, M2, M3, M4, M5,
    N1 = 22, N2, N3, N4, N5, N6, N7,
    SubShellCount = 29,
};

// Codes of the X-ray lines, 0 to 75 (see README for the whole table).
enum EDX_Lines : std::int32_t {
    KA1 = 0, KA2 = 1, KB1 = 2, KB3 = 3, KB2 = 4,
    LA1 = 8, LA2 = 9, LB1 = 10, LB2 = 11, LB3 = 12, LB4 = 13, LG1 = 17,
    MA1 = 26, MA2 = 27, MB = 28, MG = 29, MZ1 = 30, MZ2 = 31,
    NoLine = -1,
};
inline constexpr int EDX_LineCount = 76;

// A radiative transition: the subshell of the vacancy and the subshell whose electron fills it.
struct XrayTransition {
    int vacancy = -1;
    int source = -1;
    constexpr XrayTransition() = default;
    constexpr XrayTransition(int vacancyShell, int sourceShell) : vacancy(vacancyShell), source(sourceShell) {}
    friend constexpr bool operator==(const XrayTransition&, const XrayTransition&) = default;
};

// Line code of a transition; NoLine for a transition that is not in the table. `isDouble`
// asks for the code of the unresolved doublet of which the transition is the stronger part
// (the alpha1 line stands for the pair): it answers the same code. Works during static
// initialisation of other libraries (a constant table).
EDX_Lines asLineId(const XrayTransition& transition, bool isDouble = false) noexcept;
// Transition of a code; (-1, -1) outside 0 to 75.
XrayTransition AsXrayTransition(int line) noexcept;
// Family of a code (the vacancy's shell); K for a code outside 0 to 75.
AtomicShellFamily toFamily(int line) noexcept;
// Subshell of the vacancy of a code; -1 outside 0 to 75.
int EDXSubShellOf(int line) noexcept;
// "K", "L", "M".
std::string FamilyStr(AtomicShellFamily family);
// "K", "L1" … "N7", "O1" …; "?" for an unknown number.
std::string ShellStr(int subshell);
// Siegbahn name of a code ("Ka1", "Lb2", "Mz1") or, for lines without one, IUPAC ("L3-N4").
std::string LineStr(int line, int notation = 0);

// The detector noise, Fano factor and pair-creation energy give a line's Gaussian width.
// 3.8 eV is the mean energy that creates one electron-hole pair in silicon at its working
// temperature.
inline constexpr double g_electronCreationEnergy_Si = 3.8;
// sqrt(noise² + ε · Fano · E), eV.
// Throws std::invalid_argument (DetectorRecordRefusal's text) for a record no detector makes: a
// noise that is negative or not a number (a width at Mn K-alpha below the Fano limit has no real
// noise) or a Fano factor that is negative or not a number.
double Sigma(double energy, const EdxSpectrumAcquisitionInfo& info, double electronCreationEnergy = g_electronCreationEnergy_Si);
// Why a detector record is refused, for the user.
std::string DetectorRecordRefusal(const EdxSpectrumAcquisitionInfo& info, double electronCreationEnergy = g_electronCreationEnergy_Si);
// Throws std::invalid_argument where `Sigma` would refuse the record (any energy).
void RequireDetectorRecord(const EdxSpectrumAcquisitionInfo& info, double electronCreationEnergy = g_electronCreationEnergy_Si);

// Atomic data of elements 1 to 98, read from xraylib once per process and shared by copies.
class AtomicInfo {
public:
    static constexpr int MaxAtomicNumber = 98;
    AtomicInfo();

    static bool IsValid(int z) noexcept { return z >= 1 && z <= MaxAtomicNumber; }

    // "Fe"; "" outside 1 to 98.
    std::string Symbol(int z) const;
    // Atomic number of a symbol (case as written: "Fe"); 0 when unknown.
    int NumberFromSymbol(const std::string& symbol) const;
    // Energy of the line `line` of element z, eV; 0 when the element does not have it.
    double EdgeEnergy(int z, int line) const;
    // The line's share of its vacancy's radiative decays; 0 when the element does not have it.
    double RadiativePartitioningFunction(int z, int line) const;
    // Absorption edge of a subshell (library numbering), eV; 0 when unknown.
    double AbsorptionEdge(int z, int subshell) const;
    // Fluorescence yield of a subshell; 0 when unknown.
    double FluorescenceYield(int z, int subshell) const;
    // Coster-Kronig probability that a vacancy of subshell `from` moves to subshell `to` of the
    // same shell (L1 to L2 or L3, L2 to L3, M1 to M5 among themselves, `from` below `to`); 0 for
    // any other pair.
    double CosterKronig(int z, int from, int to) const;
    // g/mol; 0 outside 1 to 98.
    double AtomicWeight(int z) const;
    // g/cm³ of the pure element; 0 outside 1 to 98.
    double ElementDensity(int z) const;
    // Total mass attenuation coefficient, cm²/g, at an energy in eV; 0 outside 1 to 98 or 0 eV.
    double MassAttenuation(int z, double energy) const;

    struct Tables;

private:
    std::shared_ptr<const Tables> tables;
};

struct PeakParameters {
    static constexpr double sq_2pi = 2.5066282746310002;
    double energy = 0;   // eV, the peak's centre
    double height = 0;   // counts per channel at the centre
    double width = 0;    // eV, the Gaussian's sigma
};

// Adds the Gaussian of a line, integrated over each channel, to `spectrum` (n channels, channel
// j covering offset + j·dispersion to offset + (j+1)·dispersion). The area in counts is
// height · √(2π) · width / dispersion; a width of 0 is taken from `Sigma` of the record. With
// `cumulate` false and `atomic` unused the vector is still added to (it is the caller's sum).
void render_peak(const AtomicInfo& atomic, float* spectrum, std::int64_t n, double offset, double dispersion,
                 const PeakParameters& peak, const EdxSpectrumAcquisitionInfo& info, bool cumulate);
void render_peak(const AtomicInfo& atomic, std::vector<float>& spectrum, std::int64_t n, double offset, double dispersion,
                 const PeakParameters& peak, const EdxSpectrumAcquisitionInfo& info, bool cumulate);

struct PeakIdentifier {
    int atomicNumber = 0;
    EDX_Lines lineId = NoLine;
};

// One X-ray line with its fitted peak and its quantification values.
struct LineIdentifier : PeakIdentifier {
    PeakParameters peak;
    bool doubleLine = false;
    double chiRhoTau = 0;            // χρt of the absorption correction
    double absorptionCorrection = 1; // χρt / (1 − e^−χρt)
    double kfactor = 0;

    LineIdentifier() = default;
    LineIdentifier(int z, const XrayTransition& transition, double energy, double height, bool isDoubleLine);
    LineIdentifier(int z, int line, double energy, double height = 0.0, bool isDoubleLine = false);

    AtomicShellFamily family() const { return toFamily(lineId); }
    // Counts of the fitted peak: height · √(2π) · width / dispersion.
    double intensity(double dispersion) const;
    bool isDouble() const { return doubleLine; }
    // "Fe Ka1" (notation 0, Siegbahn) or "Fe K-L3" (notation 1, IUPAC).
    std::string FullLine(int notation = 0) const;
};

// An element family picked for quantification.
struct EnabledFamily {
    int atomicNumber = 0;
    AtomicShellFamily family = K;
    bool useForQuantification = true;
};

struct EnergyWindow {
    double begin = 0;
    double end = 0;
    // Both ends compared exactly; a NaN end makes two windows differ.
    friend bool operator==(const EnergyWindow&, const EnergyWindow&) = default;
};

class KfactorDb;

// True when the line's energy lies within the range, above the detector's noise floor and the
// detector passes at least 1 % of it.
bool LineVisible(const KfactorDb& db, double energy, const std::pair<double, double>& range,
                 const EdxSpectrumAcquisitionInfo& info);

// Families of element z with a line of share ≥ 0.05 inside the range.
std::set<AtomicShellFamily> DeconvolutionFamilies(const AtomicInfo& atomic, int z, const std::pair<double, double>& range);

// Maps lines fitted on the `calibrated` energy axis onto the `acquired` one: same channel,
// same height, width scaled by the ratio of dispersions.
std::vector<LineIdentifier> RecalibrateLineIdentifiers(const spectrum_info& acquired, const spectrum_info& calibrated,
                                                       const std::vector<LineIdentifier>& lines);

} // namespace Qyr::Imaging::Brix

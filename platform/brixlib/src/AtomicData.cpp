// Atomic data tables read from xraylib, the library's line table and the line helpers.
#include "BrixLib/AtomicData.h"
#include "BrixLib/Kfactors.h"

#include <xraylib/xraylib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace Qyr::Imaging::Brix {

namespace detail {

struct LineRow {
    int vacancy;       // library subshell numbers
    int source;
    int xrlLine;       // xraylib's line macro
    const char* siegbahn;
};

// The line table: codes 0-7 K, 8-25 L, 26-35 M, then weaker K, L and M lines.
constexpr std::array<LineRow, EDX_LineCount> kLineTable{{
    {SubShellK, L3, KL3_LINE, "Ka1"}, {SubShellK, L2, KL2_LINE, "Ka2"},
    {SubShellK, M3, KM3_LINE, "Kb1"}, {SubShellK, M2, KM2_LINE, "Kb3"},
    {SubShellK, N3, KN3_LINE, "Kb2"}, {SubShellK, N2, KN2_LINE, "Kb2'"},
    {SubShellK, M5, KM5_LINE, "Kb5"}, {SubShellK, M4, KM4_LINE, "Kb5'"},
    {L3, M5, L3M5_LINE, "La1"}, {L3, M4, L3M4_LINE, "La2"},                 // 8, 9
    {L2, M4, L2M4_LINE, "Lb1"}, {L3, N5, L3N5_LINE, "Lb2"},                 // 10, 11
    {L1, M3, L1M3_LINE, "Lb3"}, {L1, M2, L1M2_LINE, "Lb4"},                 // 12, 13
    {L3, O4, L3O4_LINE, "Lb5"}, {L3, N1, L3N1_LINE, "Lb6"},                 // 14, 15
    {L3, O1, L3O1_LINE, "Lb7"}, {L2, N4, L2N4_LINE, "Lg1"},                 // 16, 17
    {L1, N2, L1N2_LINE, "Lg2"}, {L1, N3, L1N3_LINE, "Lg3"},                 // 18, 19
    {L2, O4, L2O4_LINE, "Lg6"}, {L2, N1, L2N1_LINE, "Lg5"},                 // 20, 21
    {L3, M1, L3M1_LINE, "Ll"}, {L2, M1, L2M1_LINE, "Ln"},                   // 22, 23
    {L3, M3, L3M3_LINE, "Ls"}, {L3, M2, L3M2_LINE, "Lt"},                   // 24, 25
    {M5, N7, M5N7_LINE, "Ma1"}, {M5, N6, M5N6_LINE, "Ma2"},                 // 26, 27
    {M4, N6, M4N6_LINE, "Mb"}, {M3, N5, M3N5_LINE, "Mg"},                   // 28, 29
    {M5, N3, M5N3_LINE, "Mz1"}, {M4, N2, M4N2_LINE, "Mz2"},                 // 30, 31
    {M3, N4, M3N4_LINE, nullptr}, {M2, N4, M2N4_LINE, nullptr},             // 32, 33
    {M3, N1, M3N1_LINE, nullptr}, {M1, N3, M1N3_LINE, nullptr},             // 34, 35
    {SubShellK, N5, KN5_LINE, "Kb4"}, {SubShellK, N4, KN4_LINE, "Kb4'"},    // 36, 37
    {SubShellK, O3, KO3_LINE, nullptr}, {SubShellK, O2, KO2_LINE, nullptr}, // 38, 39
    {L1, M4, L1M4_LINE, "Lb10"}, {L1, M5, L1M5_LINE, "Lb9"},                // 40, 41
    {L2, M3, L2M3_LINE, nullptr}, {L3, N4, L3N4_LINE, "Lb15"},              // 42, 43
    {L3, N6, L3N6_LINE, "Lu'"}, {L3, N7, L3N7_LINE, "Lu"},                  // 44, 45
    {L2, N6, L2N6_LINE, "Lv"}, {L1, N5, L1N5_LINE, nullptr},                // 46, 47
    {L1, N4, L1N4_LINE, nullptr}, {L3, O3, L3O3_LINE, nullptr},             // 48, 49
    {L3, O5, L3O5_LINE, nullptr}, {L2, O1, L2O1_LINE, "Lg8"},               // 50, 51
    {L2, N5, L2N5_LINE, nullptr}, {L1, O2, L1O2_LINE, nullptr},             // 52, 53
    {L1, O3, L1O3_LINE, "Lg4"}, {L2, N2, L2N2_LINE, nullptr},               // 54, 55
    {L2, N3, L2N3_LINE, nullptr}, {L3, N2, L3N2_LINE, nullptr},             // 56, 57
    {L3, N3, L3N3_LINE, nullptr}, {L1, N1, L1N1_LINE, nullptr},             // 58, 59
    {M4, N3, M4N3_LINE, nullptr}, {M3, O5, M3O5_LINE, nullptr},             // 60, 61
    {M3, O4, M3O4_LINE, nullptr}, {M3, O1, M3O1_LINE, nullptr},             // 62, 63
    {M2, N1, M2N1_LINE, nullptr}, {M5, O3, M5O3_LINE, nullptr},             // 64, 65
    {M4, O2, M4O2_LINE, nullptr}, {M4, O3, M4O3_LINE, nullptr},             // 66, 67
    {M1, N2, M1N2_LINE, nullptr}, {M2, O4, M2O4_LINE, nullptr},             // 68, 69
    {L2, O2, L2O2_LINE, nullptr}, {L3, O2, L3O2_LINE, nullptr},             // 70, 71
    {L1, O4, L1O4_LINE, nullptr}, {SubShellK, O4, KO4_LINE, nullptr},       // 72, 73
    {SubShellK, O5, KO5_LINE, nullptr}, {SubShellK, P3, KP3_LINE, nullptr}, // 74, 75
}};

// xraylib's shell number of a library subshell.
constexpr int XrlShell(int subshell) noexcept
{
    if (subshell == SubShellK)
        return K_SHELL;
    if (subshell >= L1 && subshell <= N7)
        return subshell - L1 + L1_SHELL;
    if (subshell >= O1 && subshell <= O7)
        return subshell - O1 + O1_SHELL;
    if (subshell >= P1 && subshell <= P5)
        return subshell - P1 + P1_SHELL;
    if (subshell == Q1)
        return Q1_SHELL;
    return -1;
}

constexpr bool ValidLine(int line) noexcept { return line >= 0 && line < EDX_LineCount; }

} // namespace detail

using detail::kLineTable;

struct AtomicInfo::Tables {
    static constexpr int N = MaxAtomicNumber + 1;
    std::array<std::array<double, EDX_LineCount>, N> energy{};
    std::array<std::array<double, EDX_LineCount>, N> rate{};
    std::array<std::array<double, SubShellCount>, N> edge{};
    std::array<std::array<double, SubShellCount>, N> yield{};
    // Coster-Kronig probabilities in xraylib's order: f12, f13, f13', f23 of L, f12 ... f45 of M.
    std::array<std::array<double, 15>, N> costerKronig{};
    std::array<double, N> weight{};
    std::array<double, N> density{};
    std::array<std::string, N> symbol{};

    Tables()
    {
        XRayInit();
        for (int z = 1; z <= MaxAtomicNumber; ++z) {
            for (int line = 0; line < EDX_LineCount; ++line) {
                const double r = RadRate(z, kLineTable[line].xrlLine, nullptr);
                const double e = LineEnergy(z, kLineTable[line].xrlLine, nullptr) * 1000.0;
                if (r > 0 && e > 0) {
                    rate[z][line] = r;
                    energy[z][line] = e;
                }
            }
            for (int s = 0; s < SubShellCount; ++s) {
                const int xs = detail::XrlShell(s);
                edge[z][s] = ::EdgeEnergy(z, xs, nullptr) * 1000.0;
                yield[z][s] = FluorYield(z, xs, nullptr);
            }
            for (int t = FL12_TRANS; t <= FM45_TRANS; ++t)
                costerKronig[z][t] = CosKronTransProb(z, t, nullptr);
            weight[z] = ::AtomicWeight(z, nullptr);
            density[z] = ::ElementDensity(z, nullptr);
            if (char* s = AtomicNumberToSymbol(z, nullptr)) {
                symbol[z] = s;
                xrlFree(s);
            }
        }
        MendM2Yields();
        MendMAlphaEnergies();
    }

    // xraylib's M line energies are the differences of its edges, which place the lines of an M5
    // vacancy up to a few eV from the lines measured: lead's M-alpha1 2.2 eV above, tungsten's 2.0
    // and rhenium's 5.3 eV below. Identified beside a light element's K line on its flank, such a
    // line's misplacement stands for that element (pure lead named sulphur 38 eV below its M-alpha
    // at 8 deviations at 10^5 counts, 25 at 10^6). The lines of the M5 subshell are moved by what
    // the measured M-alpha1 (Bearden's, as the X-ray data booklet tabulates it) lies from
    // xraylib's; the other M subshells' lines keep xraylib's energies.
    void MendMAlphaEnergies()
    {
        struct Measured {
            int z;
            double mAlpha1;   // eV
        };
        static constexpr Measured measured[] = {{71, 1581.3}, {72, 1644.6}, {73, 1709.6}, {74, 1775.4}, {75, 1842.5},
                                                {76, 1910.2}, {77, 1979.9}, {78, 2050.5}, {79, 2122.9}, {80, 2195.3},
                                                {81, 2270.6}, {82, 2345.5}, {83, 2422.6}};
        for (const auto& m : measured) {
            const double table = energy[m.z][MA1];
            if (!(table > 0) || std::abs(m.mAlpha1 - table) > 10.0)
                continue;
            const double move = m.mAlpha1 - table;
            for (int line = 0; line < EDX_LineCount; ++line)
                if (kLineTable[line].vacancy == M5 && energy[m.z][line] > 0)
                    energy[m.z][line] += move;
        }
    }

    // xraylib's M2 fluorescence yields from iridium to lead are interpolated through a gold value
    // of 0.0423, thirteen times the osmium-to-bismuth trend (osmium 0.00325, bismuth 0.00652;
    // Chen, Crasemann and Mark give gold 0.00343, EADL 0.0036). It made gold's M2-N4 line 16 % of
    // its M-alpha line where spectra show about 1 %, and lead's 4 %. Those yields are taken on the
    // straight line from osmium to bismuth, as long as the table holds the outlier.
    void MendM2Yields()
    {
        constexpr int from = 76, to = 83, gold = 79;
        const double a = yield[from][M2], b = yield[to][M2];
        auto line = [&](int z) { return a + (b - a) * (z - from) / (to - from); };
        if (!(a > 0 && b > 0) || !(yield[gold][M2] > 3.0 * line(gold)))
            return;
        for (int z = from + 1; z < to; ++z)
            yield[z][M2] = line(z);
    }
};

namespace {
std::shared_ptr<const AtomicInfo::Tables> SharedAtomicTables()
{
    static const std::shared_ptr<const AtomicInfo::Tables> tables = std::make_shared<AtomicInfo::Tables>();
    return tables;
}
} // namespace

AtomicInfo::AtomicInfo() : tables(SharedAtomicTables()) {}

std::string AtomicInfo::Symbol(int z) const { return IsValid(z) ? tables->symbol[z] : std::string(); }

int AtomicInfo::NumberFromSymbol(const std::string& symbol) const
{
    for (int z = 1; z <= MaxAtomicNumber; ++z)
        if (tables->symbol[z] == symbol)
            return z;
    return 0;
}

double AtomicInfo::EdgeEnergy(int z, int line) const
{
    return IsValid(z) && detail::ValidLine(line) ? tables->energy[z][line] : 0.0;
}

double AtomicInfo::RadiativePartitioningFunction(int z, int line) const
{
    return IsValid(z) && detail::ValidLine(line) ? tables->rate[z][line] : 0.0;
}

double AtomicInfo::AbsorptionEdge(int z, int subshell) const
{
    return IsValid(z) && subshell >= 0 && subshell < SubShellCount ? tables->edge[z][subshell] : 0.0;
}

double AtomicInfo::FluorescenceYield(int z, int subshell) const
{
    return IsValid(z) && subshell >= 0 && subshell < SubShellCount ? tables->yield[z][subshell] : 0.0;
}

double AtomicInfo::CosterKronig(int z, int from, int to) const
{
    if (!IsValid(z) || !(from < to))
        return 0.0;
    const auto& f = tables->costerKronig[z];
    if (from >= L1 && to <= L3) {
        if (from == L1)
            return to == L2 ? f[FL12_TRANS] : f[FL13_TRANS];
        return f[FL23_TRANS];
    }
    if (from >= M1 && to <= M5) {
        // FM12 ... FM15, FM23 ... FM25, FM34, FM35, FM45 in order.
        static constexpr int first[] = {FM12_TRANS, FM23_TRANS, FM34_TRANS, FM45_TRANS};
        return f[first[from - M1] + (to - from - 1)];
    }
    return 0.0;
}

double AtomicInfo::AtomicWeight(int z) const { return IsValid(z) ? tables->weight[z] : 0.0; }
double AtomicInfo::ElementDensity(int z) const { return IsValid(z) ? tables->density[z] : 0.0; }

double AtomicInfo::MassAttenuation(int z, double energy) const
{
    if (!IsValid(z) || !(energy > 0))
        return 0.0;
    return CS_Total(z, energy / 1000.0, nullptr);
}

EDX_Lines asLineId(const XrayTransition& transition, bool /*isDouble*/) noexcept
{
    for (int i = 0; i < EDX_LineCount; ++i)
        if (kLineTable[i].vacancy == transition.vacancy && kLineTable[i].source == transition.source)
            return static_cast<EDX_Lines>(i);
    return NoLine;
}

XrayTransition AsXrayTransition(int line) noexcept
{
    return detail::ValidLine(line) ? XrayTransition(kLineTable[line].vacancy, kLineTable[line].source) : XrayTransition();
}

int EDXSubShellOf(int line) noexcept { return detail::ValidLine(line) ? kLineTable[line].vacancy : -1; }

AtomicShellFamily toFamily(int line) noexcept
{
    const int s = EDXSubShellOf(line);
    if (s >= M1 && s <= M5)
        return M;
    if (s >= L1 && s <= L3)
        return L;
    return K;
}

std::string FamilyStr(AtomicShellFamily family)
{
    switch (family) {
    case K: return "K";
    case L: return "L";
    case M: return "M";
    }
    return "?";
}

std::string ShellStr(int subshell)
{
    if (subshell == SubShellK)
        return "K";
    struct Block { int first, last; const char* name; };
    static constexpr Block blocks[] = {{L1, L3, "L"}, {M1, M5, "M"}, {N1, N7, "N"}, {O1, O7, "O"}, {P1, P5, "P"}, {Q1, Q1, "Q"}};
    for (const auto& b : blocks)
        if (subshell >= b.first && subshell <= b.last)
            return b.name + std::to_string(subshell - b.first + 1);
    return "?";
}

std::string LineStr(int line, int notation)
{
    if (!detail::ValidLine(line))
        return "?";
    const auto& row = kLineTable[line];
    if (notation == 0 && row.siegbahn)
        return row.siegbahn;
    return ShellStr(row.vacancy) + "-" + ShellStr(row.source);
}

double Sigma(double energy, const EdxSpectrumAcquisitionInfo& info, double electronCreationEnergy)
{
    const double n = info.electronic_noise, fano = info.fano_factor;
    // A line's width is the detector's noise and the statistics of its charge added in squares, so
    // no record of a silicon detector is narrower than the statistics alone (the Fano limit: 118 eV
    // at Mn K-alpha with a Fano factor of 0.112). A record that states a narrower width has no real
    // noise (the square root of a negative square), and one whose noise or Fano factor is negative
    // or not a number describes no detector: its lines would have no width or a wrong one, and every
    // fit on them would silently find nothing. It is refused.
    if (!(n >= 0) || !std::isfinite(n) || !(fano >= 0) || !std::isfinite(fano) || !(electronCreationEnergy > 0))
        throw std::invalid_argument(DetectorRecordRefusal(info, electronCreationEnergy));
    return std::sqrt(n * n + electronCreationEnergy * fano * std::max(energy, 0.0));
}

void RequireDetectorRecord(const EdxSpectrumAcquisitionInfo& info, double electronCreationEnergy)
{
    (void)Sigma(0.0, info, electronCreationEnergy);
}

std::string DetectorRecordRefusal(const EdxSpectrumAcquisitionInfo& info, double electronCreationEnergy)
{
    constexpr double mnKAlpha = 5898.7, fwhmPerSigma = 2.3548200450309493;
    const double fano = info.fano_factor;
    char text[400];
    if (!(fano >= 0) || !std::isfinite(fano))
        std::snprintf(text, sizeof text,
                      "The detector record's Fano factor (%g) is not a detector's: the record is refused; give the "
                      "detector's Fano factor (about 0.11 for silicon).",
                      fano);
    else
        std::snprintf(text, sizeof text,
                      "The detector record's electronic noise (%g eV) is not a real width: a record narrower at Mn "
                      "K-alpha than its detector's statistics allow (%.1f eV with a Fano factor of %.3g) describes no "
                      "detector and is refused; give the detector's width at Mn K-alpha at or above that limit.",
                      info.electronic_noise, fwhmPerSigma * std::sqrt(std::max(electronCreationEnergy, 0.0) * fano * mnKAlpha), fano);
    return text;
}

void render_peak(const AtomicInfo&, float* spectrum, std::int64_t n, double offset, double dispersion,
                 const PeakParameters& peak, const EdxSpectrumAcquisitionInfo& info, bool)
{
    if (!(dispersion > 0))
        throw std::invalid_argument("render_peak: the dispersion must be positive.");
    if (n <= 0 || !spectrum)
        return;
    const double width = peak.width > 0 ? peak.width : Sigma(peak.energy, info);
    const double area = peak.height * PeakParameters::sq_2pi * width / dispersion;
    const double reach = 6.0 * width;
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((peak.energy - reach - offset) / dispersion)));
    const auto last = std::min<std::int64_t>(n, static_cast<std::int64_t>(std::ceil((peak.energy + reach - offset) / dispersion)) + 1);
    const double k = 1.0 / (std::sqrt(2.0) * width);
    for (std::int64_t j = first; j < last; ++j) {
        const double lo = offset + static_cast<double>(j) * dispersion - peak.energy;
        const double fraction = 0.5 * (std::erf((lo + dispersion) * k) - std::erf(lo * k));
        spectrum[j] += static_cast<float>(area * fraction);
    }
}

void render_peak(const AtomicInfo& atomic, std::vector<float>& spectrum, std::int64_t n, double offset, double dispersion,
                 const PeakParameters& peak, const EdxSpectrumAcquisitionInfo& info, bool cumulate)
{
    render_peak(atomic, spectrum.data(), std::min<std::int64_t>(n, static_cast<std::int64_t>(spectrum.size())), offset,
                dispersion, peak, info, cumulate);
}

LineIdentifier::LineIdentifier(int z, const XrayTransition& transition, double energy, double height, bool isDoubleLine)
    : LineIdentifier(z, asLineId(transition), energy, height, isDoubleLine)
{
}

LineIdentifier::LineIdentifier(int z, int line, double energy, double height, bool isDoubleLine)
{
    atomicNumber = z;
    lineId = detail::ValidLine(line) ? static_cast<EDX_Lines>(line) : NoLine;
    peak.energy = energy;
    peak.height = height;
    doubleLine = isDoubleLine;
}

double LineIdentifier::intensity(double dispersion) const
{
    if (!(dispersion > 0))
        return 0.0;
    return peak.height * PeakParameters::sq_2pi * peak.width / dispersion;
}

std::string LineIdentifier::FullLine(int notation) const
{
    static const AtomicInfo atomic;
    return atomic.Symbol(atomicNumber) + " " + LineStr(lineId, notation);
}

bool LineVisible(const KfactorDb& db, double energy, const std::pair<double, double>& range,
                 const EdxSpectrumAcquisitionInfo& info)
{
    if (!(energy >= range.first && energy <= range.second) || energy <= 0)
        return false;
    return db.DetectorEfficiency(energy, info) >= 0.01;
}

std::set<AtomicShellFamily> DeconvolutionFamilies(const AtomicInfo& atomic, int z, const std::pair<double, double>& range)
{
    std::set<AtomicShellFamily> families;
    for (int line = 0; line < EDX_LineCount; ++line) {
        const double e = atomic.EdgeEnergy(z, line);
        if (e >= range.first && e <= range.second && atomic.RadiativePartitioningFunction(z, line) >= 0.05)
            families.insert(toFamily(line));
    }
    return families;
}

std::vector<LineIdentifier> RecalibrateLineIdentifiers(const spectrum_info& acquired, const spectrum_info& calibrated,
                                                       const std::vector<LineIdentifier>& lines)
{
    if (!(acquired.dispersion > 0) || !(calibrated.dispersion > 0))
        throw std::invalid_argument("RecalibrateLineIdentifiers: the dispersion must be positive.");
    std::vector<LineIdentifier> out = lines;
    const double scale = acquired.dispersion / calibrated.dispersion;
    for (auto& l : out) {
        const double channel = (l.peak.energy - calibrated.offset) / calibrated.dispersion;
        l.peak.energy = acquired.offset + channel * acquired.dispersion;
        l.peak.width *= scale;
    }
    return out;
}

} // namespace Qyr::Imaging::Brix

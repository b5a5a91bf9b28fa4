// Ionisation cross-sections, detector efficiency and model k-factors.
#include "BrixLib/Kfactors.h"

#include "Physics.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Qyr::Imaging::Brix {

namespace detail {

constexpr double kBetheConstant = 6.51e-20;   // cm² keV²
constexpr double kElectronRestEnergy = 511.0; // keV

int ShellOccupancy(int subshell)
{
    switch (subshell) {
    case SubShellK: case L1: case M1: return 2;
    case L2: case M2: return 2;
    case L3: case M3: return 4;
    case M4: return 4;
    case M5: return 6;
    default: return 2;
    }
}

// One absorbing layer: the elements by mass fraction, density g/cm³ and thickness cm.
struct Layer {
    std::map<int, double> composition;
    double density;
    double thickness;
};

std::vector<Layer> WindowLayers(int preset)
{
    using namespace Spectrum;
    const std::map<int, double> polymer{{6, 0.69}, {1, 0.03}, {7, 0.08}, {8, 0.20}};   // polyimide
    const std::map<int, double> nitride{{14, 0.60}, {7, 0.40}};                       // Si3N4
    switch (preset) {
    case EdxDetectorPreset::UltraThinWindow: return {{polymer, 1.42, 0.3e-4}, {{{13, 1.0}}, 2.70, 0.04e-4}};
    case EdxDetectorPreset::BerylliumWindow: return {{{{4, 1.0}}, 1.85, 7.6e-4}};
    case EdxDetectorPreset::Ozmund33: return {{nitride, 3.17, 0.04e-4}, {{{13, 1.0}}, 2.70, 0.03e-4}};
    case EdxDetectorPreset::Amptek: return {{nitride, 3.17, 0.15e-4}, {{{13, 1.0}}, 2.70, 0.25e-4}};
    default: return {};
    }
}

// The Bethe bracket ln(c·U) (with its relativistic terms, κ = ln c + ...) near the edge: ln U + κ·(1
// − exp(−(U − 1)/1.1)). From about six times the edge up it is the high-energy form (within 0.5 %
// of the bracket at U = 6); down to the edge it stays positive for κ > −1 and goes to zero as (1 +
// κ/1.1)(U − 1), the plain bracket having gone negative below U ≈ 1.5 (K) and 1.7 (L, M). Against
// Casnati's K cross-section, fitted to measurements from the edge up, its shape from U = 4 down to
// 1.1 lies within 25 % for edges of 1 to 20 keV (the plain bracket: 0 below U ≈ 1.6, half at U = 2).
// κ is held above −0.95 (it reaches −0.86 for L shells at 300 kV).
double ThresholdBracket(double u, double kappa)
{
    kappa = std::max(kappa, -0.95);
    return std::log(u) + kappa * (1.0 - std::exp(-(u - 1.0) / 1.1));
}

constexpr double kDeadLayerCm = 0.05e-4;
constexpr double kCrystalCm = 450e-4;
constexpr double kSiliconDensity = 2.33;

} // namespace detail

EDX_Lines PrincipalLine(const AtomicInfo& atomic, int z, AtomicShellFamily family)
{
    // A line is emitted per vacancy of its subshell by the subshell's fluorescence yield times its
    // share of the radiative decays; a line whose subshell has no yield is never seen (barium's
    // M5-N3 line, the largest share of the M5 decays, while the atomic data give M5 no yield).
    auto emitted = [&](int line) {
        return atomic.RadiativePartitioningFunction(z, line) * atomic.FluorescenceYield(z, EDXSubShellOf(line));
    };
    const int preferred = family == K ? KA1 : family == L ? LA1 : MA1;
    if (emitted(preferred) > 0)
        return static_cast<EDX_Lines>(preferred);
    int best = NoLine;
    double most = 0;
    for (int line = 0; line < EDX_LineCount; ++line) {
        const double e = emitted(line);
        if (toFamily(line) == family && e > most) {
            most = e;
            best = line;
        }
    }
    return static_cast<EDX_Lines>(best);
}

KfactorDb::KfactorDb(const AtomicInfo& a) : atomic(a) {}

double KfactorDb::CrossSection(int z, int subshell, double highTension, int method) const
{
    const double ec = atomic.AbsorptionEdge(z, subshell) / 1000.0;   // keV
    const double e0 = highTension / 1000.0;
    if (!(ec > 0) || !(e0 > ec))
        return 0.0;
    const double u = e0 / ec;
    const double n = detail::ShellOccupancy(subshell);
    const bool kShell = subshell == SubShellK;
    using detail::kBetheConstant;
    switch (method) {
    case BoteSalvat: {
        // Relativistic Bethe: σ = C·n·b/(Ec·T)·[ln(c·T/Ec) − ln(1−β²) − β²], T = m c² β² / 2, its
        // bracket written ln U + κ with κ = ln c + ln(T/E0) − ln(1−β²) − β² and taken near the
        // edge as ThresholdBracket gives it: the high-energy form from about six times the edge
        // up, positive down to the edge, where the plain bracket went negative below U ≈ 1.5.
        const double gamma = 1.0 + e0 / detail::kElectronRestEnergy;
        const double beta2 = 1.0 - 1.0 / (gamma * gamma);
        const double t = 0.5 * detail::kElectronRestEnergy * beta2;
        const double b = kShell ? 0.9 : 0.8, c = kShell ? 0.65 : 0.6;
        const double kappa = std::log(c) + std::log(t / e0) - std::log(1.0 - beta2) - beta2;
        return kBetheConstant * n * b / (ec * t) * detail::ThresholdBracket(u, kappa);
    }
    case BrownPowell: {
        const double b = kShell ? 0.9 : 0.82, c = kShell ? 0.65 : 0.55;
        return kBetheConstant * n * b * detail::ThresholdBracket(u, std::log(c)) / (u * ec * ec);
    }
    case GreenCosslett:
        return kBetheConstant * n * std::log(u) / (u * ec * ec);
    case Gryzinski: {
        const double f = std::pow((u - 1.0) / (u + 1.0), 1.5) *
                         (1.0 + 2.0 / 3.0 * (1.0 - 1.0 / (2.0 * u)) * std::log(2.7 + std::sqrt(u - 1.0)));
        return kBetheConstant * n * f / (u * ec * ec);
    }
    case SchreiberWims: {
        const double b = kShell ? 1.0 : 0.8, m = kShell ? 0.9 : 0.85;
        return kBetheConstant * n * b * std::log(u) / (std::pow(u, m) * ec * ec);
    }
    case Lotz:
        return 4.5e-20 * n * std::log(u) / (u * ec * ec);
    default:
        return 0.0;
    }
}

double KfactorDb::MixtureAttenuation(const std::map<int, double>& massFractions, double energy) const
{
    double mu = 0;
    for (const auto& [z, w] : massFractions)
        mu += w * atomic.MassAttenuation(z, energy);
    return mu;
}

namespace detail {

double WindowOpticalDepth(const KfactorDb& db, double energy, const EdxSpectrumAcquisitionInfo& info)
{
    double depth = 0;
    for (const auto& layer : WindowLayers(info.detector_preset))
        depth += db.MixtureAttenuation(layer.composition, energy) * layer.density * layer.thickness;
    return depth;
}

} // namespace detail

double KfactorDb::DetectorEfficiency(double energy, const EdxSpectrumAcquisitionInfo& info) const
{
    if (!(energy > 0))
        return 0.0;
    double t = std::exp(-detail::WindowOpticalDepth(*this, energy, info));
    const double muSi = atomic.MassAttenuation(14, energy) * detail::kSiliconDensity;
    t *= std::exp(-muSi * detail::kDeadLayerCm);
    return t * (1.0 - std::exp(-muSi * detail::kCrystalCm));
}

double KfactorDb::VacancyCrossSection(int z, int subshell, double highTension, int method) const
{
    const int first = subshell >= L1 && subshell <= L3 ? L1 : subshell >= M1 && subshell <= M5 ? M1 : subshell;
    // The vacancies of each subshell of the shell in order, each taking those moved to it from
    // the ones before.
    double vacancies[5] = {};
    for (int s = first; s <= subshell; ++s) {
        double v = CrossSection(z, s, highTension, method);
        for (int from = first; from < s; ++from)
            v += atomic.CosterKronig(z, from, s) * vacancies[from - first];
        vacancies[s - first] = v;
    }
    return vacancies[subshell - first];
}

double KfactorDb::ModelInverse(int z, AtomicShellFamily family, double highTension,
                               const EdxSpectrumAcquisitionInfo& info, int method) const
{
    const EDX_Lines line = PrincipalLine(atomic, z, family);
    if (line == NoLine)
        return 0.0;
    const int shell = EDXSubShellOf(line);
    const double q = VacancyCrossSection(z, shell, highTension, method);
    const double omega = atomic.FluorescenceYield(z, shell);
    const double a = atomic.RadiativePartitioningFunction(z, line);
    const double eps = DetectorEfficiency(atomic.EdgeEnergy(z, line), info);
    const double weight = atomic.AtomicWeight(z);
    if (!(weight > 0))
        return 0.0;
    return q * omega * a * eps / weight;
}

double KfactorDb::Kfactor(int z, AtomicShellFamily family, double highTension, const EdxSpectrumAcquisitionInfo& info,
                          int method) const
{
    if (auto it = user.find({z, static_cast<int>(family)}); it != user.end())
        return it->second;
    const double inverse = ModelInverse(z, family, highTension, info, method);
    const double reference = ModelInverse(14, K, highTension, info, method);
    if (!(inverse > 0) || !(reference > 0))
        return 0.0;
    return reference / inverse;
}

void KfactorDb::SetUserKfactor(int z, AtomicShellFamily family, double k) { user[{z, static_cast<int>(family)}] = k; }

void KfactorDb::LoadUserTable(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("Cannot open the k-factor table \"" + path + "\".");
    std::string text;
    int row = 0;
    while (std::getline(in, text)) {
        ++row;
        if (auto hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        std::istringstream fields(text);
        int z = 0;
        std::string family;
        double k = 0;
        if (!(fields >> z)) {
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
        }
        if (!(fields >> family >> k) || !AtomicInfo::IsValid(z) || !(k > 0) ||
            (family != "K" && family != "L" && family != "M"))
            throw std::runtime_error("Unreadable k-factor table \"" + path + "\" at line " + std::to_string(row) + ".");
        SetUserKfactor(z, family == "K" ? K : family == "L" ? L : M, k);
    }
}

} // namespace Qyr::Imaging::Brix

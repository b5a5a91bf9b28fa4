#pragma once
// Model k-factors of thin-film EDS quantification, k ∝ A / (Q(E0) · ω · a · ε(E)), and the
// detector efficiency they use. A user table, when loaded, overrides the model values.

#include "BrixLib/AtomicData.h"

#include <map>
#include <string>

namespace Qyr::Imaging::Brix {

// The inner-shell ionisation cross-section behind Q (README names each formula).
enum EDX_IonizationCrossSectionMethods : std::int32_t {
    BoteSalvat = 0,      // relativistic Bethe form
    BrownPowell = 1,     // Powell's Bethe parameters
    GreenCosslett = 2,
    Gryzinski = 3,
    SchreiberWims = 4,
    Lotz = 5,
};

// The strongest line of an element family that is emitted (α1 first, else the line with the most
// emission per vacancy of its subshell: fluorescence yield × radiative share); NoLine when none.
EDX_Lines PrincipalLine(const AtomicInfo& atomic, int z, AtomicShellFamily family);

class KfactorDb {
public:
    KfactorDb() = default;
    explicit KfactorDb(const AtomicInfo& atomic);

    const AtomicInfo& Atomic() const { return atomic; }

    // Cross-section per atom for creating a vacancy in `subshell` of element z by electrons of
    // `highTension` volts, cm²; 0 below the edge or for an unknown method.
    double CrossSection(int z, int subshell, double highTension, int method) const;
    // Vacancies in `subshell` per atom and unit of fluence, cm²: its own ionisation and the
    // vacancies that Coster-Kronig transitions bring from the lower subshells of its shell (L1 to
    // L2 and L3, L2 to L3; M1 to M5 in order). What each line of the subshell is emitted from.
    double VacancyCrossSection(int z, int subshell, double highTension, int method) const;

    // Fraction of photons of `energy` eV that the detector (window, dead layer, crystal)
    // records, for the record's window kind.
    double DetectorEfficiency(double energy, const EdxSpectrumAcquisitionInfo& info) const;

    // k-factor of an element family relative to Si K under the same conditions; 0 when the
    // family has no line or is not excited.
    double Kfactor(int z, AtomicShellFamily family, double highTension, const EdxSpectrumAcquisitionInfo& info,
                   int method = BoteSalvat) const;

    // Mass attenuation of a mixture at `energy`: Σ w_i · (μ/ρ)_i, cm²/g. `massFractions` maps
    // atomic number to mass fraction.
    double MixtureAttenuation(const std::map<int, double>& massFractions, double energy) const;

    // User k-factors override the model ones for their (Z, family).
    void SetUserKfactor(int z, AtomicShellFamily family, double k);
    // Reads "Z family k" rows (family K, L or M; "#" starts a comment). Raises
    // std::runtime_error naming the file and the line on unreadable input.
    void LoadUserTable(const std::string& path);
    void ClearUserTable() { user.clear(); }

private:
    double ModelInverse(int z, AtomicShellFamily family, double highTension, const EdxSpectrumAcquisitionInfo& info,
                        int method) const;

    AtomicInfo atomic;
    std::map<std::pair<int, int>, double> user;
};

} // namespace Qyr::Imaging::Brix

#include "BrixLib/AtomicData.h"
#include "BrixLib/Kfactors.h"

#include "RenderedSpectra.h"


#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

namespace AtomicDataTest {

using namespace Qyr::Imaging::Brix;

namespace {

struct TabulatedEnergy {
    const char* name;
    int z;
    int line;
    double energy;   // eV, tabulated
};

TEST(AtomicData, LineEnergiesMatchTabulatedValues)
{
    const AtomicInfo atomic;
    const TabulatedEnergy rows[] = {
        {"Fe Ka1", 26, KA1, 6403.8}, {"Cu Ka1", 29, KA1, 8047.8}, {"Cu Ka2", 29, KA2, 8027.8},
        {"Au La1", 79, LA1, 9713.3}, {"Au Ma1", 79, MA1, 2122.9}, {"O Ka1", 8, KA1, 524.9},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(atomic.EdgeEnergy(r.z, r.line), r.energy, 3.0) << r.name;
}

TEST(AtomicData, AbsorptionEdgesMatchTabulatedValues)
{
    const AtomicInfo atomic;
    EXPECT_NEAR(atomic.AbsorptionEdge(14, SubShellK), 1839.0, 2.0);   // Si K
    EXPECT_NEAR(atomic.AbsorptionEdge(6, SubShellK), 284.2, 2.0);     // C K
    EXPECT_NEAR(atomic.AbsorptionEdge(29, L3), 932.7, 3.0);           // Cu L3
}

TEST(AtomicData, SymbolsAndWeights)
{
    const AtomicInfo atomic;
    EXPECT_EQ(atomic.Symbol(26), "Fe");
    EXPECT_EQ(atomic.NumberFromSymbol("Cu"), 29);
    EXPECT_EQ(atomic.NumberFromSymbol("Xx"), 0);
    EXPECT_NEAR(atomic.AtomicWeight(8), 15.999, 0.01);
    EXPECT_NEAR(atomic.MassAttenuation(29, 8047.8), 52.0, 3.0);   // Cu at Cu Ka, cm²/g
}

TEST(AtomicData, OutsideTheTablesAnswersNoLine)
{
    const AtomicInfo atomic;
    for (int z : {0, -3, 99, 1000})
        for (int line : {0, 8, 75}) {
            EXPECT_EQ(atomic.RadiativePartitioningFunction(z, line), 0.0);
            EXPECT_EQ(atomic.EdgeEnergy(z, line), 0.0);
        }
    for (int line : {-1, 76, 1 << 20}) {
        EXPECT_EQ(atomic.RadiativePartitioningFunction(26, line), 0.0);
        EXPECT_EQ(atomic.EdgeEnergy(26, line), 0.0);
        EXPECT_EQ(AsXrayTransition(line), XrayTransition());
        EXPECT_EQ(EDXSubShellOf(line), -1);
    }
    EXPECT_EQ(atomic.Symbol(99), "");
    // Iron has no M alpha line.
    EXPECT_EQ(atomic.RadiativePartitioningFunction(26, MA1), 0.0);
}

TEST(AtomicData, DefaultLineTablesMeanWhatTheyAreFor)
{
    const AtomicInfo atomic;
    EXPECT_EQ(AsXrayTransition(0), XrayTransition(SubShellK, L3));
    EXPECT_EQ(AsXrayTransition(1), XrayTransition(SubShellK, L2));
    EXPECT_EQ(AsXrayTransition(8), XrayTransition(L3, M5));
    EXPECT_EQ(AsXrayTransition(9), XrayTransition(L3, M4));
    EXPECT_EQ(AsXrayTransition(26), XrayTransition(M5, N7));
    EXPECT_EQ(AsXrayTransition(27), XrayTransition(M5, N6));
    const int a = asLineId(XrayTransition(20, 23), false);
    const int b = asLineId(XrayTransition(21, 24), false);
    ASSERT_NE(a, NoLine);
    ASSERT_NE(b, NoLine);
    EXPECT_NE(a, b);
    // Real lines: uranium has both, with energies of the M zeta lines.
    EXPECT_GT(atomic.RadiativePartitioningFunction(92, a), 0.0);
    EXPECT_GT(atomic.RadiativePartitioningFunction(92, b), 0.0);
    EXPECT_GT(atomic.EdgeEnergy(92, a), 2000.0);
    EXPECT_LT(atomic.EdgeEnergy(92, a), atomic.EdgeEnergy(92, MA1));
}

// The IUPAC name (vacancy-source) of every line code, as the published numbering lists them.
constexpr const char* kIupacNames[EDX_LineCount] = {
    "K-L3", "K-L2", "K-M3", "K-M2", "K-N3", "K-N2", "K-M5", "K-M4",                                   // 0-7
    "L3-M5", "L3-M4", "L2-M4", "L3-N5", "L1-M3", "L1-M2", "L3-O4", "L3-N1", "L3-O1", "L2-N4", "L1-N2", // 8-18
    "L1-N3", "L2-O4", "L2-N1", "L3-M1", "L2-M1", "L3-M3", "L3-M2",                                    // 19-25
    "M5-N7", "M5-N6", "M4-N6", "M3-N5", "M5-N3", "M4-N2", "M3-N4", "M2-N4", "M3-N1", "M1-N3",          // 26-35
    "K-N5", "K-N4", "K-O3", "K-O2", "L1-M4", "L1-M5", "L2-M3", "L3-N4", "L3-N6", "L3-N7",              // 36-45
    "L2-N6", "L1-N5", "L1-N4", "L3-O3", "L3-O5", "L2-O1", "L2-N5", "L1-O2", "L1-O3", "L2-N2",          // 46-55
    "L2-N3", "L3-N2", "L3-N3", "L1-N1", "M4-N3", "M3-O5", "M3-O4", "M3-O1", "M2-N1", "M5-O3",          // 56-65
    "M4-O2", "M4-O3", "M1-N2", "M2-O4", "L2-O2", "L3-O2", "L1-O4", "K-O4", "K-O5", "K-P3",            // 66-75
};

TEST(AtomicData, LineTableIsConsistent)
{
    const AtomicInfo atomic;
    for (int line = 0; line < EDX_LineCount; ++line) {
        SCOPED_TRACE(kIupacNames[line]);
        EXPECT_EQ(asLineId(AsXrayTransition(line)), line) << line;
        // Each code is the transition its IUPAC name gives, and its family the shell of the
        // vacancy, the name's first letter.
        const XrayTransition transition = AsXrayTransition(line);
        EXPECT_EQ(ShellStr(transition.vacancy) + "-" + ShellStr(transition.source), kIupacNames[line]) << line;
        EXPECT_EQ(LineStr(line, 1), kIupacNames[line]) << line;
        const char shell = kIupacNames[line][0];
        const AtomicShellFamily family = shell == 'K' ? K : shell == 'L' ? L : M;
        ASSERT_TRUE(shell == 'K' || shell == 'L' || shell == 'M') << line;
        EXPECT_EQ(toFamily(line), family) << line;
        EXPECT_EQ(FamilyStr(toFamily(line)), std::string(1, shell)) << line;
    }
    // Outside the table: K (the documented answer for a code that names no line).
    EXPECT_EQ(toFamily(-1), K);
    EXPECT_EQ(toFamily(EDX_LineCount), K);
    EXPECT_EQ(toFamily(KA1), K);
    EXPECT_EQ(toFamily(LB1), L);
    EXPECT_EQ(toFamily(MA2), M);
    EXPECT_EQ(FamilyStr(L), "L");
    EXPECT_EQ(ShellStr(M5), "M5");
    // The shares of one vacancy's decays add up to at most 1.
    for (int z : {26, 47, 79}) {
        double kSum = 0;
        for (int line = 0; line < EDX_LineCount; ++line)
            if (EDXSubShellOf(line) == SubShellK)
                kSum += atomic.RadiativePartitioningFunction(z, line);
        EXPECT_GT(kSum, 0.9) << z;
        EXPECT_LE(kSum, 1.0 + 1e-9) << z;
    }
}

TEST(AtomicData, SigmaFollowsNoiseAndFano)
{
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.electronic_noise = 30.0;
    edx.fano_factor = 0.12;
    EXPECT_DOUBLE_EQ(Sigma(0.0, edx), 30.0);
    EXPECT_NEAR(Sigma(5898.0, edx, g_electronCreationEnergy_Si), std::sqrt(900.0 + 3.8 * 0.12 * 5898.0), 1e-12);
    // Mn Ka FWHM of such a detector is about 130 eV.
    EXPECT_NEAR(2.3548 * Sigma(5898.0, edx), 130.0, 15.0);
}

TEST(AtomicData, RenderedPeakHasItsArea)
{
    const AtomicInfo atomic;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    std::vector<float> spectrum(1000, 0.0f);
    const PeakParameters peak{4000.0, 100.0, 50.0};
    render_peak(atomic, spectrum, 1000, 0.0, 10.0, peak, edx, false);
    const double total = std::accumulate(spectrum.begin(), spectrum.end(), 0.0);
    LineIdentifier line(26, KA1, 4000.0, 100.0);
    line.peak.width = 50.0;
    EXPECT_NEAR(total, line.intensity(10.0), 1e-3 * total);
    EXPECT_NEAR(spectrum[400], 100.0 * 0.98, 2.0);   // channel 400 spans 4000-4010
    EXPECT_THROW(render_peak(atomic, spectrum, 1000, 0.0, 0.0, peak, edx, false), std::invalid_argument);
    // A peak off the axis adds nothing and reads nothing outside.
    std::vector<float> small(10, 0.0f);
    render_peak(atomic, small, 10, 0.0, 10.0, {5000.0, 1.0, 10.0}, edx, false);
    EXPECT_EQ(std::accumulate(small.begin(), small.end(), 0.0), 0.0);
}

TEST(AtomicData, LineIdentifierNames)
{
    const LineIdentifier fe(26, XrayTransition(SubShellK, L3), 6403.8, 0.0, false);
    EXPECT_EQ(fe.lineId, KA1);
    EXPECT_EQ(fe.family(), K);
    EXPECT_EQ(fe.FullLine(0), "Fe Ka1");
    EXPECT_EQ(fe.FullLine(1), "Fe K-L3");
}

TEST(Kfactors, DetectorEfficiencyFollowsTheWindow)
{
    const KfactorDb db{AtomicInfo()};
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::Windowless;
    const double open = db.DetectorEfficiency(525.0, edx);
    edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::BerylliumWindow;
    const double beryllium = db.DetectorEfficiency(525.0, edx);
    EXPECT_GT(open, 0.8);
    EXPECT_LT(beryllium, 0.01);   // a Be window stops O K
    EXPECT_GT(db.DetectorEfficiency(8000.0, edx), 0.95);
    // The crystal lets hard X-rays through.
    EXPECT_LT(db.DetectorEfficiency(60000.0, edx), 0.3);
}

TEST(Kfactors, CrossSectionsAreZeroBelowTheEdgeAndPositiveAbove)
{
    const KfactorDb db{AtomicInfo()};
    for (int method = 0; method <= 5; ++method) {
        EXPECT_EQ(db.CrossSection(29, SubShellK, 8000.0, method), 0.0) << method;
        const double q = db.CrossSection(29, SubShellK, 200e3, method);
        EXPECT_GT(q, 1e-23) << method;
        EXPECT_LT(q, 1e-20) << method;
    }
    EXPECT_EQ(db.CrossSection(29, SubShellK, 200e3, 6), 0.0);
}

// Just above its edge a shell is ionised: every model's cross-section is positive from an overvoltage
// of 1.02 up (the Bethe forms' ln(c U) went negative below U = 1/c, 1.54 for K shells, and was
// clipped to nothing), at the beams of a scanning microscope and of a TEM alike. Near the edge the
// default model follows the shape of Casnati's K cross-section, fitted to measurements from the edge
// up (RenderedSpectra.h), within 30 % against its value at U = 4 (0.77-1.24 from sodium to
// molybdenum at U = 1.1 to 1.6).
TEST(Kfactors, CrossSectionsArePositiveFromTheEdgeUp)
{
    const KfactorDb db{AtomicInfo()};
    const AtomicInfo& atomic = db.Atomic();
    for (int z = 5; z <= 92; ++z)
        for (const int shell : {int(SubShellK), int(L3), int(M5)}) {
            const double edge = atomic.AbsorptionEdge(z, shell);
            if (!(edge > 100))
                continue;
            for (int method = 0; method <= 5; ++method)
                for (const double u : {1.02, 1.1, 1.3, 1.5, 1.6, 2.0})
                    EXPECT_GT(db.CrossSection(z, shell, u * edge, method), 0.0)
                        << atomic.Symbol(z) << " shell " << shell << " method " << method << " U " << u;
        }
    // Uranium's K shell (115.6 keV) under 200 and 300 kV electrons.
    for (const double beam : {200e3, 300e3})
        EXPECT_GT(db.CrossSection(92, SubShellK, beam, BoteSalvat), 0.0) << beam;
    for (int z = 11; z <= 42; ++z) {
        const double edge = atomic.AbsorptionEdge(z, SubShellK);
        const double reference = db.CrossSection(z, SubShellK, 4 * edge, BoteSalvat) / BrixRendered::CasnatiK(4 * edge, edge);
        for (const double u : {1.1, 1.2, 1.4, 1.6}) {
            const double shape = db.CrossSection(z, SubShellK, u * edge, BoteSalvat) / BrixRendered::CasnatiK(u * edge, edge);
            EXPECT_NEAR(shape / reference, 1.0, 0.3) << atomic.Symbol(z) << " U " << u;
        }
    }
}

// The heavy elements' L and M families line by line, emitted under 200 kV electrons (vacancies
// with the Coster-Kronig transfers, fluorescence yield, radiative share), against the same sum
// made from other published atomic data: the yields and Coster-Kronig probabilities of Chen,
// Crasemann and Mark (L 1981, M 1980 and 1983, with EADL's M transfers) and the radiative rates of
// Scofield (L, 1974) and Bhalla (M, 1970), with the vacancies of the same Bethe cross-sections.
// Published EDS tables give gold's M2-N4 line about 1 % of M-alpha. The atomic data disagree more
// on the M-beta of tantalum and tungsten (0.33 to 0.57 of M-alpha1), which is left out.
struct PublishedRatio {
    const char* name;
    int z;
    int line;
    int reference;
    double ratio;       // the line over the reference line, emitted
    double tolerance;   // relative
};

TEST(Kfactors, HeavyFamiliesHoldThePublishedLineRatios)
{
    const KfactorDb db{AtomicInfo()};
    const AtomicInfo& atomic = db.Atomic();
    const int m2n4 = asLineId(XrayTransition(M2, N4));
    const PublishedRatio rows[] = {
        {"Ta M2-N4", 73, m2n4, MA1, 0.0133, 0.5}, {"W M2-N4", 74, m2n4, MA1, 0.0136, 0.5},
        {"Pt M2-N4", 78, m2n4, MA1, 0.0133, 0.5}, {"Au M2-N4", 79, m2n4, MA1, 0.0135, 0.5},
        {"Hg M2-N4", 80, m2n4, MA1, 0.0128, 0.5}, {"Pb M2-N4", 82, m2n4, MA1, 0.0129, 0.5},
        {"Pt M-beta", 78, MB, MA1, 0.578, 0.15}, {"Au M-beta", 79, MB, MA1, 0.576, 0.15},
        {"Pb M-beta", 82, MB, MA1, 0.572, 0.15}, {"Au M-gamma", 79, MG, MA1, 0.041, 0.25},
        {"Ta L-beta1", 73, LB1, LA1, 0.445, 0.15}, {"Ta L-beta2", 73, LB2, LA1, 0.176, 0.15},
        {"Ta L-gamma1", 73, LG1, LA1, 0.082, 0.15}, {"Ta L-beta3", 73, LB3, LA1, 0.112, 0.15},
        {"W L-beta1", 74, LB1, LA1, 0.448, 0.15}, {"W L-beta2", 74, LB2, LA1, 0.177, 0.15},
        {"W L-gamma1", 74, LG1, LA1, 0.083, 0.15}, {"Au L-beta1", 79, LB1, LA1, 0.379, 0.15},
        {"Au L-beta2", 79, LB2, LA1, 0.187, 0.15}, {"Au L-gamma1", 79, LG1, LA1, 0.075, 0.15},
        {"Au L-beta3", 79, LB3, LA1, 0.071, 0.25}, {"Pb L-beta1", 82, LB1, LA1, 0.360, 0.15},
        {"Pb L-beta2", 82, LB2, LA1, 0.192, 0.15}, {"Pb L-gamma1", 82, LG1, LA1, 0.073, 0.15},
    };
    auto emitted = [&](int z, int line) {
        const int shell = EDXSubShellOf(line);
        return db.VacancyCrossSection(z, shell, 200e3, BoteSalvat) * atomic.FluorescenceYield(z, shell) *
               atomic.RadiativePartitioningFunction(z, line);
    };
    for (const auto& r : rows) {
        const double ratio = emitted(r.z, r.line) / emitted(r.z, r.reference);
        EXPECT_NEAR(ratio / r.ratio, 1.0, r.tolerance) << r.name << ": " << ratio << " against " << r.ratio;
    }
}

TEST(Kfactors, ModelValuesAndUserOverride)
{
    KfactorDb db{AtomicInfo()};
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    EXPECT_NEAR(db.Kfactor(14, K, 200e3, edx), 1.0, 1e-12);
    // Cliff-Lorimer k(Fe/Si) at 200 kV is near 1.3-1.5 for a windowless detector.
    const double kFe = db.Kfactor(26, K, 200e3, edx);
    EXPECT_GT(kFe, 1.0);
    EXPECT_LT(kFe, 2.0);
    EXPECT_EQ(db.Kfactor(1, K, 200e3, edx), 0.0);
    db.SetUserKfactor(26, K, 3.25);
    EXPECT_EQ(db.Kfactor(26, K, 200e3, edx), 3.25);
}

} // namespace

} // namespace AtomicDataTest

// Thin-film spectra rendered from known mass fractions, identified and quantified the way the
// spectrum quantification drives the library: the elements found by the peak classifier over the
// modelled background (or chosen by hand), each quantified by its default family with every other
// family of it on the axis fitted beside it.

#include "BrixLib/Identification.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace KnownCompositionTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::DefaultFamily;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;
using BrixTest::SettingsFor;

namespace {

struct Row {
    const char* name;
    std::map<int, double> truth;   // mass fractions by atomic number
};

// Specimens a user meets: no overlap, light K lines under heavy L or M lines, a K-beta on its
// neighbour's K-alpha, oxides with one overlap, traces.
const Row kRows[] = {
    {"Al Fe (no overlap)", {{13, 0.30}, {26, 0.70}}},
    {"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
    {"MoS2 (Mo L on S K)", {{16, 0.4006}, {42, 0.5994}}},
    {"PbS (Pb M on S K)", {{16, 0.1340}, {82, 0.8660}}},
    {"WSi2 (W M on Si K)", {{14, 0.2340}, {74, 0.7660}}},
    {"Mn Fe (Mn K-beta on Fe K-alpha)", {{25, 0.30}, {26, 0.70}}},
    {"Ti V (Ti K-beta on V K-alpha)", {{22, 0.50}, {23, 0.50}}},
    {"V Cr (V K-beta on Cr K-alpha)", {{23, 0.30}, {24, 0.70}}},
    {"Fe Co (Fe K-beta on Co K-alpha)", {{26, 0.60}, {27, 0.40}}},
    {"Fe with 5 % Mn", {{25, 0.05}, {26, 0.95}}},
    {"BaTiO3 (Ba L on Ti K)", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
    {"PbMoO4 (Pb M, Mo L)", {{8, 0.1743}, {42, 0.2613}, {82, 0.5644}}},
    {"Fe with 2 % Cr", {{24, 0.02}, {26, 0.98}}},
    {"Al2O3 with 2 % Ti", {{8, 0.4613}, {13, 0.5187}, {22, 0.02}}},
};

std::set<int> Identify(const std::vector<float>& counts, const spectrum_info& info, Qyr::Imaging::Thread::ThreadPool* pool,
                       double beginEnergy = 200, PeakIdFindings* findings = nullptr)
{
    const AtomicInfo atomic;
    std::unique_ptr<ModeledBackgroundFitter> fitter(
        CreateBackgroundModeled(info, 2048, atomic, beginEnergy, {}, 2, nullptr));
    const float* b = fitter->Background(counts.data());
    const std::vector<float> background(b, b + 2048);
    const PeakIdClassifier classifier(pool, atomic, info, 2048, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
    PeakIdParameters parameters;
    for (int z = 1; z <= 96; ++z)
        parameters.preferredFamilies[z] = DefaultFamily(z);
    std::set<int> found;
    PeakIdFindings seen;
    for (const auto& l : classifier.eval(counts, background, parameters, seen))
        found.insert(l.atomicNumber);
    if (findings)
        *findings = seen;
    return found;
}

std::string Describe(const Composition& c)
{
    const AtomicInfo atomic;
    std::string text;
    for (const auto& e : c.elements)
        text += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 5) + "  ";
    return text;
}

// An energy as the results' texts give it: one decimal, none for a whole number.
std::string EnergyText(double electronVolts)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", electronVolts);
    std::string out = text;
    if (out.size() > 2 && out.substr(out.size() - 2) == ".0")
        out.resize(out.size() - 2);
    return out + " eV";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The elements chosen that the composition must name as not quantified, and the reason each must
// give: one of its family has no line at all (hydrogen), its principal line below the begin energy
// or above the end of the analysed range.
std::map<int, std::string> OutsideTheRange(const std::vector<EnabledFamily>& families, double beginEnergy, double end)
{
    const AtomicInfo atomic;
    std::map<int, std::vector<std::string>> reasons;
    std::set<int> inside;
    for (const auto& f : families) {
        const EDX_Lines line = PrincipalLine(atomic, f.atomicNumber, f.family);
        const double e = line == NoLine ? 0.0 : atomic.EdgeEnergy(f.atomicNumber, line);
        const std::string family = FamilyStr(f.family);
        if (line == NoLine)
            reasons[f.atomicNumber].push_back("it has no " + family + " line");
        else if (e < beginEnergy)
            reasons[f.atomicNumber].push_back("its " + family + " line (" + EnergyText(e) +
                                              ") lies below the begin energy (" + EnergyText(beginEnergy) + ")");
        else if (e > end)
            reasons[f.atomicNumber].push_back("its " + family + " line (" + EnergyText(e) + ") lies above the end");
        else
            inside.insert(f.atomicNumber);
    }
    std::map<int, std::string> out;
    for (const auto& [z, texts] : reasons)
        if (!inside.count(z))
            for (const auto& text : texts)
                out[z] += (out[z].empty() ? "" : "; ") + text;
    return out;
}

// Quantifies the counts with the settings and checks the composition against the truth (mass
// fractions of the elements expected): each fraction within 0.03, no other element above 1 %, none
// missing, each quantified by its default family with a positive intensity, no fitted line with a
// negative intensity, and the lines of the quantified family carrying its k-factor. Every element
// chosen whose family has no line in the analysed range is named as not quantified with its
// reason, and the notes say that the fractions leave it out; with none, there are no notes.
Composition CheckComposition(std::vector<float>& counts, const spectrum_info& info, const EdxQuantifier::Settings& settings,
                             const std::map<int, double>& truth)
{
    const EdxQuantifier quantifier(settings, {info, static_cast<int>(counts.size())});
    const auto results = quantifier(FloatRef(counts, info), true, 0.0f);
    const std::string got = Describe(results.composition);
    const AtomicInfo atomic;
    const std::map<int, std::string> outside = OutsideTheRange(
        settings.enabledFamilies, std::max(settings.beginEnergy, info.offset),
        std::min(info.acquisition.high_tension, info.offset + static_cast<double>(counts.size()) * info.dispersion));
    std::map<int, std::string> unquantified;
    for (const auto& u : results.composition.unquantified) {
        unquantified[u.atomicNumber] = u.reason;
        EXPECT_EQ(u.families, std::set<AtomicShellFamily>{DefaultFamily(u.atomicNumber)}) << atomic.Symbol(u.atomicNumber);
    }
    std::string notes;
    for (const auto& note : results.composition.notes)
        notes += note + "\n";
    EXPECT_EQ(unquantified.size(), outside.size()) << got << "\n" << notes;
    for (const auto& [z, reason] : outside) {
        const std::string symbol = atomic.Symbol(z);
        EXPECT_TRUE(unquantified.count(z)) << symbol << " not named as not quantified: " << notes;
        EXPECT_TRUE(Contains(unquantified[z], reason)) << symbol << ": " << unquantified[z] << " / " << reason;
        EXPECT_TRUE(Contains(notes, symbol + " is not quantified: " + reason)) << notes;
        EXPECT_TRUE(Contains(notes, "normalised without") && Contains(notes, symbol)) << notes;
    }
    if (outside.empty() && settings.spectrumNotes.empty()) {
        EXPECT_TRUE(results.composition.notes.empty()) << notes;
    }
    std::set<int> quantified;
    for (const auto& e : results.composition.elements) {
        quantified.insert(e.atomicNumber);
        const auto expected = truth.find(e.atomicNumber);
        if (expected == truth.end()) {
            EXPECT_LE(e.massFraction, 0.01) << "invented Z=" << e.atomicNumber << ": " << got;
            continue;
        }
        EXPECT_NEAR(e.massFraction, expected->second, 0.03) << "Z=" << e.atomicNumber << ": " << got;
        EXPECT_EQ(e.families, std::set<AtomicShellFamily>{DefaultFamily(e.atomicNumber)});
        EXPECT_GT(e.netIntensity, 0.0) << "Z=" << e.atomicNumber;
    }
    for (const auto& [z, w] : truth)
        EXPECT_TRUE(quantified.count(z)) << "missing Z=" << z << ": " << got;
    for (const auto& l : results.lineIdentifiers) {
        EXPECT_GE(l.peak.height, 0.0) << "Z=" << l.atomicNumber << " " << l.FullLine(1);
        if (l.family() == DefaultFamily(l.atomicNumber)) {
            EXPECT_GT(l.kfactor, 0.0) << "Z=" << l.atomicNumber << " " << l.FullLine(1);
        }
    }
    return results.composition;
}

class KnownComposition : public ::testing::TestWithParam<bool> {};

// Every row, with the elements found automatically (true) or chosen by hand (false): each
// fraction within 0.03 of the truth, no element that is not there above 1 %, no line of a fitted
// family with a negative intensity, and the lines of the quantified family carrying its k-factor.
TEST_P(KnownComposition, EveryRowQuantifiesToItsTruth)
{
    const bool automatic = GetParam();
    const auto info = EdsAxis();
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SimulationParameters p;
        p.seed = 5;
        p.lineCounts = 2e6;
        p.backgroundCounts = 4e5;
        auto counts = SimulateThinFilmSpectrum(KfactorDb(AtomicInfo()), info, 2048, row.truth, p);
        std::set<int> elements;
        for (const auto& [z, w] : row.truth)
            elements.insert(z);
        if (automatic) {
            PeakIdFindings findings;
            const std::set<int> found = Identify(counts, info, &pool, 200, &findings);
            EXPECT_EQ(found, elements);
            // Nothing of these specimens lies at the detector's lower limit.
            EXPECT_FALSE(findings.unattributedAtLowerLimit) << findings.lowerLimitSignificance;
            EXPECT_TRUE(findings.notes.empty());
            elements = found;
        }
        CheckComposition(counts, info, SettingsFor(elements), row.truth);
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, KnownComposition, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Automatic" : "ByHand"; });

// Specimens with light elements a user meets: carbides, a carbonate, nitrides, boron compounds, a
// polymer whose hydrogen no EDS detector sees (its composition is that of the other elements,
// renormalised), carbon at a few percent in a heavy matrix, and films thick enough for their
// light lines to be absorbed (rendered with absorption, quantified with the absorption
// correction; thickness in m, density in g/cm³).
struct LightRow {
    const char* name;
    std::map<int, double> truth;
    double thickness = 0;
    double density = 0;
};

const LightRow kLightRows[] = {
    {"SiC", {{6, 0.2995}, {14, 0.7005}}},
    {"CaCO3 (Ca L beside C K)", {{6, 0.1200}, {8, 0.4796}, {20, 0.4004}}},
    {"TiN (N K under Ti L)", {{7, 0.2263}, {22, 0.7737}}},
    {"Si3N4", {{7, 0.3994}, {14, 0.6006}}},
    {"BN", {{5, 0.4356}, {7, 0.5644}}},
    {"B4C", {{5, 0.7826}, {6, 0.2174}}},
    {"PMMA C5H8O2 (no H line)", {{1, 0.0805}, {6, 0.5998}, {8, 0.3196}}},
    {"Fe3C (C K, Fe L)", {{6, 0.0669}, {26, 0.9331}}},
    {"W with 3 % C", {{6, 0.03}, {74, 0.97}}},
    {"SiC 100 nm, absorbed", {{6, 0.2995}, {14, 0.7005}}, 100e-9, 3.21},
    {"Fe3C 50 nm, absorbed", {{6, 0.0669}, {26, 0.9331}}, 50e-9, 7.69},
    {"BN 100 nm, absorbed", {{5, 0.4356}, {7, 0.5644}}, 100e-9, 2.1},
};

// Detector resolutions a user meets, by the detector noise (σ of the electronic noise, eV): a
// good silicon drift detector (123 eV FWHM at Mn K-alpha), the record's default (136 eV), an older
// or a fast-shaping detector (159 eV) and a detector at its shortest shaping time (184 eV).
struct Resolution {
    const char* name;
    double noise;
};

void PrintTo(const Resolution& resolution, std::ostream* out)
{
    *out << resolution.name;
}

// The test axis with a detector of the resolution's noise, its lower limit (4.5 noise widths),
// and the rows: the light ones, then those without light elements (kRows).
struct AtTheLowerLimit {
    spectrum_info info;
    EdxSpectrumAcquisitionInfo record;
    double lowerLimit = 0;
    std::vector<LightRow> rows;
};

AtTheLowerLimit CasesAt(const Resolution& resolution)
{
    AtTheLowerLimit cases;
    cases.info = EdsAxis();
    cases.record = *cases.info.acquisition.edx;
    cases.record.electronic_noise = resolution.noise;
    cases.info.acquisition.edx = cases.record;
    cases.lowerLimit = 4.5 * resolution.noise;
    cases.rows.assign(std::begin(kLightRows), std::end(kLightRows));
    for (const Row& row : kRows)
        cases.rows.push_back({row.name, row.truth});
    return cases;
}

// A row's spectrum as the detector records it: the lines and the continuum from the lower limit,
// the zero peak, Poisson noise (seed 5); with `flanks` also the upper flanks of the lines below
// the limit.
std::vector<float> RecordedSpectrum(const spectrum_info& film, const LightRow& row, double lowerLimit, bool flanks)
{
    SimulationParameters p;
    p.seed = 5;
    p.lineCounts = 2e6;
    p.backgroundCounts = 4e5;
    p.zeroPeakCounts = 4e5;
    p.beginEnergy = lowerLimit;
    p.flanksBelowBegin = flanks;
    const AtomicInfo atomic;
    return SimulateThinFilmSpectrum(KfactorDb(atomic), film, 2048, row.truth, p);
}

class LightElements : public ::testing::TestWithParam<Resolution> {};

// The elements of a specimen that an identification leaves undecided at the detector's lower
// limit: not found, with a principal line whose peak does not lie clear of the limit (1.5 widths
// of the line above it) while the detector records some of it (the line above the limit), or with
// `flanks` (the upper flank of a line below the limit recorded too) one whose peak's upper flank
// reaches above the limit and whose peak lies within two widths above it, where such a flank may
// hide it (carbon under boron's).
std::set<int> MissingAtTheLowerLimit(const std::map<int, double>& truth, const std::set<int>& found,
                                     const EdxSpectrumAcquisitionInfo& record, bool flanks)
{
    const AtomicInfo atomic;
    const double limit = 4.5 * record.electronic_noise;
    std::set<int> missing;
    for (const auto& [z, w] : truth) {
        const EDX_Lines line = PrincipalLine(atomic, z, DefaultFamily(z));
        const double e = line == NoLine ? 0.0 : atomic.EdgeEnergy(z, line);
        const double s = Sigma(e, record);
        const bool recorded = flanks ? e + 3 * s > limit : e >= limit;
        if (e > 0 && recorded && e - (flanks ? 2.0 : 1.5) * s < limit && !found.count(z))
            missing.insert(z);
    }
    return missing;
}

// The identification says it could not decide a line at the lower limit exactly when an element
// of the specimen is missing there, and names it among the elements whose K line lies there.
void CheckLowerLimitFindings(const PeakIdFindings& findings, const std::set<int>& missing)
{
    const AtomicInfo atomic;
    std::string names;
    for (const int z : missing)
        names += atomic.Symbol(z) + " ";
    EXPECT_EQ(findings.unattributedAtLowerLimit, !missing.empty())
        << "missing at the limit: " << names << "; significance " << findings.lowerLimitSignificance;
    EXPECT_EQ(findings.notes.size(), missing.empty() ? 0u : 1u);
    for (const int z : missing)
        EXPECT_NE(std::find(findings.candidates.begin(), findings.candidates.end(), z), findings.candidates.end())
            << atomic.Symbol(z) << " not named";
    if (!findings.notes.empty()) {
        const std::string& note = findings.notes.front();
        EXPECT_TRUE(Contains(note, "A line at or below the detector's lower limit (" + EnergyText(findings.lowerLimit) +
                                       ") could not be identified"))
            << note;
        for (const int z : missing)
            EXPECT_TRUE(Contains(note, atomic.Symbol(z) + " ")) << note;
    }
}

// A detector records from its lower limit, 4.5 noise widths above zero, and its zero-energy peak.
// Rendered so, with the analysis beginning there: an element whose K-alpha peak lies clear of the
// limit (1.5 widths of the line above it) is identified, and every element whose line lies above
// the limit is quantified when chosen by hand. An element whose peak lies within those 1.5 widths
// (carbon with the widest detector) is one no rule can decide and may be missed, and then the
// identification says that a line at the limit could not be identified; one whose line lies below
// the limit (boron with the two wider detectors) is not recorded at all (this rendering keeps no
// flank of it). Nothing that is not in the specimen is found, in the low-energy region (the limit,
// the zero peak's tail, the flank of an undecided peak) or elsewhere, and the compositions of the
// elements found lie within 0.03 of the truth renormalised to them. Chosen by hand, all elements
// of the specimen are asked for: those without a line above the limit (hydrogen, boron with the
// wider detectors) are named as not quantified, with the reason, and the fractions of the others
// say they leave them out. The rows without light elements (kRows) are identified at each
// resolution too, and nothing is said about their lower limit.
TEST_P(LightElements, FoundWhereTheirLinesLieAboveTheDetectorsLowerLimit)
{
    const Resolution resolution = GetParam();
    const AtTheLowerLimit cases = CasesAt(resolution);
    const auto& record = cases.record;
    const double lowerLimit = cases.lowerLimit;
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (std::size_t index = 0; index < cases.rows.size(); ++index) {
        const LightRow& row = cases.rows[index];
        SCOPED_TRACE(std::string(row.name) + ", " + resolution.name);
        const bool light = index < std::size(kLightRows);
        spectrum_info film = cases.info;
        film.acquisition.thickness = row.thickness;
        film.acquisition.density = row.density;
        auto counts = RecordedSpectrum(film, row, lowerLimit, false);
        // The elements with a line that the detector records, and those whose K-alpha peak
        // lies clear of its lower limit.
        std::set<int> recorded, clear;
        for (const auto& [z, w] : row.truth) {
            const double e = atomic.EdgeEnergy(z, PrincipalLine(atomic, z, DefaultFamily(z)));
            if (!(e > 0))
                continue;
            if (e >= lowerLimit)
                recorded.insert(z);
            if (e - 1.5 * Sigma(e, record) >= lowerLimit)
                clear.insert(z);
        }
        // The truth of a composition of some of the elements: their fractions renormalised.
        auto truthOf = [&](const std::set<int>& elements) {
            double sum = 0;
            for (const int z : elements)
                sum += row.truth.at(z);
            std::map<int, double> renormalised;
            for (const int z : elements)
                renormalised[z] = row.truth.at(z) / sum;
            return renormalised;
        };
        auto settingsOf = [&](const std::set<int>& elements) {
            EdxQuantifier::Settings settings = SettingsFor(elements, lowerLimit);
            if (row.thickness > 0)
                settings.matrixCorrection = MatrixCorrection::Absorption;
            return settings;
        };
        PeakIdFindings findings;
        std::set<int> found = Identify(counts, film, &pool, lowerLimit, &findings);
        CheckLowerLimitFindings(findings, MissingAtTheLowerLimit(row.truth, found, record, false));
        for (const int z : clear)
            EXPECT_TRUE(found.count(z)) << "not identified: " << atomic.Symbol(z);
        for (const int z : found)
            EXPECT_TRUE(recorded.count(z)) << "invented: " << atomic.Symbol(z);
        std::set<int> real;
        std::set_intersection(found.begin(), found.end(), recorded.begin(), recorded.end(),
                              std::inserter(real, real.end()));
        if (!real.empty()) {
            SCOPED_TRACE("identified");
            CheckComposition(counts, film, settingsOf(found), truthOf(real));
        }
        if (light) {
            SCOPED_TRACE("chosen by hand");
            std::set<int> chosen;
            for (const auto& [z, w] : row.truth)
                chosen.insert(z);
            CheckComposition(counts, film, settingsOf(chosen), truthOf(recorded));
        }
    }
}

class DetectorFlanks : public ::testing::TestWithParam<Resolution> {};

// A detector also records the part of a line below its lower limit that its noise lifts above
// it: boron's K line with the wider detectors leaves its flank there. Rendered so, the
// identification says that a line at the limit could not be identified exactly when an element
// is missing there (boron, and carbon with the widest detector), never because of the flank of
// an element it found (molybdenum's M-zeta line below the limit), and it invents nothing. An
// element whose peak lies within two widths above the limit may be hidden by such a flank (carbon
// in B4C under boron's with a 45 eV detector noise is) and is then named too; one further above
// is identified.
TEST_P(DetectorFlanks, ALineAtTheLowerLimitThatIsNotIdentifiedIsSaid)
{
    const Resolution resolution = GetParam();
    const AtTheLowerLimit cases = CasesAt(resolution);
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const LightRow& row : cases.rows) {
        SCOPED_TRACE(std::string(row.name) + ", " + resolution.name);
        spectrum_info film = cases.info;
        film.acquisition.thickness = row.thickness;
        film.acquisition.density = row.density;
        const auto counts = RecordedSpectrum(film, row, cases.lowerLimit, true);
        PeakIdFindings findings;
        const std::set<int> found = Identify(counts, film, &pool, cases.lowerLimit, &findings);
        for (const int z : found)
            EXPECT_TRUE(row.truth.count(z)) << "invented: " << atomic.Symbol(z);
        // An element whose peak lies more than two widths above the limit is found under any flank.
        for (const auto& [z, w] : row.truth) {
            const EDX_Lines line = PrincipalLine(atomic, z, DefaultFamily(z));
            const double e = line == NoLine ? 0.0 : atomic.EdgeEnergy(z, line);
            if (e > 0 && e - 2 * Sigma(e, cases.record) >= cases.lowerLimit) {
                EXPECT_TRUE(found.count(z)) << "not identified: " << atomic.Symbol(z);
            }
        }
        CheckLowerLimitFindings(findings, MissingAtTheLowerLimit(row.truth, found, cases.record, true));
    }
}

INSTANTIATE_TEST_SUITE_P(Detectors, DetectorFlanks,
                         ::testing::Values(Resolution{"Noise45eV", 45.0}, Resolution{"Noise60eV", 60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The quiet and the noisy detectors as two suites, so that each runs as a test of its own beside
// the other.
INSTANTIATE_TEST_SUITE_P(Detectors, LightElements,
                         ::testing::Values(Resolution{"Noise15eV", 15.0}, Resolution{"Noise28eV", 28.6}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(NoisyDetectors, LightElements,
                         ::testing::Values(Resolution{"Noise45eV", 45.0}, Resolution{"Noise60eV", 60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace KnownCompositionTest

// The energy axis as a user reads it from a composition's note: which way the lines lie off the
// record and how far, at which energy, and which way the dispersion is off, on spectra of the
// library's simulator recorded on an axis a known offset or gain off (a line of energy E recorded
// at E · (1 + gain) + shift). The truth at the note's energy is computed here from the offset and
// gain the spectrum was recorded with; the note's numbers are read back from its text.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace EnergyAxisTest {

using namespace BrixRendered;

// The quantifier's result for a simulated spectrum of the specimen, its elements chosen by hand and
// its axis measured (or the record's taken), with the detector's tolerance given or the default.
EdxQuantifier::Results Quantified(const Case& c, bool measured = true, std::optional<double> tolerance = std::nullopt)
{
    Run run = Rendered(c);
    std::set<int> chosen;
    for (const auto& [z, w] : c.specimen.truth)
        chosen.insert(z);
    EdxQuantifier::Settings settings = SettingsFor(chosen, c.acquisition.detector.Floor());
    settings.measureEnergyAxis = measured;
    if (tolerance)
        settings.axisTolerance = *tolerance;
    const EdxQuantifier quantifier(settings, {run.record, c.specimen.channels});
    return quantifier(BrixTest::FloatRef(run.counts, run.record), false, 0.0f);
}

// The numbers of an axis note: "... are recorded S eV above|below their energies at E keV (U eV
// either way)[, and its dispersion is P % larger|smaller than the record's] ...".
struct ReadNote {
    bool found = false;
    double shift = 0;          // signed: positive above
    double energy = 0;         // eV
    double error = 0;
    bool dispersion = false;
    double percent = 0;        // signed: positive larger
};

ReadNote Read(const std::string& note)
{
    ReadNote read;
    const auto at = note.find(" are recorded ");
    if (note.rfind("The energy axis lies off its record", 0) != 0 || at == std::string::npos)
        return read;
    char way[16] = {}, size[16] = {};
    double keV = 0;
    if (std::sscanf(note.c_str() + at, " are recorded %lf eV %15s their energies at %lf keV (%lf eV either way)", &read.shift, way,
                    &keV, &read.error) != 4)
        return read;
    const std::string direction = way;
    if (direction != "above" && direction != "below")
        return read;
    read.found = true;
    read.shift *= direction == "above" ? 1.0 : -1.0;
    read.energy = 1000.0 * keV;
    const auto d = note.find("its dispersion is ");
    if (d != std::string::npos && std::sscanf(note.c_str() + d, "its dispersion is %lf %% %15s", &read.percent, size) == 2) {
        read.dispersion = true;
        read.percent *= std::string(size) == "larger" ? 1.0 : -1.0;
    }
    return read;
}

struct Row {
    const char* name;
    Specimen specimen;
    double shift;   // eV
    double gain;    // relative
};

// Iron and copper (K lines at 6.4 and 8.0 keV, L lines below 1 keV, so the dispersion is measured)
// and MoS2, offsets and gains either way at 10^5 counts.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"Fe Cu, 12 eV high", {"Fe Cu", {{26, 0.5}, {29, 0.5}}}, 12.0, 0.0},
        {"Fe Cu, 12 eV low", {"Fe Cu", {{26, 0.5}, {29, 0.5}}}, -12.0, 0.0},
        {"Fe Cu, 25 eV low", {"Fe Cu", {{26, 0.5}, {29, 0.5}}}, -25.0, 0.0},
        {"Fe Cu, dispersion 0.3 % high", {"Fe Cu", {{26, 0.5}, {29, 0.5}}}, 0.0, 0.003},
        {"Fe Cu, dispersion 0.3 % low", {"Fe Cu", {{26, 0.5}, {29, 0.5}}}, 0.0, -0.003},
        {"MoS2, 8 eV high", {"MoS2", {{16, 0.4006}, {42, 0.5994}}}, 8.0, 0.0},
        {"MoS2, 8 eV low", {"MoS2", {{16, 0.4006}, {42, 0.5994}}}, -8.0, 0.0},
    };
    return rows;
}

// The note says which way the lines lie and how far at the energy it names, within 1.5 eV (or three
// of the errors it gives) of the truth there; where the dispersion is off, which way and how much
// (within 0.05 %: the record's dispersion over the true one, less 1, is −gain / (1 + gain)).
TEST(EnergyAxisNote, SaysWhichWayAndHowFarTheLinesLieOffTheRecord)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Case c{"axis", row.specimen, {}, 31};
        c.acquisition.totalCounts = 1.2e5;
        c.acquisition.shift = row.shift;
        c.acquisition.gain = row.gain;
        c.simulated = true;
        const auto results = Quantified(c);
        ASSERT_FALSE(results.composition.notes.empty());
        const ReadNote note = Read(results.composition.notes.front());
        ASSERT_TRUE(note.found) << results.composition.notes.front();
        const double truth = row.shift + row.gain * note.energy;
        EXPECT_NEAR(note.shift, truth, std::max(1.5, 3 * note.error)) << results.composition.notes.front();
        EXPECT_GT(note.energy, 0.0);
        if (row.gain != 0) {
            ASSERT_TRUE(note.dispersion) << results.composition.notes.front();
            EXPECT_NEAR(note.percent, -100.0 * row.gain / (1.0 + row.gain), 0.05) << results.composition.notes.front();
        }
        // The axis the elements were fitted on puts the lines where they lie: the record's energy of
        // the note's energy, read through the measured axis, is the note's energy less the truth.
        const spectrum_info& axis = results.axis.axis;
        const spectrum_info record = Record(c.specimen, c.acquisition);
        const double channel = (note.energy * (1.0 + row.gain) + row.shift - record.offset) / record.dispersion;
        EXPECT_NEAR(axis.offset + channel * axis.dispersion, note.energy, 1.5);
    }
}

// On a calibrated axis there is no note, at 10^4 to 10^7 counts.
TEST(EnergyAxisNote, NoneOnACalibratedAxis)
{
    for (const double total : {1e4, 1e5, 1e7}) {
        Case c{"axis", {"Fe Cu", {{26, 0.5}, {29, 0.5}}}, {}, 37};
        c.acquisition.totalCounts = total;
        c.simulated = true;
        const auto results = Quantified(c);
        for (const auto& text : results.composition.notes)
            EXPECT_NE(text.rfind("The energy axis lies off its record", 0), 0u) << total << ": " << text;
    }
}

double MassFraction(const EdxQuantifier::Results& results, int z, bool error = false)
{
    for (const auto& e : results.composition.elements)
        if (e.atomicNumber == z)
            return error ? e.massFractionError : e.massFraction;
    return 0.0;
}

// What the axis's uncertainty adds to a fraction's error is what the lines lying off by that
// uncertainty do to the fraction: TiN with a 60 eV detector at 10^6 counts, its axis measured on
// titanium's K lines (nitrogen's K and titanium's L lines lie beside the detector's lower limit and
// do not measure it). The truth: spectra whose lines really lie off, quantified on the record's
// axis, the lines moved throughout by the shift's error and turned about the measured energy by
// the detector's tolerance (5 eV) at nitrogen's line (the dispersion's error, measured over
// titanium's K lines alone, would move it by 17 eV). The term read from the errors lies within a
// factor of two of the truth (it read 0.117 for a truth of 0.03).
TEST(EnergyAxisErrors, TheAxisTermIsWhatTheLinesLyingOffDoToTheFractions)
{
    Acquisition a;
    a.totalCounts = 1e6;
    a.detector.fwhmAtMnKa = 183.7;   // a noise of 60 eV
    Case c{"axis", {"TiN", {{7, 0.2263}, {22, 0.7737}}}, a, 41};
    c.simulated = true;
    const auto measured = Quantified(c);
    const auto onRecord = Quantified(c, false);
    ASSERT_NE(measured.axis.state, EnergyAxisMeasurement::NotMeasured);
    const double pivot = measured.axis.energy;
    auto off = [&](double shift, double gain) {
        Case moved = c;
        moved.acquisition.shift = shift;
        moved.acquisition.gain = gain;
        return MassFraction(Quantified(moved, false), 7);
    };
    const double turn = 5.0 / (392.4 - pivot);
    const double turned = 0.5 * (off(-turn * pivot, turn) - off(turn * pivot, -turn));
    const double shifted = 0.5 * (off(measured.axis.shiftError, 0.0) - off(-measured.axis.shiftError, 0.0));
    const double truth = std::hypot(turned, shifted);
    const double term = std::sqrt(std::max(0.0, std::pow(MassFraction(measured, 7, true), 2) - std::pow(MassFraction(onRecord, 7, true), 2)));
    EXPECT_GT(truth, 0.005);
    EXPECT_LT(term, 2.0 * truth) << "truth " << truth;
    EXPECT_GT(term, 0.5 * truth) << "truth " << truth;
    EXPECT_NEAR(MassFraction(measured, 7), 0.2263, std::max(0.03, 3 * MassFraction(measured, 7, true)));
}

// A dispersion known poorly from one family's lines, with a light element's line far below them:
// Si3N4 with a 60 eV detector, its axis 8 eV off, measured on silicon's K lines. Moving the
// dispersion by its whole error turned the axis over and the quantification threw ("the energy
// dispersion must be a positive number"), also with no tolerance set. The fractions stay within
// max(0.03, 3 errors) of the truth.
TEST(EnergyAxisErrors, AGainKnownPoorlyDoesNotTurnTheAxisOver)
{
    for (const double counts : {1e5, 1e6})
        for (const double tolerance : {5.0, 0.0}) {
            SCOPED_TRACE(testing::Message() << counts << " counts, tolerance " << tolerance << " eV");
            Acquisition a;
            a.totalCounts = counts;
            a.shift = counts > 5e5 ? -8.0 : 8.0;
            a.detector.fwhmAtMnKa = 183.7;   // a noise of 60 eV
            Case c{"axis", {"Si3N4", {{7, 0.3993}, {14, 0.6007}}}, a, 11};
            c.simulated = true;
            EdxQuantifier::Results results;
            ASSERT_NO_THROW(results = Quantified(c, true, tolerance));
            for (const auto& [z, w] : c.specimen.truth)
                EXPECT_NEAR(MassFraction(results, z), w, std::max(0.03, 3 * MassFraction(results, z, true))) << "element " << z;
        }
}

// A spectrum of 3000 counts on an axis `shift` off its record.
Case AtThreeThousandCounts(const Specimen& specimen, double shift, unsigned seed, bool simulated)
{
    Case c{"axis", specimen, {}, seed};
    c.acquisition.totalCounts = 3000;
    c.acquisition.shift = shift;
    c.simulated = simulated;
    return c;
}

// An axis 80 eV off at 3000 counts over lines from 0.5 to 16 keV (oxygen's K, strontium's and
// zirconium's L and K lines), the elements chosen by hand: the lines measure the dispersion to about
// a tenth of a per cent, too roughly to take it as measured. Taken as half an offset and half a
// dispersion, the shift put oxygen's K line 35 eV and strontium's K line 90 eV off, and the
// fractions split wrongly (Sr 0.38, Zr 0.40 for 0.30, 0.49). Each row is right (every fraction
// within max(0.03, 3 errors) of the truth), its axis measured within 1.5 eV or 3 errors of the
// truth, and the axis used puts oxygen's K line within 8 eV and strontium's within 20 eV of where they
// lie, and each within three of the errors the measurement gives there.
TEST(EnergyAxisByHand, AShiftOverLinesThatMeasureTheDispersionRoughlyIsTakenMostlyAsAnOffset)
{
    const Specimen srzro{"Sr Zr O", {{8, 0.2126}, {38, 0.3}, {40, 0.4874}}};
    struct Shifted {
        double shift;
        unsigned seed;
        bool simulated;
    };
    for (const Shifted& r : {Shifted{-80, 1, false}, Shifted{-80, 2, false}, Shifted{-80, 3, false}, Shifted{-80, 1, true},
                             Shifted{-80, 2, true}, Shifted{80, 3, true}}) {
        const Case c = AtThreeThousandCounts(srzro, r.shift, r.seed, r.simulated);
        SCOPED_TRACE(testing::Message() << r.shift << " eV, seed " << r.seed << (r.simulated ? ", simulated" : ", rendered"));
        const Judged judged = ByHand(c);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << judged.faults;
        EXPECT_EQ(judged.axisFaults, "");
        const auto results = Quantified(c);
        const spectrum_info& axis = results.axis.axis;
        const spectrum_info record = Record(c.specimen, c.acquisition);
        for (const auto& [line, within] : {std::pair{524.9, 8.0}, std::pair{14165.0, 20.0}}) {
            const double channel = (line + r.shift - record.offset) / record.dispersion;
            const double off = axis.offset + channel * axis.dispersion - line;
            EXPECT_LT(std::abs(off), within) << "line " << line;
            EXPECT_LT(std::abs(off), std::max(1.5, 3 * results.axis.ErrorAt(line))) << "line " << line;
        }
    }
}

} // namespace EnergyAxisTest

namespace EnergyAxisTest {

// Axes 50 to 80 eV off at 3000 counts, the elements chosen by hand: oxides whose oxygen K line lies
// a few widths from the record's and a 3d metal's K lines, a heavy element's M and L lines, a pure
// metal. Started at the record, the offset's fit stopped in the nearest minimum of the misfit
// (CaTiO3 80 eV low: 4 eV off the record, and the dispersion's fit from there ran 2.35 % off and
// gave oxygen no counts: Ca 0.452, Ti 0.548); and the dispersion's fit swung between two axes for
// all its iterations, so that its measurement was lost and the shift taken half as an offset, half
// as a dispersion (Cr2O3 80 eV low: O 0.442 for 0.316). Each row is right (every fraction within
// max(0.03, 3 errors) of the truth) with its axis measured within 1.5 eV or 3 errors of the truth.
TEST(EnergyAxisByHand, AnAxisFarOffIsFoundWhereTheLinesFitBestNotNearestTheRecord)
{
    struct Far {
        const char* name;
        Specimen specimen;
        double shift;
        unsigned seed;
        bool simulated;
    };
    const Specimen catio3{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    const Specimen cr2o3{"Cr2O3", {{8, 0.3158}, {24, 0.6842}}};
    for (const Far& r : {Far{"CaTiO3 80 eV low", catio3, -80, 5000, false}, Far{"CaTiO3 80 eV low", catio3, -80, 5037, false},
                         Far{"Cr2O3 80 eV low", cr2o3, -80, 11, true}, Far{"Cr2O3 80 eV low", cr2o3, -80, 12, true},
                         Far{"Fe2O3 50 eV low", {"Fe2O3", {{8, 0.3006}, {26, 0.6994}}}, -50, 11, false},
                         Far{"WO3 80 eV high", {"WO3", {{8, 0.2070}, {74, 0.7930}}}, 80, 12, true},
                         Far{"Cu 80 eV high", {"Cu", {{29, 1.0}}}, 80, 11, false}}) {
        Case c = AtThreeThousandCounts(r.specimen, r.shift, r.seed, r.simulated);
        SCOPED_TRACE(testing::Message() << r.name << ", seed " << r.seed << (r.simulated ? ", simulated" : ", rendered"));
        const Judged judged = ByHand(c);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << judged.faults;
        EXPECT_EQ(judged.axisFaults, "");
    }
}

// Axes 150 to 200 eV off at 10^4 counts over lines spread across the spectrum (oxygen's K line to a
// 3d metal's K lines or zirconium's L lines): a detector's zero drifts by tens of electronvolts,
// never by a hundred and more, so a spectrum whose lines fit only that far off holds lines that
// are not where the record puts them for a reason the axis does not give (another element's lines,
// a record of another detector). With its elements chosen, such a composition says it is undecided
// and why; it was quantified on the axis found there, with only the axis's note to say so.
TEST(EnergyAxisByHand, AnAxisFurtherOffThanADetectorMovesLeavesTheCompositionUndecided)
{
    struct Far {
        const char* name;
        Specimen specimen;
        double shift;
        unsigned seed;
        bool simulated;
    };
    const Specimen ysz{"Y-stabilised ZrO2", {{8, 0.2532}, {39, 0.1082}, {40, 0.6386}}};
    const Specimen catio3{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    for (const Far& r : {Far{"YSZ 150 eV low", ysz, -150, 5000, true}, Far{"YSZ 170 eV low", ysz, -170, 5000, false},
                         Far{"YSZ 200 eV low", ysz, -200, 5000, false}, Far{"YSZ 200 eV low", ysz, -200, 5000, true},
                         Far{"CaTiO3 200 eV low", catio3, -200, 5037, true}, Far{"Fe2O3 200 eV high", fe2o3, 200, 5000, false},
                         Far{"Fe2O3 160 eV low", fe2o3, -160, 5037, true}}) {
        Case c = AtThreeThousandCounts(r.specimen, r.shift, r.seed, r.simulated);
        c.acquisition.totalCounts = 1e4;
        SCOPED_TRACE(testing::Message() << r.name << ", seed " << r.seed << (r.simulated ? ", simulated" : ", rendered"));
        const Judged judged = ByHand(c);
        const bool says = std::any_of(judged.notes.begin(), judged.notes.end(), [](const std::string& note) {
            return note.rfind("The composition is undecided: its lines fit best with the energy axis", 0) == 0 &&
                   note.find("further than a detector's axis moves") != std::string::npos;
        });
        EXPECT_TRUE(says) << judged.composition << judged.faults;
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << judged.faults;
    }
}

// Zirconia at 10^6 counts on a dispersion 1 % small with its zero on the record or 30 eV off: the
// lines of high energy move by 160-190 eV (zirconium's K lines at 15.8 keV), a gain change a
// detector does make, while the zero stays within what a detector's zero drifts by. The elements
// chosen by hand, the composition is quantified on the measured axis without a word of an axis
// further off than a detector moves; it was quantified on the record's axis with that note, and
// oxygen read 0.28 for 0.26.
TEST(EnergyAxisByHand, ADispersionADetectorMakesIsNoAxisBeyondIt)
{
    const Specimen zirconia{"ZrO2", {{8, 0.2597}, {40, 0.7403}}};
    for (const unsigned seed : {7u, 11u})
        for (const double shift : {0.0, 30.0, -30.0}) {
            Case c{"axis", zirconia, {}, seed};
            c.acquisition.totalCounts = 1e6;
            c.acquisition.shift = shift;
            c.acquisition.gain = -0.01;
            SCOPED_TRACE(testing::Message() << "zero " << shift << " eV, seed " << seed);
            const Judged judged = ByHand(c);
            const bool says = std::any_of(judged.notes.begin(), judged.notes.end(), [](const std::string& note) {
                return note.find("further than a detector's axis moves") != std::string::npos;
            });
            EXPECT_FALSE(says) << judged.composition;
            EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << judged.faults;
            const auto results = Quantified(c);
            const auto oxygen = std::find_if(results.composition.elements.begin(), results.composition.elements.end(),
                                             [](const auto& e) { return e.atomicNumber == 8; });
            ASSERT_NE(oxygen, results.composition.elements.end());
            EXPECT_LE(std::abs(oxygen->massFraction - 0.2597), std::max(0.01, 3.0 * oxygen->massFractionError)) << judged.composition;
        }
}

} // namespace EnergyAxisTest

namespace EnergyAxisTest {

// The fractions of a composition as the judge prints it ("Fe 0.920+/-0.001 Cr 0.051+/-0.001 ").
std::map<int, std::pair<double, double>> FractionsOf(const std::string& composition)
{
    static const AtomicInfo atomic;
    std::map<int, std::pair<double, double>> fractions;
    std::istringstream words(composition);
    std::string symbol, numbers;
    while (words >> symbol >> numbers) {
        double fraction = 0, error = 0;
        if (std::sscanf(numbers.c_str(), "%lf+/-%lf", &fraction, &error) != 2)
            continue;
        for (int z = 1; z <= 98; ++z)
            if (atomic.Symbol(z) == symbol)
                fractions[z] = {fraction, error};
    }
    return fractions;
}

// Right as a user needs it: every element of the truth there, within max(0.02, 3 reported errors)
// of its fraction, nothing else above 0.01 (the judge's own rule allows 0.03).
std::string Within(const Specimen& specimen, const std::string& composition)
{
    std::string faults;
    const auto fractions = FractionsOf(composition);
    for (const auto& [z, w] : specimen.truth) {
        const auto found = fractions.find(z);
        if (found == fractions.end())
            faults += "missing " + Symbol(z) + "; ";
        else if (std::abs(found->second.first - w) > std::max(0.02, 3 * found->second.second))
            faults += Symbol(z) + " " + Fixed(found->second.first, 3) + " for " + Fixed(w, 3) + "; ";
    }
    for (const auto& [z, f] : fractions)
        if (!specimen.truth.count(z) && f.first > 0.01)
            faults += "invented " + Symbol(z) + "; ";
    return faults;
}

// The width a note gives: "... are W eV wide at Mn K-alpha (U eV either way), wider|narrower than
// the record's R eV", alone or after the axis's numbers ("; the lines are W eV wide ...").
struct ReadWidth {
    bool found = false;
    double width = 0, error = 0, recorded = 0;
};

ReadWidth ReadWidthOf(const std::vector<std::string>& notes)
{
    ReadWidth read;
    for (const auto& note : notes) {
        const auto at = note.find(" eV wide at Mn K-alpha (");
        if (at == std::string::npos)
            continue;
        const auto start = note.rfind(' ', at - 1);
        char way[16] = {};
        if (std::sscanf(note.c_str() + start, " %lf eV wide at Mn K-alpha (%lf eV either way), %15s than the record's %lf eV", &read.width,
                        &read.error, way, &read.recorded) == 4 &&
            std::string(way) == (read.width >= read.recorded ? "wider" : "narrower"))
            read.found = true;
    }
    return read;
}

struct WideRow {
    const char* name;
    Specimen specimen;
    double fwhm;     // of the lines at Mn K-alpha (eV); the record gives 130
    double counts;
    bool simulated;
    unsigned seed;
};

// Lines 136 to 145 eV wide at Mn K-alpha on a detector whose record gives 130 eV, identified and
// quantified automatically. On the record's width the automatic path invented europium and lost
// manganese in Fe-5Cr-3Mn (under chromium's K-beta line), lost manganese in a 316 steel and invented
// lanthanum beside barium's L lines; by hand every row was right. The width is measured beside the
// axis, the elements are identified and fitted at it, and the note gives it (within 1.5 eV or three
// of its errors of the detector's). Each row is right (every fraction within max(0.02, 3 errors),
// nothing invented above 0.01) or names what it could not decide; by hand each is right.
TEST(EnergyAxisWidth, LinesWiderThanTheRecordSaysAreFittedAtTheWidthTheyShow)
{
    const Specimen fecrmn{"Fe 5Cr 3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}};
    const Specimen steel{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    const Specimen batio3{"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}};
    const Specimen nicr{"Ni Cr", {{24, 0.20}, {28, 0.80}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const WideRow& r : {WideRow{"Fe-5Cr-3Mn 140/130", fecrmn, 140, 1e5, false, 6000}, WideRow{"Fe-5Cr-3Mn 140/130", fecrmn, 140, 1e5, true, 6000},
                             WideRow{"Fe-5Cr-3Mn 145/130", fecrmn, 145, 1e5, true, 6041}, WideRow{"Fe-5Cr-3Mn 140/130", fecrmn, 140, 1e4, true, 6041},
                             WideRow{"316 136/130", steel, 136, 1e5, true, 6041}, WideRow{"316 145/130", steel, 145, 1e4, false, 6000},
                             WideRow{"316 145/130", steel, 145, 1e5, false, 6041}, WideRow{"BaTiO3 140/130", batio3, 140, 1e5, true, 6000},
                             WideRow{"BaTiO3 145/130", batio3, 145, 1e5, false, 6000}, WideRow{"Ni-Cr 145/130", nicr, 145, 1e4, true, 6000}}) {
        SCOPED_TRACE(testing::Message() << r.name << " eV, " << r.counts << " counts, seed " << r.seed << (r.simulated ? ", simulated" : ", rendered"));
        Case c{"width", r.specimen, {}, r.seed};
        c.acquisition.totalCounts = r.counts;
        c.acquisition.detector.fwhmAtMnKa = r.fwhm;
        c.acquisition.recordedFwhm = 130.0;
        c.simulated = r.simulated;
        PeakIdFindings findings;
        const Judged automatic = Automatic(c, &pool, &findings);
        EXPECT_NE(automatic.outcome, Outcome::Wrong) << automatic.composition << automatic.faults;
        if (automatic.outcome == Outcome::Right)
            EXPECT_EQ(Within(r.specimen, automatic.composition), "") << automatic.composition;
        EXPECT_EQ(automatic.axisFaults, "");
        const ReadWidth width = ReadWidthOf(automatic.notes);
        ASSERT_TRUE(width.found) << (automatic.notes.empty() ? "no note" : automatic.notes.front());
        EXPECT_NEAR(width.width, r.fwhm, std::max(1.5, 3 * width.error));
        EXPECT_NEAR(width.recorded, 130.0, 1.0);   // the library's pair energy, 3.8 eV, against 3.76
        const Judged hand = ByHand(c);
        EXPECT_EQ(hand.outcome, Outcome::Right) << hand.composition << hand.faults;
        EXPECT_EQ(Within(r.specimen, hand.composition), "") << hand.composition;
    }
}

// Lines as wide as the record says, from 10^4 to 10^7 counts and from both sources: no width is
// measured off it and no note names one (the line model's own misfit at 10^7 counts widens the
// width's error with it).
TEST(EnergyAxisWidth, NoneWhereTheLinesAreAsWideAsTheRecordSays)
{
    for (const auto& specimen : {Specimen{"Fe Cu", {{26, 0.5}, {29, 0.5}}}, Specimen{"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
                                 Specimen{"Mo", {{42, 1.0}}}})
        for (const double total : {1e4, 1e5, 1e7})
            for (const bool simulated : {false, true}) {
                SCOPED_TRACE(testing::Message() << specimen.name << ", " << total << (simulated ? ", simulated" : ", rendered"));
                Case c{"width", specimen, {}, 43};
                c.acquisition.totalCounts = total;
                c.simulated = simulated;
                const auto results = Quantified(c);
                EXPECT_FALSE(results.axis.widthMeasured) << results.axis.width << " +/- " << results.axis.widthError;
                EXPECT_FALSE(ReadWidthOf(results.composition.notes).found);
            }
}

struct DriftRow {
    const char* name;
    Specimen specimen;
    double gain, shift;   // a line of energy E recorded at E · (1 + gain) + shift
    bool simulated;
    unsigned seed;
};

// The offset and the gain off together, as a detector's usually are (the lines recorded at
// E · (1 + g) + d, g ±0.2-0.3 %, d ∓8-10 eV), and each alone, identified and quantified
// automatically at 10^5 counts. On the record's axis iron's and chromium's L lines lie 8 eV low and
// the K lines 9 eV high; fluorine was identified on the L lines, and, fitted beside them wherever
// the axis put them, it held the dispersion's fit on the record's: "F 0.219 ... Fe 0.718" with the
// note "recorded 9.4 eV above their energies at 4.14 keV" where the truth there is 2.4 eV (on 4 of
// 8 simulated Fe-5Cr-3Mn and 1 of 8 rendered). Each row is right, and its note gives the shift at
// the energy it names within 1.5 eV or three of its errors of the truth there and the dispersion
// within 0.05 % of it.
TEST(EnergyAxisNote, AnOffsetAndAGainOffTogetherAreMeasuredTogether)
{
    const Specimen fecrmn{"Fe 5Cr 3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}};
    const Specimen steel{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DriftRow& r : {DriftRow{"Fe-5Cr-3Mn", fecrmn, 0.003, -10, true, 2}, DriftRow{"Fe-5Cr-3Mn", fecrmn, 0.003, -10, true, 5},
                              DriftRow{"Fe-5Cr-3Mn", fecrmn, 0.003, -10, false, 4}, DriftRow{"Fe-5Cr-3Mn", fecrmn, -0.003, 10, true, 2},
                              DriftRow{"Fe-5Cr-3Mn", fecrmn, 0.003, 0, true, 2}, DriftRow{"Fe-5Cr-3Mn", fecrmn, 0, -10, true, 2},
                              DriftRow{"316 steel", steel, 0.002, -8, false, 3}, DriftRow{"316 steel", steel, -0.002, 8, true, 3},
                              DriftRow{"Ni-Cr", {"Ni Cr", {{24, 0.20}, {28, 0.80}}}, 0.003, -10, false, 5},
                              DriftRow{"Fe", {"Fe", {{26, 1.0}}}, -0.003, -10, true, 5}}) {
        SCOPED_TRACE(testing::Message() << r.name << ", gain " << r.gain << ", " << r.shift << " eV, seed " << r.seed
                                        << (r.simulated ? ", simulated" : ", rendered"));
        Case c{"drift", r.specimen, {}, r.seed};
        c.acquisition.totalCounts = 1e5;
        c.acquisition.gain = r.gain;
        c.acquisition.shift = r.shift;
        c.simulated = r.simulated;
        const Judged automatic = Automatic(c, &pool);
        EXPECT_EQ(automatic.outcome, Outcome::Right) << automatic.composition << automatic.faults;
        EXPECT_EQ(Within(r.specimen, automatic.composition), "") << automatic.composition;
        EXPECT_EQ(automatic.axisFaults, "");
        ASSERT_FALSE(automatic.notes.empty());
        const ReadNote note = Read(automatic.notes.front());
        ASSERT_TRUE(note.found) << automatic.notes.front();
        EXPECT_NEAR(note.shift, r.shift + r.gain * note.energy, std::max(1.5, 3 * note.error)) << automatic.notes.front();
        if (r.gain != 0) {
            ASSERT_TRUE(note.dispersion) << automatic.notes.front();
            EXPECT_NEAR(note.percent, -100.0 * r.gain / (1.0 + r.gain), 0.05) << automatic.notes.front();
        }
    }
}

} // namespace EnergyAxisTest

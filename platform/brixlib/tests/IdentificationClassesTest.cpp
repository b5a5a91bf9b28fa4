// Identification on the spectra users have, rendered outside the library (RenderedSpectra.h):
// short acquisitions of 10^3 to 10^4 counts, an energy axis up to 10 eV off its record, a trace of
// 0.5 to 3 % under a major line (K under K, K under L, K under M) and detectors of 125 to 180 eV;
// and, from the renderer and from the library's simulator, a dispersion 0.1 to 0.5 % off, families
// within a resolution of each other on an axis 4 to 10 eV off at 10^3 to 10^6 counts, a wide
// detector, spectra of 300 counts and pure elements at 10^6 and 10^7 counts; lines 15 % off their
// table's ratios at 10^6 counts; a detector's escape peaks, sum peaks and tails (judged strictly),
// traces under a major's lines at the counts users have, and pure iron at 10^6 counts with the
// dispersion 0.1 % off.
// Each spectrum is identified automatically and chosen by hand, and each result is right (every
// element that stands 5 deviations above the continuum and the other elements' lines is there,
// nothing else above 0.01, every fraction within 0.03 or three reported errors of the truth) or
// says that it could not decide and why. A spectrum whose every element stands 20 deviations or
// more must be decided. The energy axis is measured within 1.5 eV (or three of its errors) of the
// truth, and the composition says it lies off its record where it lies 4 eV and four of its errors
// or more off, never on a calibrated axis.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace IdentificationClassesTest {

using namespace BrixRendered;

namespace {

// The specimens of the table.
const std::vector<Specimen>& Specimens()
{
    static const std::vector<Specimen> specimens = {
        {"PbS", {{16, 0.1340}, {82, 0.8660}}},
        {"MoS2", {{16, 0.4006}, {42, 0.5994}}},
        {"WSi2", {{14, 0.2340}, {74, 0.7660}}},
        {"BaSO4", {{8, 0.2742}, {16, 0.1374}, {56, 0.5884}}},
        {"TiO2 + BaO", {{8, 0.2525}, {22, 0.2997}, {56, 0.4478}}},
        {"CdTe", {{48, 0.4684}, {52, 0.5316}}},
        {"CdSe", {{34, 0.4126}, {48, 0.5874}}},
        {"Y2O3", {{8, 0.2126}, {39, 0.7874}}},
        {"CuInSe2", {{29, 0.1890}, {34, 0.4696}, {49, 0.3414}}},
        {"stainless steel", {{24, 0.18}, {25, 0.02}, {26, 0.71}, {28, 0.09}}},
        {"ZnO", {{8, 0.1966}, {30, 0.8034}}},
    };
    return specimens;
}

const Specimen& Named(const std::string& name)
{
    for (const Specimen& s : Specimens())
        if (s.name == name)
            return s;
    throw std::invalid_argument(name);
}

// A trace of fraction t under a major line: Mn K-alpha under Cr K-beta (K under K), Ti K under
// Ba L (K under L), S K under Pb M (K under M).
std::vector<Specimen> Traces(double t)
{
    const std::string p = " " + Fixed(100 * t, 1) + " %";
    return {
        {"Mn" + p + " in Cr steel", {{24, 0.25}, {25, t}, {26, 0.75 - t}}},
        {"Ti" + p + " in BaSO4", {{8, 0.2742 * (1 - t)}, {16, 0.1374 * (1 - t)}, {22, t}, {56, 0.5884 * (1 - t)}}},
        {"S" + p + " in PbO", {{8, 0.0717 * (1 - t)}, {16, t}, {82, 0.9283 * (1 - t)}}},
    };
}

// A weak line under no other element's lines: 1.5 to 2 % of a light transition metal or calcium in
// a heavier one, whose K lines lie 1.5 keV or more above the weak element's.
std::vector<Specimen> WeakLines()
{
    return {
        {"V 2.0 % in Ni", {{23, 0.02}, {28, 0.98}}},
        {"Ti 1.5 % in Ni", {{22, 0.015}, {28, 0.985}}},
        {"Ca 2.0 % in Fe", {{20, 0.02}, {26, 0.98}}},
    };
}

// The calibration a detector really has, short spectra and long ones: each row from this folder's
// renderer and from the library's simulator (its line model exactly).
const Specimen& Steel316()
{
    static const Specimen steel{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    return steel;
}

std::vector<Case> CalibrationTable()
{
    std::vector<Case> cases;
    auto both = [&](const std::string& kind, const Specimen& s, const Acquisition& a, unsigned seed) {
        for (const bool simulated : {false, true}) {
            Case c{kind, s, a, seed};
            c.simulated = simulated;
            cases.push_back(c);
        }
    };
    // A dispersion 0.1 to 0.5 % off either way at 10^5 line counts: pure iron and copper, Ni-Cr and a
    // 316-type steel (its K lines alone put the shift as one offset and the L lines 5 to 30 eV off).
    const std::vector<Specimen> dispersed = {
        {"Fe", {{26, 1.0}}}, {"Cu", {{29, 1.0}}}, {"Ni Cr", {{24, 0.20}, {28, 0.80}}}, Steel316()};
    for (const Specimen& s : dispersed)
        for (const double gain : {-0.005, -0.003, 0.001, 0.003, 0.005}) {
            Acquisition a;
            a.totalCounts = 1.2e5;
            a.gain = gain;
            both("dispersion", s, a, 6000);
        }
    // Families within a resolution of each other (Ti K / Ba L, S K / Mo L / Pb M) on an axis 4 to 10
    // eV off either way, at 10^3, 10^4 and 10^6 counts.
    const Specimen batio3{"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}};
    const Specimen tiba{"Ti Ba", {{22, 0.25}, {56, 0.75}}};
    const Specimen mos2 = Named("MoS2");
    const Specimen pbs = Named("PbS");
    struct Shifted {
        const Specimen* specimen;
        double total, shift;
        unsigned seed;
    };
    for (const Shifted& r : {Shifted{&batio3, 1e3, -10, 6041}, Shifted{&batio3, 1e3, 4, 6000}, Shifted{&batio3, 1e3, 7, 6000},
                             Shifted{&batio3, 1e3, 10, 6000}, Shifted{&tiba, 1e3, -10, 6041}, Shifted{&tiba, 1e3, 10, 6000},
                             Shifted{&batio3, 1e4, 4, 6000}, Shifted{&batio3, 1e4, -7, 6000}, Shifted{&mos2, 1e3, -4, 6041},
                             Shifted{&mos2, 1e4, 10, 6000}, Shifted{&pbs, 1e3, 10, 6041}, Shifted{&batio3, 1e6, -7, 6000},
                             Shifted{&mos2, 1e6, 4, 6000}}) {
        Acquisition a;
        a.totalCounts = r.total;
        a.shift = r.shift;
        both("overlap", *r.specimen, a, r.seed);
    }
    // YPO4 with detectors of 130 to 190 eV at 10^4 counts: yttrium's L lines beside phosphorus's K.
    const Specimen ypo4{"YPO4", {{8, 0.3480}, {15, 0.1684}, {39, 0.4836}}};
    for (const auto& [fwhm, seed] : {std::pair{130.0, 6000u}, std::pair{160.0, 6205u}, std::pair{190.0, 6082u}}) {
        Acquisition a;
        a.totalCounts = 1e4;
        a.detector.fwhmAtMnKa = fwhm;
        both("wide", ypo4, a, seed);
    }
    // 300 counts: majors standing 5 to 9 deviations under another element's lines.
    for (const Specimen& s : {batio3, mos2, Specimen{"Pb As10", {{33, 0.10}, {82, 0.90}}},
                              Specimen{"PbAs2S4", {{16, 0.2643}, {33, 0.3088}, {82, 0.4270}}}}) {
        Acquisition a;
        a.totalCounts = 300;
        both("short", s, a, 6000);
    }
    // At 300 counts two majors short of the peaks that propose candidates: oxygen's K line (7
    // deviations fitted, 1.6 in the filtered counts) beside barium named possibly present under
    // titanium's lines; arsenic's K-alpha (6) beside lead named under sulphur's.
    for (const auto& [specimen, simulated, seed] :
         {std::tuple{batio3, true, 6082u}, std::tuple{Specimen{"PbAs2S4", {{16, 0.2643}, {33, 0.3088}, {82, 0.4270}}}, false, 6041u}}) {
        Acquisition a;
        a.totalCounts = 300;
        Case c{"short", specimen, a, seed};
        c.simulated = simulated;
        cases.push_back(c);
    }
    // Nitrogen's K line 3 eV from titanium's L-l line in TiN at 10^4 counts with a 136 eV detector
    // (from the simulator: the renderer types no nitrogen), its axis 8 eV off either way: nitrogen
    // named possibly present on the record's axis, titanium's L lines fitted without it bent the
    // axis measured on them 0.7 % off in dispersion, and the identification on that axis read
    // "Ti 1.000" without a word. 8 eV low, nitrogen identified on the record's axis and lost on the
    // measured one (titanium's L-l line freed took its counts), did the same: "Ti 1.000", the axis
    // measured 17 eV off.
    const Specimen tin{"TiN", {{7, 0.2264}, {22, 0.7736}}};
    for (const auto& [shift, seed] :
         {std::pair{8.0, 6041u}, std::pair{8.0, 5037u}, std::pair{-8.0, 6123u}, std::pair{-8.0, 5037u}}) {
        Acquisition a;
        a.totalCounts = 1e4;
        a.shift = shift;
        a.detector.fwhmAtMnKa = 136;
        Case c{"overlap", tin, a, seed};
        c.simulated = true;
        cases.push_back(c);
    }
    return cases;
}

// Pure elements at 10^6 and 10^7 counts, which must carry no finding at all: the model's small
// misfit of their lines (their ratios, places and shapes a little off the published ones) and of
// the continuum (a few thousandths off over a few hundred eV, an edge the model holds that the
// detector lacks) is no other element. The commonest specimens at 10^7 counts, from the renderer
// (the element's lines as published tables give them: sulphur named under lead's M lines, copper
// under tantalum's L lines, palladium beside silver's, iridium above silicon's edge in pure iron,
// a line at the detector's lower limit in pure titanium and chromium) and from the library's
// simulator (its line model exactly).
std::vector<Case> PureTable()
{
    std::vector<Case> cases;
    for (const auto& [z, total] : {std::pair{42, 1e6}, std::pair{74, 1e7}, std::pair{79, 1e7}, std::pair{12, 1e7}}) {
        Acquisition a;
        a.totalCounts = total;
        cases.push_back({"pure", {Symbol(z), {{z, 1.0}}}, a, 6000});
    }
    for (const int z : {26, 29, 42, 47, 50, 73, 74, 79, 82})
        for (const bool simulated : {false, true}) {
            Acquisition a;
            a.totalCounts = 1e7;
            Case c{"pure", {Symbol(z), {{z, 1.0}}}, a, z == 29 || z == 42 ? 6041u : 7001u};
            c.simulated = simulated;
            cases.push_back(c);
        }
    // Lead at 10^5 counts, whose M-alpha lines the renderer places 2 to 3 eV below the library's (as
    // published tables differ by): the misfit of the placement is no sulphur under them.
    for (const unsigned seed : {6000u, 6041u}) {
        Acquisition a;
        a.totalCounts = 1e5;
        cases.push_back({"pure", {Symbol(82), {{82, 1.0}}}, a, seed});
    }
    // Lead at 10^6 counts, whose M-alpha lines a tail would place lower (it cannot be told from
    // their placement: "S 0.005" beside them), and tantalum at 10^5 counts, whose M lines' misfit
    // stands for silicon 10 errors on the counts: neither names sulphur or silicon, at any fraction
    // (judged strictly).
    for (const auto& [z, total, seed] : {std::tuple{82, 1e6, 6000u}, std::tuple{73, 1e5, 6041u}}) {
        Acquisition a;
        a.totalCounts = total;
        Case c{"pure", {Symbol(z), {{z, 1.0}}}, a, seed};
        c.strict = true;
        cases.push_back(c);
    }
    // Titanium and chromium, whose K lines leave the detector's lower limit to the continuum: the
    // renderer's continuum above the window's edges, a few hundred eV above the limit, is no line at
    // the limit.
    for (const int z : {22, 24}) {
        Acquisition a;
        a.totalCounts = 1e7;
        cases.push_back({"pure", {Symbol(z), {{z, 1.0}}}, a, 6041});
    }
    // Silver on another seed: peaks of the model's misfit beside its lines, proposed from less than
    // 0.3 of the significance, named rhenium.
    {
        Acquisition a;
        a.totalCounts = 1e7;
        cases.push_back({"pure", {Symbol(47), {{47, 1.0}}}, a, 6041});
    }
    return cases;
}

std::vector<Case> ArtefactTable();

// Lines just above their edges: K lines at overvoltages of 1.1 to 1.7 under 10 to 30 kV electrons
// (Fe-Cu-Zn at 12 kV: 1.69, 1.34 and 1.24; a stainless steel and Cu-Ni at 10 kV, every K line
// between 1.11 and 1.67; a 316 steel at 20 kV, molybdenum's K shell not excited, and at 30 kV, its
// K lines at 1.50), rendered with Casnati's cross-section near the edge (RenderedSpectra.h) and by
// the library's simulator. The default cross-section went negative below an overvoltage of 1.54 and
// was clipped to nothing: copper lost in Fe-Cu-Zn, every element 0 at 10 kV, molybdenum dropped and,
// chosen by hand, "Mo is not detected: the fit gives its K lines no counts".
std::vector<Case> ThresholdTable()
{
    std::vector<Case> cases;
    const Specimen fecuzn{"Fe Cu Zn", {{26, 0.40}, {29, 0.35}, {30, 0.25}}};
    const Specimen steel = Named("stainless steel");
    const Specimen cuni{"Cu Ni", {{28, 0.30}, {29, 0.70}}};
    struct Row {
        const Specimen* specimen;
        double kv, total;
        unsigned seed;
    };
    for (const Row& r : {Row{&fecuzn, 12, 1e5, 7001}, Row{&fecuzn, 12, 1e4, 6000}, Row{&steel, 10, 1e5, 6041},
                         Row{&cuni, 10, 3e4, 6000}, Row{&Steel316(), 20, 1e5, 6000}, Row{&Steel316(), 30, 1e5, 6041}})
        for (const bool simulated : {false, true}) {
            Case c{"threshold", *r.specimen, {}, r.seed};
            c.acquisition.totalCounts = r.total;
            c.acquisition.highTension = r.kv * 1e3;
            c.simulated = simulated;
            // Molybdenum at 0.025 is within the loose tolerance at 0: judged strictly.
            c.strict = r.specimen == &Steel316();
            cases.push_back(c);
        }
    return cases;
}

// Light-metal alloys on a detector 15 to 30 eV wider than its record (136 eV), at 10^4 and 3 x 10^4
// counts, rendered and simulated: their K lines span half a kilo-electronvolt, and an axis moved by
// the distance between two of them (aluminium's line taken for silicon's, 254 eV) fitted the wider
// lines better than the record's: "Mg 0.001 Al 0.029 Si 0.970" for Al 0.95, with only the axis note
// to say so. Such an axis is beyond what a detector moves: the composition is fitted within that
// reach and says it is undecided, or is right.
std::vector<Case> LightAlloyTable()
{
    std::vector<Case> cases;
    const Specimen almgsi{"Al-3Mg-2Si", {{12, 0.03}, {13, 0.95}, {14, 0.02}}};
    const Specimen almg{"Al-5Mg", {{12, 0.05}, {13, 0.95}}};
    const Specimen alsimg{"Al-7Si-1Mg", {{12, 0.01}, {13, 0.92}, {14, 0.07}}};
    struct Row {
        const Specimen* specimen;
        double fwhm, total;
        unsigned seed;
        bool simulated;
    };
    for (const Row& r : {Row{&almgsi, 156, 1e4, 5000, false}, Row{&almgsi, 156, 1e4, 5037, false}, Row{&almgsi, 166, 1e4, 5000, false},
                         Row{&almgsi, 151, 3e4, 5037, false}, Row{&almgsi, 166, 1e4, 5037, true}, Row{&almg, 156, 1e4, 5000, false},
                         Row{&almg, 161, 3e4, 5037, true}, Row{&alsimg, 156, 1e4, 5000, false}, Row{&alsimg, 166, 3e4, 5037, true}}) {
        Case c{"lightwide", *r.specimen, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.detector.fwhmAtMnKa = r.fwhm;
        c.acquisition.recordedFwhm = 136;
        c.simulated = r.simulated;
        cases.push_back(c);
    }
    return cases;
}

// A minor element whose K-alpha lies under a major's K-beta (Ti/V, V/Cr, Cr/Mn, Mn/Fe, Fe/Co,
// Co/Ni: 5 % of it beside 3 % of another minor), at 3 x 10^3, 10^4 and 3 x 10^4 counts, on a 130 eV
// record with a detector of 122 to 140 eV, rendered and simulated: identified with its fraction,
// named possibly present, or the result undecided; never lost or replaced without a word. Before,
// 5 % of vanadium in Ti-5V-3Cr at 10^4 counts, standing 10 deviations, read "Ti 0.964 Cr 0.036"
// without a word (it stood 9.6 with titanium's K-beta at its model's share, 3.0 with it free by
// half), and Fe-5Cr-3Mn at 3 x 10^3 counts on a 122 eV detector read "Fe 0.836 Pm 0.164".
std::vector<Case> KBetaTable()
{
    std::vector<Case> cases;
    const std::vector<Specimen> pairs = {
        {"Ti-5V-3Cr", {{22, 0.92}, {23, 0.05}, {24, 0.03}}}, {"V-5Cr-3Ti", {{22, 0.03}, {23, 0.92}, {24, 0.05}}},
        {"Cr-5Mn-3V", {{23, 0.03}, {24, 0.92}, {25, 0.05}}}, {"Mn-5Fe-3Cr", {{24, 0.03}, {25, 0.92}, {26, 0.05}}},
        {"Fe-5Cr-3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}}, {"Fe-5Co-3Mn", {{25, 0.03}, {26, 0.92}, {27, 0.05}}},
        {"Co-5Ni-3Fe", {{26, 0.03}, {27, 0.92}, {28, 0.05}}},
    };
    struct Setting {
        double total, fwhm;
    };
    int i = 0;
    for (const Specimen& s : pairs)
        for (const Setting& r : {Setting{3e3, 130}, Setting{1e4, 138}, Setting{3e4, 122}}) {
            Case c{"kbeta", s, {}, 5000u + 37u * static_cast<unsigned>(i % 3)};
            c.acquisition.totalCounts = r.total;
            c.acquisition.detector.fwhmAtMnKa = r.fwhm;
            c.acquisition.recordedFwhm = 130;
            c.simulated = i++ % 2 == 1;
            cases.push_back(c);
        }
    for (const auto& [specimen, total, fwhm, seed, simulated] :
         {std::tuple{0, 1e4, 130.0, 5037u, false}, std::tuple{4, 3e3, 122.0, 5037u, true}, std::tuple{4, 1e4, 136.0, 5074u, false},
          std::tuple{4, 1e4, 140.0, 5111u, false}, std::tuple{4, 1e4, 126.0, 5148u, true}}) {
        Case c{"kbeta", pairs[static_cast<std::size_t>(specimen)], {}, seed};
        c.acquisition.totalCounts = total;
        c.acquisition.detector.fwhmAtMnKa = fwhm;
        c.acquisition.recordedFwhm = 130;
        c.simulated = simulated;
        cases.push_back(c);
    }
    return cases;
}

std::vector<Case> Table()
{
    std::vector<Case> cases = CalibrationTable();
    for (const Case& c : ThresholdTable())
        cases.push_back(c);
    for (const Case& c : LightAlloyTable())
        cases.push_back(c);
    for (const Case& c : KBetaTable())
        cases.push_back(c);
    for (const Case& c : ArtefactTable())
        cases.push_back(c);
    auto add = [&](const std::string& kind, const Specimen& s, const Acquisition& a, unsigned seed) {
        cases.push_back({kind, s, a, seed});
    };
    for (const Specimen& s : Specimens())
        for (const double total : {1e3, 3e3, 1e4}) {
            Acquisition a;
            a.totalCounts = total;
            add("counts", s, a, 7);
        }
    for (const Specimen& s : WeakLines())
        for (const double total : {1e3, 3e3, 1e4}) {
            Acquisition a;
            a.totalCounts = total;
            add("weak", s, a, 7);
        }
    for (const char* name : {"stainless steel", "CdTe", "PbS", "BaSO4", "CuInSe2", "MoS2"})
        for (const double shift : {-10.0, -5.0, 5.0, 10.0}) {
            Acquisition a;
            a.totalCounts = 1e4;
            a.shift = shift;
            add("offset", Named(name), a, 11);
        }
    // 2 % of vanadium in Co-Fe at 3,000 counts, its K-alpha line clear of the others' lines and
    // standing 6 deviations, on an axis 3 and 7 eV off either way: the peak of its filtered counts
    // that proposes it fell short on the channel where the smoothed counts peak, and it was missed
    // without a word.
    for (const double shift : {-7.0, -3.0, 3.0, 7.0}) {
        Acquisition a;
        a.totalCounts = 3e3;
        a.shift = shift;
        add("offset", {"Co Fe V", {{23, 0.02}, {26, 0.49}, {27, 0.49}}}, a, 5037);
    }
    for (const double t : {0.005, 0.01, 0.03})
        for (const Specimen& s : Traces(t))
            for (const double total : {1e4, 1e5, 1e6}) {
                Acquisition a;
                a.totalCounts = total;
                add("trace", s, a, 13);
            }
    // 3 % of silicon in tantalum at 10^4 counts (K between M lines), from both sources: the rendered
    // silicon stands 8 deviations and is named possibly present on the record's axis; the axis
    // measured against tantalum's lines alone, which silicon's counts bend, must not take it away.
    for (const unsigned seed : {13u, 5037u})
        for (const bool simulated : {false, true}) {
            Case c{"trace", {"Si 3.0 % in Ta", {{14, 0.03}, {73, 0.97}}}, {}, seed};
            c.acquisition.totalCounts = 1e4;
            c.simulated = simulated;
            cases.push_back(c);
        }
    // Tin telluride at 10^6 counts with every line but each family's first 15 % stronger than the
    // published table gives it: antimony's L lines lie between tin's and tellurium's (its L-alpha1
    // 58 eV below tin's L-beta1, its L-beta2 71 eV above tellurium's L-beta1), and the lines of tin
    // and tellurium with their ratios that far off are no antimony.
    for (const unsigned seed : {5000u, 5037u}) {
        Case c{"ratios", {"SnTe", {{50, 0.4819}, {52, 0.5181}}}, {}, seed};
        c.acquisition.totalCounts = 1e6;
        c.acquisition.otherLines = 1.15;
        cases.push_back(c);
    }
    // Traces under a major's lines at 10^6 counts, where the major's strongest line reached the
    // trace's estimate through its family's base: 1 % of phosphorus under gold's M lines read
    // "Au 1.000 missing P" standing 85 deviations, 0.5 % of cobalt beside iron's K-beta "Fe 0.994
    // Er 0.006 missing Co" standing 28.
    for (const unsigned seed : {5000u, 5037u}) {
        Acquisition a;
        a.totalCounts = 1e6;
        cases.push_back({"trace", {"P 1.0 % in Au", {{15, 0.01}, {79, 0.99}}}, a, seed});
    }
    // Half as much phosphorus, where gold's M-beta, tied to the base that M-alpha pins under it,
    // carried its model's allowance to phosphorus's estimate: "Au 1.000 missing P" standing 49.
    for (const unsigned seed : {5000u, 5037u}) {
        Acquisition a;
        a.totalCounts = 1e6;
        cases.push_back({"trace", {"P 0.5 % in Au", {{15, 0.005}, {79, 0.995}}}, a, seed});
    }
    {
        Acquisition a;
        a.totalCounts = 1e6;
        cases.push_back({"trace", {"Co 0.5 % in Fe", {{26, 0.995}, {27, 0.005}}}, a, 5037u});
    }
    // 0.5 % of vanadium in titanium at 10^6 counts: its K-alpha line lies under titanium's K-beta
    // and its K-beta on chromium's K-alpha. Chromium, accepted on that peak, read "Ti 0.999 Cr
    // 0.001" where vanadium stands 14 deviations, without a word (rendered, two draws, and the
    // library's simulator).
    for (const auto& [seed, simulated] : {std::pair{5037u, false}, std::pair{5111u, false}, std::pair{5111u, true}}) {
        Case c{"trace", {"V 0.5 % in Ti", {{22, 0.995}, {23, 0.005}}}, {}, seed};
        c.acquisition.totalCounts = 1e6;
        c.simulated = simulated;
        cases.push_back(c);
    }
    for (const char* name : {"PbS", "stainless steel", "CdTe", "BaSO4", "WSi2", "Y2O3"})
        for (const double fwhm : {125.0, 150.0, 180.0}) {
            Acquisition a;
            a.totalCounts = 1e4;
            a.detector.fwhmAtMnKa = fwhm;
            add("resolution", Named(name), a, 17);
        }
    return cases;
}

// A silicon detector's own artefacts (RecordedArtefacts.h, computed outside the library): escape
// peaks of 0.3 to 1 % of iron's K-alpha (the other lines by their escape probability), sum peaks of
// 0.5 to 2 % of the events piled up, incomplete-charge tails of 3 to 5 % of each line, and all three
// together, on the specimens users meet most, at 10^4 to 10^6 counts, from this folder's renderer
// and from the library's simulator with the artefacts added here. Judged strictly: every fraction
// within 0.02 (or three errors) of the truth and no element beyond it at any fraction. Before the
// artefacts were modelled each row named an element that an artefact of an identified line
// explained: lanthanum for iron's escape peak, terbium beside copper's and brass's and below iron's
// tailed lines, argon or silver on aluminium's sum peak, krypton, thorium and neptunium on iron's and
// copper's, berkelium in Ni-Cr, and 5 % of silver in aluminium read 0.087 by hand (aluminium's sum
// peak 11 eV from silver's L-alpha).
std::vector<Case> ArtefactTable()
{
    struct Row {
        Specimen specimen;
        double escape, pileUp, tail, total;
        bool simulated;
        unsigned seed;
    };
    const Specimen fe{"Fe", {{26, 1.0}}}, cu{"Cu", {{29, 1.0}}}, brass{"brass", {{29, 0.70}, {30, 0.30}}},
        nicr{"Ni Cr", {{24, 0.20}, {28, 0.80}}}, al{"Al", {{13, 1.0}}}, fecrmn{"Fe-5Cr-3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}},
        batio3{"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}}, alag{"Al 5 % Ag", {{13, 0.95}, {47, 0.05}}};
    const Row rows[] = {
        {fe, 0.003, 0, 0, 1e5, false, 6000},        {fe, 0.003, 0, 0, 1e6, true, 6041},
        {fe, 0.01, 0, 0, 1e6, false, 6041},         {cu, 0.003, 0, 0, 1e6, false, 6000},
        {brass, 0.01, 0, 0, 1e6, false, 6000},      {nicr, 0.01, 0, 0, 1e5, true, 6041},
        {batio3, 0.005, 0, 0, 1e6, false, 6041},    {batio3, 0.01, 0, 0, 1e4, false, 6000},
        {al, 0, 0.02, 0, 1e6, false, 6041},         {al, 0, 0.02, 0, 1e5, true, 6000},
        {al, 0, 0.005, 0, 1e4, false, 6000},        {fe, 0, 0.01, 0, 1e6, false, 6000},
        {fe, 0, 0.02, 0, 1e6, true, 6041},          {cu, 0, 0.01, 0, 1e6, false, 6041},
        {nicr, 0, 0.02, 0, 1e6, true, 6000},        {alag, 0, 0.02, 0, 1e5, false, 6041},
        {fe, 0, 0, 0.03, 1e6, false, 6000},         {fe, 0, 0, 0.05, 1e5, true, 6041},
        {cu, 0, 0, 0.03, 1e5, false, 6000},         {fecrmn, 0, 0, 0.05, 1e6, false, 6041},
        {brass, 0, 0, 0.05, 1e5, true, 6041},       {Steel316(), 0.005, 0.01, 0.03, 1e5, false, 6000},
        {Steel316(), 0, 0, 0.05, 1e4, false, 6000},
        {batio3, 0.005, 0.01, 0.03, 1e6, true, 6000},
        // Escape peaks at 1 and 2 % of iron's K-alpha (a detector's geometry and dead layer make
        // them two to six times the crystal's probability), and pile-up of 3 to 5 % of the events,
        // lines with the continuum included: before the identification's sum-peak column piled the
        // lines with the continuum too, iron and copper at 10^6 counts read "Fe 0.989 Ni 0.001 Tm
        // 0.005 Lu 0.003 Hf 0.002" and "Cu 0.994 Ga Re Pt Au" out of the continuum moved up by
        // their K lines.
        {fe, 0.02, 0, 0, 1e6, false, 6041},         {cu, 0.01, 0, 0, 1e6, false, 6000},
        {batio3, 0.02, 0, 0, 1e6, false, 6000},     {batio3, 0.01, 0, 0, 1e5, true, 6000},
        {Steel316(), 0.02, 0, 0, 1e5, false, 6041}, {brass, 0.02, 0, 0, 1e6, true, 6000},
        {fe, 0, 0.05, 0, 1e6, false, 6000},         {cu, 0, 0.04, 0, 1e6, false, 6041},
        {fe, 0, 0.03, 0, 1e6, true, 6041},          {al, 0, 0.05, 0, 1e5, false, 6000},
        {nicr, 0, 0.04, 0, 1e6, false, 6000},
    };
    std::vector<Case> cases;
    for (const Row& r : rows) {
        Case c{"artefacts", r.specimen, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.artefacts.escape = r.escape;
        c.acquisition.artefacts.pileUp = r.pileUp;
        c.acquisition.artefacts.tail = r.tail;
        c.simulated = r.simulated;
        c.strict = true;
        cases.push_back(c);
    }
    // Pure iron at 10^6 counts with the dispersion 0.1 % off: its L-alpha line, the strongest of its
    // family and anchoring the base when fluorine's K line is tested beside it, must keep the share of
    // its model's error that stands for the freedom it did not get (without it, fluorine 0.018 +/-
    // 0.012 on every draw); the rows at 1.2 x 10^5 counts of the dispersion class leave that rule
    // unbound.
    for (unsigned seed = 6000; seed <= 6205; seed += 41) {
        Case c{"anchor", {"Fe", {{26, 1.0}}}, {}, seed};
        c.acquisition.totalCounts = 1e6;
        c.acquisition.gain = 0.001;
        cases.push_back(c);
    }
    // Traces under a major's lines at the counts users have: 3 % of silicon between tungsten's M
    // lines at 1.2 x 10^4 counts (standing 13 and 7 deviations), read "W 1.000 +/- 0.000" without a
    // word, and 10 % of arsenic in lead at 10^3 counts with the axis 5 eV off either way (its K-alpha
    // 7 eV from lead's L-alpha, its L lines under no other element's), "Pb 1.000 +/- 0.000": found,
    // or named as possibly present.
    for (const bool simulated : {false, true}) {
        Case c{"under", {"W Si3", {{14, 0.03}, {74, 0.97}}}, {}, simulated ? 6041u : 6000u};
        c.acquisition.totalCounts = 1.2e4;
        c.simulated = simulated;
        cases.push_back(c);
    }
    for (const double shift : {-5.0, 5.0}) {
        Case c{"under", {"Pb As10", {{33, 0.10}, {82, 0.90}}}, {}, 6082};
        c.acquisition.totalCounts = 1e3;
        c.acquisition.shift = shift;
        cases.push_back(c);
    }
    return cases;
}

std::string Row(const Case& c)
{
    return c.kind + ": " + c.specimen.name + ", " + Fixed(c.acquisition.totalCounts, 0) + " counts, axis " +
           Fixed(c.acquisition.shift, 0) + " eV off, dispersion " + Fixed(100 * c.acquisition.gain, 1) + " % off, " +
           Fixed(c.acquisition.detector.fwhmAtMnKa, 0) + " eV" +
           (c.acquisition.recordedFwhm > 0 ? " (" + Fixed(c.acquisition.recordedFwhm, 0) + " recorded)" : "") + ", " +
           (c.acquisition.highTension != 200e3 ? Fixed(c.acquisition.highTension / 1e3, 0) + " kV, " : "") + (c.simulated ? "simulated" : "rendered") + ", seed " +
           std::to_string(c.seed) +
           (c.acquisition.artefacts.Any() ? ", escape " + Fixed(100 * c.acquisition.artefacts.escape, 1) + " %, pile-up " +
                                                Fixed(100 * c.acquisition.artefacts.pileUp, 1) + " %, tail " +
                                                Fixed(100 * c.acquisition.artefacts.tail, 1) + " %"
                                          : "");
}

// Which rows of a class a suite runs: the longest classes run their rendered and their simulated
// rows as two suites, so that each stays well inside a test's time under the sanitizers.
enum class Sources { Both, Rendered, Simulated };

// Every row of a class of the table, identified automatically and chosen by hand, is right or
// honestly undecided; a row whose every element stands 20 deviations or more is right.
void CheckClass(const std::string& kind, Sources sources = Sources::Both)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const bool print = std::getenv("BRIXLIB_IDENTIFICATION_TABLE") != nullptr;
    std::map<std::string, std::map<Outcome, int>> automatic, hand;
    int rows = 0;
    for (const Case& c : Table()) {
        if (c.kind != kind || (sources == Sources::Rendered && c.simulated) || (sources == Sources::Simulated && !c.simulated))
            continue;
        SCOPED_TRACE(Row(c));
        ++rows;
        double weakest = 1e300;
        for (const auto& [z, s] : Standing(Rendered(c).means))
            weakest = std::min(weakest, s);
        const Judged a = Automatic(c, &pool);
        const Judged h = ByHand(c);
        ++automatic[c.kind][a.outcome];
        ++hand[c.kind][h.outcome];
        std::string notes;
        for (const auto& note : a.notes)
            notes += "\n  note: " + note;
        EXPECT_NE(a.outcome, Outcome::Wrong) << "automatic: " << a.composition << " " << a.faults << notes;
        EXPECT_NE(h.outcome, Outcome::Wrong) << "by hand: " << h.composition << " " << h.faults;
        EXPECT_EQ(a.axisFaults, "") << "automatic" << notes;
        EXPECT_EQ(h.axisFaults, "") << "by hand";
        if (weakest >= 20) {
            EXPECT_EQ(a.outcome, Outcome::Right) << "automatic: " << a.composition << notes;
            EXPECT_EQ(h.outcome, Outcome::Right) << "by hand: " << h.composition;
        }
        if (print)
            std::printf("%-70s auto %-9s %s%s%s | hand %-9s %s %s%s\n", Row(c).c_str(), OutcomeText(a.outcome), a.composition.c_str(),
                        a.faults.c_str(), a.axisFaults.c_str(), OutcomeText(h.outcome), h.composition.c_str(), h.faults.c_str(),
                        h.axisFaults.c_str());
    }
    EXPECT_GT(rows, 0) << "the table holds no row of " << kind;
    if (print)
        for (const auto& [name, tally] : automatic)
            std::printf("%-10s automatic %d/%d/%d, by hand %d/%d/%d (right/undecided/wrong)\n", name.c_str(),
                        tally.count(Outcome::Right) ? tally.at(Outcome::Right) : 0,
                        tally.count(Outcome::Undecided) ? tally.at(Outcome::Undecided) : 0,
                        tally.count(Outcome::Wrong) ? tally.at(Outcome::Wrong) : 0, hand[name][Outcome::Right],
                        hand[name][Outcome::Undecided], hand[name][Outcome::Wrong]);
}

// The classes, each a suite of its own (so that they run beside each other).
TEST(IdentificationCounts, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("counts");
}

TEST(IdentificationWeakLines, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("weak");
}

TEST(IdentificationAxisOffsets, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("offset");
}

TEST(IdentificationTraces, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("trace");
}

TEST(IdentificationDetectors, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("resolution");
}

TEST(IdentificationLineRatios, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("ratios");
}

TEST(IdentificationDispersion, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("dispersion", Sources::Rendered);
}

TEST(IdentificationDispersionSimulated, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("dispersion", Sources::Simulated);
}

TEST(IdentificationOverlapsOffAxis, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("overlap", Sources::Rendered);
}

TEST(IdentificationOverlapsOffAxisSimulated, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("overlap", Sources::Simulated);
}

// Vanadium nitride with a 184 eV detector at 10^4 counts 8 eV off: nitrogen is named possibly
// present on the record's axis (its lines stand 5.2 deviations above vanadium's under them, below
// the significance asked), and carbon is found beside its K line on every axis measured against
// vanadium's lines; carbon must not take nitrogen's place ("C 0.136 V 0.864", and on the axis
// measured with the dispersion free "C 0.110 V 0.890"). Nitrogen is identified or named possibly
// present; no element the specimen lacks is named. (Its lines stand 22 deviations on the counts
// and are identified by hand; automatically this draw stays undecided.)
TEST(IdentificationOverlapsOffAxisSimulated, CarbonBesideNitrogensLineOnAMeasuredAxisNeverTakesItsPlace)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    Acquisition a;
    a.totalCounts = 1e4;
    a.shift = 8;
    a.detector.fwhmAtMnKa = 183.7;
    Case c{"overlap", {"VN", {{7, 0.2157}, {23, 0.7843}}}, a, 6082};
    c.simulated = true;
    const Judged automatic = Automatic(c, &pool);
    std::string notes;
    for (const auto& note : automatic.notes)
        notes += "\n  note: " + note;
    EXPECT_NE(automatic.outcome, Outcome::Wrong) << automatic.composition << " " << automatic.faults << notes;
    for (const int z : automatic.elements)
        EXPECT_TRUE(z == 7 || z == 23) << Symbol(z) << " named in " << automatic.composition << notes;
    const bool nitrogen = automatic.elements.count(7) > 0 ||
                          std::any_of(automatic.notes.begin(), automatic.notes.end(),
                                      [](const std::string& note) { return note.rfind("N may be present", 0) == 0; });
    EXPECT_TRUE(nitrogen) << automatic.composition << notes;
    const Judged hand = ByHand(c);
    EXPECT_EQ(hand.outcome, Outcome::Right) << hand.composition << " " << hand.faults;
}

TEST(IdentificationWideDetector, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("wide");
}

TEST(IdentificationShortSpectra, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("short");
}

TEST(IdentificationDetectorArtefacts, EveryRowIsRightAndNoArtefactIsAnElement)
{
    CheckClass("artefacts", Sources::Rendered);
}

TEST(IdentificationDetectorArtefactsSimulated, EveryRowIsRightAndNoArtefactIsAnElement)
{
    CheckClass("artefacts", Sources::Simulated);
}

TEST(IdentificationUnderMajorLines, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("under");
}

TEST(IdentificationAnchoredBase, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("anchor");
}

// An element named possibly present takes a share of the fractions: 3 % of silicon between
// tungsten's M lines at 1.2 x 10^4 counts (named possibly present, from both sources) read "W 1.000
// +/- 0.000"; tungsten's error now holds its truth within three errors, and a note says what
// silicon would take. (From the renderer silicon stands three times the errors the M lines'
// placement allows on the counts, and is identified: there the composition is right.)
TEST(IdentificationUnderMajorLines, AFractionsErrorIncludesWhatAnElementPossiblyPresentWouldTake)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const bool simulated : {false, true}) {
        Case c{"under", {"W Si3", {{14, 0.03}, {74, 0.97}}}, {}, simulated ? 6041u : 6000u};
        c.acquisition.totalCounts = 1.2e4;
        c.simulated = simulated;
        SCOPED_TRACE(Row(c));
        PeakIdFindings findings;
        const Judged a = Automatic(c, &pool, &findings);
        double w = 0, error = 0;
        ASSERT_EQ(std::sscanf(a.composition.c_str() + a.composition.find("W ") + 2, "%lf+/-%lf", &w, &error), 2) << a.composition;
        EXPECT_LE(std::abs(w - 0.97), 3 * error) << a.composition;
        if (!simulated) {
            EXPECT_EQ(a.outcome, Outcome::Right) << a.composition;
            EXPECT_TRUE(a.elements.count(14)) << a.composition;
            continue;
        }
        ASSERT_TRUE(std::any_of(findings.undecided.begin(), findings.undecided.end(), [](const auto& u) { return u.atomicNumber == 14; }));
        EXPECT_TRUE(std::any_of(a.notes.begin(), a.notes.end(), [](const std::string& n) {
            return n.rfind("The fractions' errors include what the elements named possibly present would take", 0) == 0 &&
                   n.find("(Si 0.0") != std::string::npos;
        })) << a.composition;
    }
}

TEST(IdentificationUnderAKBeta, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("kbeta", Sources::Rendered);
}

TEST(IdentificationUnderAKBetaSimulated, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("kbeta", Sources::Simulated);
}

TEST(IdentificationLightAlloysOnAWideDetector, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("lightwide");
}

TEST(IdentificationNearThreshold, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckClass("threshold");
}

// Chosen by hand at a beam that does not excite an element's K shell (molybdenum's edge, 20.00 keV,
// under 20 kV electrons), the element is quantified from its L lines with a note that says its K
// lines are not excited, never "not detected"; its lines just above their edge (30 kV) are
// quantified from their K lines.
TEST(IdentificationNearThreshold, AFamilyBelowItsEdgeIsNotExcitedAndAnotherQuantifiesIt)
{
    for (const double kv : {20.0, 30.0}) {
        Case c{"threshold", Steel316(), {}, 6000};
        c.acquisition.totalCounts = 1e5;
        c.acquisition.highTension = kv * 1e3;
        SCOPED_TRACE(Row(c));
        const Judged h = ByHand(c);
        EXPECT_EQ(h.outcome, Outcome::Right) << h.composition << " " << h.faults;
        EXPECT_EQ(h.elements.count(42), 1u) << h.composition;
        std::string notes;
        for (const auto& n : h.notes)
            notes += "\n  " + n;
        const bool notDetected = std::any_of(h.notes.begin(), h.notes.end(), [](const std::string& n) { return n.find("not detected") != std::string::npos; });
        EXPECT_FALSE(notDetected) << notes;
        const bool fromL = std::any_of(h.notes.begin(), h.notes.end(), [](const std::string& n) {
            return n.rfind("Mo is quantified from its L lines: its K lines are not excited", 0) == 0;
        });
        EXPECT_EQ(fromL, kv < 20.01) << notes;
    }
}

// A pure element at 10^6 and 10^7 counts, rendered outside the library: right, and no finding (no
// element possibly present, no unexplained peak, no note on its calibrated axis), automatically and
// by hand.
TEST(IdentificationPureElements, ALongSpectrumOfOneElementCarriesNoFinding)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Case& c : PureTable()) {
        SCOPED_TRACE(Row(c));
        PeakIdFindings findings;
        const Judged a = Automatic(c, &pool, &findings);
        const Judged h = ByHand(c);
        std::string notes;
        for (const auto& note : a.notes)
            notes += "\n  note: " + note;
        EXPECT_EQ(a.outcome, Outcome::Right) << a.composition << " " << a.faults;
        EXPECT_EQ(h.outcome, Outcome::Right) << h.composition << " " << h.faults;
        EXPECT_TRUE(findings.undecided.empty()) << notes;
        EXPECT_TRUE(findings.unexplained.empty()) << notes;
        EXPECT_TRUE(a.notes.empty()) << notes;
        EXPECT_TRUE(h.notes.empty()) << h.composition;
        EXPECT_EQ(a.axisFaults, "");
        EXPECT_EQ(h.axisFaults, "");
    }
}

// Iron, copper, zinc and chromium at 10^7 counts, rendered: nitrogen's K line lies at the
// detector's lower limit, under the majors' L lines, where the model's continuum misses the counts
// by 10-24 errors per channel and no stretch of continuum lies near enough to measure that misfit.
// The element is identified alone, automatically (the judge lets an invention under 0.01 pass, but
// a user reads "N 0.003 +/- 0.000" as 0.3 % nitrogen), with no finding. (Carbon's K line in pure
// chromium and titanium is not taken up yet: "C 0.001" stands 22.6 deviations with the continuum
// measured above, and those two are not rows here.)
TEST(IdentificationPureElements, NoLightElementTakesUpTheMisfitAtTheLowerLimit)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    struct Pure { int z; unsigned seed; bool alone; };   // alone: no carbon either
    for (const auto& [z, seed, alone] : {Pure{26, 6041u, true}, Pure{29, 6041u, true}, Pure{30, 6000u, true}, Pure{30, 6041u, true}, Pure{24, 6041u, false}}) {
        Acquisition a;
        a.totalCounts = 1e7;
        const Case c{"pure", {Symbol(z), {{z, 1.0}}}, a, seed};
        SCOPED_TRACE(Row(c));
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << " " << judged.faults;
        EXPECT_EQ(judged.elements.count(7), 0u) << judged.composition;
        if (alone)
            EXPECT_TRUE(judged.elements == std::set<int>{z}) << judged.composition;
        EXPECT_TRUE(findings.undecided.empty()) << judged.composition;
        EXPECT_TRUE(judged.notes.empty()) << judged.composition;
    }
}

// The identification of one rendered spectrum with what it could not decide.
struct Identified {
    std::set<int> elements;
    PeakIdFindings findings;
};

Identified Identify(const Case& c, Qyr::Imaging::Thread::ThreadPool* pool)
{
    const BrixRendered::Run run = Rendered(c);
    const int n = c.specimen.channels;
    const AtomicInfo atomic;
    std::unique_ptr<ModeledBackgroundFitter> fitter(
        CreateBackgroundModeled(run.record, n, atomic, c.acquisition.detector.Floor(), {}, 2, nullptr));
    const float* b = fitter->Background(run.counts.data());
    const PeakIdClassifier classifier(pool, atomic, run.record, n, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
    Identified identified;
    for (const auto& l : classifier.eval(run.counts, std::vector<float>(b, b + n), PeakIdParameters(), identified.findings))
        identified.elements.insert(l.atomicNumber);
    return identified;
}

// An energy axis further off its record than the identification can take (60 eV, six channels) is
// refused with its reason: no element, the identification's note naming the shift measured beyond
// the limit. Chosen
// by hand, the elements are fitted on the measured axis and come out right, with a note on it.
TEST(IdentificationAxisRefused, AnAxisTooFarOffIsRefusedWithItsReason)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const char* name : {"stainless steel", "CdTe", "BaSO4"})
        for (const double shift : {-60.0, 60.0}) {
            Case c{"offset", Named(name), {}, 19};
            c.acquisition.totalCounts = 1e4;
            c.acquisition.shift = shift;
            SCOPED_TRACE(Row(c));
            const Identified identified = Identify(c, &pool);
            const PeakIdFindings& findings = identified.findings;
            EXPECT_TRUE(identified.elements.empty());
            EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff);
            // Measured on what the record's axis lets the first identification find: beyond the limit,
            // the right way, not always the whole of it (40 eV for BaSO4's 60).
            EXPECT_GT(findings.axis.shift * shift, PeakIdParameters().axisLimit * std::abs(shift));
            ASSERT_EQ(findings.notes.size(), 1u);
            EXPECT_NE(findings.notes.front().find("that is too far to identify the elements"), std::string::npos)
                << findings.notes.front();
            const Judged h = ByHand(c);
            EXPECT_EQ(h.outcome, Outcome::Right) << h.composition << " " << h.faults;
        }
}

// An axis that the first identification's wrong elements measure within the limit at their lines'
// centroid but with a dispersion further off than a detector drifts (silver sulphide 50 eV low at
// 10^4 counts: argon and cadmium on silver's L lines, 33 eV and a dispersion 3 % off, came out as
// "S 0.19 Cl 0.02 Ar 0.40 Cd 0.40"), or that their lines place too loosely to measure yet beyond the
// limit by three of its errors (pure zirconium 80 eV low at 3 x 10^3 counts: phosphorus on
// zirconium's L lines, "P 0.23 Zr 0.77"), is refused with its reason and the direction of the shift.
// So is a spectrum whose wrong elements fit well enough where the record puts their lines, but far
// worse than the elements found on an axis beyond the limit (80 eV low at 3 x 10^3 counts: CaTiO3
// read "Sb 0.48 Ba 0.52", SnTe "K Ca Sb I").
TEST(IdentificationAxisRefused, AnAxisBeyondTheLimitInItsDispersionOrTooLooseToMeasureIsRefused)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    struct Far {
        Specimen specimen;
        double total, shift;
        unsigned seed;
    };
    const Specimen ag2s{"Ag2S", {{16, 0.1294}, {47, 0.8706}}};
    const Specimen zr{"Zr", {{40, 1.0}}};
    const Specimen catio3{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    const Specimen snte{"SnTe", {{50, 0.4819}, {52, 0.5181}}};
    for (const Far& r : {Far{ag2s, 1e4, -50.0, 19}, Far{zr, 3e3, -80.0, 19}, Far{zr, 3e3, -80.0, 23}, Far{catio3, 3e3, -80.0, 5037},
                         Far{snte, 3e3, -80.0, 5037}}) {
        Case c{"offset", r.specimen, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.shift = r.shift;
        SCOPED_TRACE(Row(c));
        // (The automatic path's own identification: one per spectrum.)
        PeakIdFindings findings;
        const Judged a = Automatic(c, &pool, &findings);
        EXPECT_TRUE(a.elements.empty()) << a.composition;
        EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff);
        EXPECT_GT(findings.axis.shift * r.shift, 0.0);
        ASSERT_EQ(findings.notes.size(), 1u);
        EXPECT_NE(findings.notes.front().find(r.shift > 0 ? "eV above their energies" : "eV below their energies"), std::string::npos)
            << findings.notes.front();
        EXPECT_NE(findings.notes.front().find("that is too far to identify the elements"), std::string::npos) << findings.notes.front();
        EXPECT_EQ(a.outcome, Outcome::Undecided) << a.composition << " " << a.faults;
    }
}

// A weak line under no other element's lines that stands short of the identification's
// significance but by the undecided one is named as possibly present, with no element under it:
// 2 % of vanadium in nickel at 3 x 10^3 counts, whose K lines the rendered counts hold 6.5
// deviations above the continuum (this seed's counts 5 to 6).
TEST(IdentificationUndecided, AWeakLineUnderNoOtherElementsLinesIsNamedAsPossiblyPresent)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    Case c{"weak", WeakLines().front(), {}, 7};
    c.acquisition.totalCounts = 3e3;
    const Identified identified = Identify(c, &pool);
    EXPECT_EQ(identified.elements, std::set<int>{28});
    ASSERT_EQ(identified.findings.undecided.size(), 1u);
    const auto& u = identified.findings.undecided.front();
    EXPECT_EQ(u.atomicNumber, 23);
    EXPECT_TRUE(u.under.empty());
    EXPECT_GE(u.significance, PeakIdParameters().undecidedSignificance);
    EXPECT_LT(u.significance, PeakIdParameters().significance);
    ASSERT_EQ(identified.findings.notes.size(), 1u);
    EXPECT_EQ(identified.findings.notes.front().rfind("V may be present: its lines stand ", 0), 0u) << identified.findings.notes.front();
    EXPECT_NE(identified.findings.notes.front().find("above the continuum, short of the 6.0"), std::string::npos)
        << identified.findings.notes.front();
}

// An identified element that a candidate left out explains as well is named with the candidate in
// its place: 0.5 % of vanadium in titanium at 10^6 counts (its K-alpha line under titanium's K-beta,
// its K-beta on chromium's K-alpha), where chromium, accepted on that peak first, stands by nothing
// beside vanadium and vanadium stands by the significance in chromium's place. The note gives the
// candidate's significance in the identified element's place, then the identified one's beside it.
TEST(IdentificationUndecided, ACandidateThatExplainsAnIdentifiedElementsLinesIsNamedInItsPlace)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    Case c{"trace", {"V 0.5 % in Ti", {{22, 0.995}, {23, 0.005}}}, {}, 5037};
    c.acquisition.totalCounts = 1e6;
    const Identified identified = Identify(c, &pool);
    EXPECT_EQ(identified.elements, (std::set<int>{22, 24}));
    const auto& undecided = identified.findings.undecided;
    const auto v = std::find_if(undecided.begin(), undecided.end(), [](const auto& u) { return u.atomicNumber == 23; });
    ASSERT_NE(v, undecided.end());
    EXPECT_NE(std::find(v->under.begin(), v->under.end(), 24), v->under.end());
    EXPECT_GE(v->freedSignificance, PeakIdParameters().significance);
    const std::string start = "V may be present in place of Cr: the lines of V stand ";
    const auto note = std::find_if(identified.findings.notes.begin(), identified.findings.notes.end(),
                                   [&](const std::string& n) { return n.rfind(start, 0) == 0; });
    ASSERT_NE(note, identified.findings.notes.end());
    double own = 0, beside = 0;
    ASSERT_EQ(std::sscanf(note->c_str() + start.size(), "%lf deviations where Cr is left out, those of Cr only %lf beside them", &own, &beside), 2)
        << *note;
    EXPECT_GE(own, PeakIdParameters().significance) << *note;
    EXPECT_LT(beside, PeakIdParameters().significance) << *note;
    EXPECT_NE(note->find("the counts cannot tell the two apart."), std::string::npos) << *note;
}

// Light elements whose lines lie 80 eV off the record, where no element has a line: the first
// identification finds nothing to measure the axis by (or a wrong element beside them), and what it
// leaves is named as unexplained, each peak at a rendered line of the specimen moved by the shift,
// or the spectrum is refused where the wrong element's line measures the axis beyond the limit;
// never a composition that lacks them.
TEST(IdentificationAxisRefused, PeaksThatNoElementsLineExplainsAreNamed)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const std::vector<Specimen> specimens = {
        {"SiO2", {{8, 0.5326}, {14, 0.4674}}},
        {"MgAl2O4", {{8, 0.4499}, {12, 0.1709}, {13, 0.3792}}},
    };
    for (const Specimen& s : specimens)
        for (const double shift : {-80.0, 80.0}) {
            if (s.name == "SiO2" && shift < 0)
                continue;   // refused: silicon's line is found 80 eV off
            Case c{"offset", s, {}, 19};
            c.acquisition.totalCounts = 1e4;
            c.acquisition.shift = shift;
            SCOPED_TRACE(Row(c));
            // (The automatic path's own identification: one per spectrum.)
            Identified identified;
            const Judged a = Automatic(c, &pool, &identified.findings);
            identified.elements = a.elements;
            EXPECT_EQ(a.outcome, Outcome::Undecided) << a.composition << " " << a.faults;
            // Where the first identification finds a light element whose line measures the axis
            // beyond the limit (nitrogen for oxygen 80 eV low), the spectrum is refused instead.
            if (identified.findings.axis.state == EnergyAxisMeasurement::TooFarOff) {
                EXPECT_TRUE(identified.elements.empty());
                ASSERT_EQ(identified.findings.notes.size(), 1u);
                EXPECT_NE(identified.findings.notes.front().find("that is too far to identify the elements"), std::string::npos);
                continue;
            }
            ASSERT_FALSE(identified.findings.unexplained.empty());
            for (const auto& peak : identified.findings.unexplained) {
                double nearest = 1e300;
                for (const auto& [z, w] : s.truth)
                    for (const TypedFamily& f : LinesOf(z))
                        for (const TypedLine& l : f.lines)
                            nearest = std::min(nearest, std::abs(l.energy + shift - peak.energy));
                EXPECT_LT(nearest, 30.0) << peak.energy;
                EXPECT_GE(peak.significance, PeakIdParameters().significance);
            }
            ASSERT_FALSE(identified.findings.notes.empty());
            EXPECT_NE(identified.findings.notes.back().find("where no identified element has a line"), std::string::npos)
                << identified.findings.notes.back();
        }
}

} // namespace

} // namespace IdentificationClassesTest

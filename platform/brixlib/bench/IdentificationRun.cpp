// The identification's wider run (a development tool, not a test): spectra rendered outside the
// library (tests/RenderedSpectra.h) over element sets and seeds the tests do not hold, totals from
// 10^3 to 10^5 counts, energy axes off their record, traces under major lines and detectors from
// 125 to 200 eV, each identified automatically and chosen by hand, and judged right, undecided or
// wrong against its truth (tests/IdentificationOutcome.h). Prints one line per spectrum with
// `--rows`, and the tally per class and value (right/undecided/wrong by the composition; apart from
// that, the spectra whose energy axis was measured off the truth or noted wrongly).
//   brixlib_identification_run [--seeds N] [--rows] [--class NAME]   (nitride: simulated TiN, VN, Si3N4)
//   (ice: oxides, nitrides and carbides under 0 to 1 µm of ice on the window, 3e3 to 1e5 counts, both sources)
//   (kbeta: 1-5 % of the element under a 3d major's K-beta, 3e3-3e4 counts, detectors 120-140 eV on a 130 eV record)
//   brixlib_identification_run --spectrum "26:0.8 28:0.2 n=1e4 d=8"   (one spectrum, see OneSpectrum)
#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace BrixRendered;

// Specimens of the wider run: none of them is a row of the tests.
std::vector<Specimen> WiderSpecimens()
{
    return {
        {"Al2O3", {{8, 0.4707}, {13, 0.5293}}},
        {"SrTiO3", {{8, 0.2616}, {22, 0.2609}, {38, 0.4775}}},
        {"GaAs", {{31, 0.482}, {33, 0.518}}},
        {"TaSi2", {{14, 0.2370}, {73, 0.7630}}},
        {"Au Si P", {{14, 0.15}, {15, 0.05}, {79, 0.80}}},
        {"Ni Fe", {{26, 0.80}, {28, 0.20}}},
        {"brass", {{29, 0.70}, {30, 0.30}}},
        {"ZrO2", {{8, 0.2597}, {40, 0.7403}}},
        {"Ag2S", {{16, 0.1294}, {47, 0.8706}}},
        {"SnO2", {{8, 0.2123}, {50, 0.7877}}},
        {"MgO", {{8, 0.3970}, {12, 0.6030}}},
        {"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}},
        {"V2O5", {{8, 0.4398}, {23, 0.5602}}},
        {"Co Fe V", {{23, 0.02}, {26, 0.49}, {27, 0.49}}},
        {"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
        {"PbMoO4", {{8, 0.1743}, {42, 0.2613}, {82, 0.5644}}},
        {"ZnSe", {{30, 0.4529}, {34, 0.5471}}},
        {"InP", {{15, 0.2124}, {49, 0.7876}}},
        {"SnTe", {{50, 0.4819}, {52, 0.5181}}},
        {"Y Ba Cu O", {{8, 0.1802}, {29, 0.2862}, {39, 0.1335}, {56, 0.4001}}},
    };
}

// Traces under a major line that the tests do not hold: Co K-alpha under Fe K-beta (K under K),
// Si K under Ta M (K under M), P K beside Au M, As K under Pb L-alpha (K under L, the lines 7 eV
// apart: a trace there cannot be told from lead), Ti K in BaTiO3-like glass under Ba L.
std::vector<Specimen> WiderTraces(double t)
{
    const std::string p = " " + Fixed(100 * t, 1) + " %";
    return {
        {"Co" + p + " in Fe", {{26, 1 - t}, {27, t}}},
        {"Si" + p + " in Ta", {{14, t}, {73, 1 - t}}},
        {"P" + p + " in Au", {{15, t}, {79, 1 - t}}},
        {"As" + p + " in Pb", {{33, t}, {82, 1 - t}}},
        {"V" + p + " in Ti", {{22, 1 - t}, {23, t}}},
        {"Ti" + p + " in BaO", {{8, 0.1043 * (1 - t)}, {22, t}, {56, 0.8957 * (1 - t)}}},
    };
}

// The classes of the energy axis a detector really has and of short and long spectra, each from
// this folder's renderer and from the library's simulator.
std::vector<Specimen> DispersionSpecimens()
{
    return {
        {"Fe", {{26, 1.0}}},
        {"Cu", {{29, 1.0}}},
        {"Ni Cr", {{24, 0.20}, {28, 0.80}}},
        {"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}},
    };
}

// Specimens of the detector's own calibration: its width and its axis.
std::vector<Specimen> CalibrationSpecimens()
{
    return {
        {"Fe", {{26, 1.0}}},
        {"Fe 5Cr 3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}},
        {"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}},
        {"Ni Cr", {{24, 0.20}, {28, 0.80}}},
        {"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
    };
}

std::vector<Specimen> OverlapSpecimens()
{
    return {
        {"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
        {"Ti Ba", {{22, 0.25}, {56, 0.75}}},
        {"MoS2", {{16, 0.4006}, {42, 0.5994}}},
        {"PbS", {{16, 0.1340}, {82, 0.8660}}},
    };
}

std::vector<Specimen> ShortSpecimens()
{
    return {
        {"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
        {"MoS2", {{16, 0.4006}, {42, 0.5994}}},
        {"Pb As10", {{33, 0.10}, {82, 0.90}}},
        {"PbAs2S4", {{16, 0.2643}, {33, 0.3088}, {82, 0.4270}}},
    };
}

// Oxides, nitrides and carbides whose light lines ice on the window weakens (none of them a row of
// the tests at the thicknesses the class holds).
std::vector<Specimen> IceSpecimens()
{
    return {
        {"Al2O3", {{8, 0.4707}, {13, 0.5293}}},
        {"SiO2", {{8, 0.5326}, {14, 0.4674}}},
        {"MgO", {{8, 0.3970}, {12, 0.6030}}},
        {"TiO2", {{8, 0.4006}, {22, 0.5994}}},
        {"Si3N4", {{7, 0.3994}, {14, 0.6006}}},
        {"TiN", {{7, 0.2264}, {22, 0.7736}}},
        {"SiC", {{6, 0.2996}, {14, 0.7004}}},
        {"Cr3C2", {{6, 0.1335}, {24, 0.8665}}},
        {"NaAlSi3O8", {{8, 0.4881}, {11, 0.0877}, {13, 0.1029}, {14, 0.3213}}},
    };
}

// The detector's own artefacts (tests/RecordedArtefacts.h), one kind at a time and all three
// together, on the specimens users meet most.
std::vector<Specimen> ArtefactSpecimens()
{
    return {
        {"Fe", {{26, 1.0}}},
        {"Cu", {{29, 1.0}}},
        {"brass", {{29, 0.70}, {30, 0.30}}},
        {"Fe-5Cr-3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}},
        {"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}},
        {"Ni Cr", {{24, 0.20}, {28, 0.80}}},
        {"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
        {"Al", {{13, 1.0}}},
    };
}

std::vector<std::pair<std::string, Artefacts>> ArtefactKinds()
{
    auto escape = [](double v) { Artefacts a; a.escape = v; return a; };
    auto pileUp = [](double v) { Artefacts a; a.pileUp = v; return a; };
    auto tail = [](double v) { Artefacts a; a.tail = v; return a; };
    Artefacts all;
    all.escape = 0.005;
    all.pileUp = 0.01;
    all.tail = 0.03;
    return {{"esc0.3", escape(0.003)}, {"esc0.5", escape(0.005)}, {"esc1", escape(0.01)}, {"sum0.5", pileUp(0.005)},
            {"sum1", pileUp(0.01)},    {"sum2", pileUp(0.02)},    {"tail1", tail(0.01)}, {"tail3", tail(0.03)},
            {"tail5", tail(0.05)},     {"all", all}};
}

// Binary compounds that hold no element beyond their two.
std::vector<Specimen> BinaryCompounds()
{
    return {
        {"PbS", {{16, 0.1340}, {82, 0.8660}}}, {"MoS2", {{16, 0.4006}, {42, 0.5994}}}, {"WSi2", {{14, 0.2340}, {74, 0.7660}}},
        {"CdTe", {{48, 0.4684}, {52, 0.5316}}}, {"CdSe", {{34, 0.4126}, {48, 0.5874}}}, {"Y2O3", {{8, 0.2126}, {39, 0.7874}}},
        {"ZnO", {{8, 0.1966}, {30, 0.8034}}},   {"GaAs", {{31, 0.482}, {33, 0.518}}},   {"InP", {{15, 0.2124}, {49, 0.7876}}},
        {"ZnSe", {{30, 0.4529}, {34, 0.5471}}}, {"SnO2", {{8, 0.2123}, {50, 0.7877}}}, {"ZrO2", {{8, 0.2597}, {40, 0.7403}}},
        {"Ag2S", {{16, 0.1294}, {47, 0.8706}}}, {"Al2O3", {{8, 0.4707}, {13, 0.5293}}}, {"TaSi2", {{14, 0.2370}, {73, 0.7630}}},
        {"SnTe", {{50, 0.4819}, {52, 0.5181}}},
    };
}

std::vector<int> PureElements()
{
    return {12, 13, 14, 22, 24, 26, 27, 28, 29, 30, 40, 42, 47, 50, 73, 74, 79, 82};
}

// Whether a spectrum of one element carries any finding: an element possibly present, an
// unexplained peak, an undecided fraction or a note on its calibrated axis.
bool HasFinding(const PeakIdFindings& findings, const Judged& judged)
{
    return !findings.undecided.empty() || !findings.unexplained.empty() || !judged.notes.empty();
}

struct Tally {
    int right = 0, undecided = 0, wrong = 0;
    void Add(Outcome o) { (o == Outcome::Right ? right : o == Outcome::Undecided ? undecided : wrong)++; }
    void Add(const Tally& t)
    {
        right += t.right;
        undecided += t.undecided;
        wrong += t.wrong;
    }
    std::string Text() const { return std::to_string(right) + "/" + std::to_string(undecided) + "/" + std::to_string(wrong); }
};

// One spectrum given on the command line: "Z:w ... n=total d=shift g=gain f=FWHM w=FWHM r=scale s=seed"
// (mass fractions by atomic number; counts, axis shift in eV, relative gain, FWHM at Mn K-alpha,
// the FWHM the record gives, the scale of each family's lines but the first, the seed; m=1 the
// library's simulator, e= p= t= the escape, pile-up and tail shares, x=1 judged strictly, i= ice on the window in µm, v= the beam in kV), judged
// automatically and by hand.
int OneSpectrum(const std::string& text)
{
    Specimen s;
    s.name = text;
    Acquisition a;
    a.totalCounts = 1e4;
    unsigned seed = 7;
    bool simulated = false;
    bool strict = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string token = text.substr(at, end - at);
        at = end + 1;
        int z = 0;
        double w = 0;
        if (std::sscanf(token.c_str(), "%d:%lf", &z, &w) == 2)
            s.truth[z] = w;
        else if (token.size() > 2 && token[1] == '=') {
            const double v = std::atof(token.c_str() + 2);
            switch (token[0]) {
            case 'n': a.totalCounts = v; break;
            case 'd': a.shift = v; break;
            case 'g': a.gain = v; break;
            case 'f': a.detector.fwhmAtMnKa = v; break;
            case 'w': a.recordedFwhm = v; break;
            case 'r': a.otherLines = v; break;
            case 's': seed = static_cast<unsigned>(v); break;
            case 'm': simulated = v != 0; break;
            case 'e': a.artefacts.escape = v; break;
            case 'p': a.artefacts.pileUp = v; break;
            case 't': a.artefacts.tail = v; break;
            case 'x': strict = v != 0; break;
            case 'i': a.iceThickness = v; break;
            case 'v': a.highTension = 1e3 * v; break;
            default: break;
            }
        }
    }
    if (s.truth.empty())
        return 2;
    Qyr::Imaging::Thread::MultiThreadedPool pool(4);
    Case c{"one", s, a, seed};
    c.simulated = simulated;
    c.strict = strict;
    for (const bool automatic : {true, false}) {
        PeakIdFindings findings;
        const Judged judged = automatic ? Automatic(c, &pool, &findings) : ByHand(c);
        std::printf("%-8s %-9s %s %s%s\n", automatic ? "auto" : "by hand", OutcomeText(judged.outcome), judged.composition.c_str(),
                    judged.faults.c_str(), judged.axisFaults.c_str());
        // The identification's own axis: its state and the shift it measured.
        if (automatic)
            std::printf("  identification's axis: state %d, %.1f eV (%.1f either way) at %.2f keV, up to %.1f eV across %.2f-%.2f keV, "
                        "dispersion %+.2f %% (%.2f either way)%s\n",
                        static_cast<int>(findings.axis.state), findings.axis.shift, findings.axis.shiftError, findings.axis.energy / 1000.0,
                        findings.axis.largestShift, findings.axis.firstLine / 1000.0, findings.axis.lastLine / 1000.0,
                        100 * findings.axis.gain, 100 * findings.axis.gainError, findings.axis.gainMeasured ? " measured" : "");
        if (automatic && findings.axis.width > 0)
            std::printf("  identification's width: %.1f eV (%.1f either way) at Mn K-alpha, the record's %.1f eV%s\n", findings.axis.width,
                        findings.axis.widthError, findings.axis.recordWidth, findings.axis.widthMeasured ? ", taken" : "");
        if (automatic)
            std::printf("  identification's artefacts: escape x%.2f of the model, tails %.2f %% of the lines, pile-up %.2f %% of the "
                        "events\n",
                        findings.response.escape, 100 * findings.response.tail, 100 * findings.response.pileUp);
        for (const auto& note : judged.notes)
            std::printf("  note: %s\n", note.c_str());
    }
    for (const auto& [z, standing] : Standing(Rendered(c).means))
        std::printf("  %s stands %.1f deviations\n", Symbol(z).c_str(), standing);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int seeds = 3;
    bool rows = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc)
            seeds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else if (!std::strcmp(argv[i], "--class") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--spectrum") && i + 1 < argc)
            return OneSpectrum(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: %s [--seeds N] [--rows] [--class counts|offset|gain|ratios|trace|resolution|dispersion|overlap|wide|short|pure|nitride|"
                         "width|drift|detector|silicide|compound|anchor|ice|kbeta]\n"
                         "       %s --spectrum \"Z:w ... n=total d=shift g=gain f=FWHM w=recorded FWHM r=scale s=seed m=1 (simulator) e=escape "
                         "p=pile-up t=tail x=1 i=ice (um) v=beam (kV)\"\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    std::vector<Case> cases;
    auto add = [&](const std::string& kind, const Specimen& s, const Acquisition& a) {
        if (!only.empty() && only != kind)
            return;
        for (int seed = 0; seed < seeds; ++seed)
            cases.push_back({kind, s, a, 5000u + 37u * static_cast<unsigned>(seed)});
    };
    // The axis classes, from both sources.
    auto both = [&](const std::string& kind, const Specimen& s, const Acquisition& a, int n) {
        if (!only.empty() && only != kind)
            return;
        for (const bool simulated : {false, true})
            for (int seed = 0; seed < n; ++seed) {
                Case c{kind, s, a, 6000u + 41u * static_cast<unsigned>(seed)};
                c.simulated = simulated;
                cases.push_back(c);
            }
    };
    for (const Specimen& s : DispersionSpecimens())
        for (const double gain : {-0.005, -0.003, -0.002, -0.001, 0.001, 0.002, 0.003, 0.005}) {
            Acquisition a;
            a.totalCounts = 1.2e5;
            a.gain = gain;
            both("dispersion", s, a, seeds);
        }
    for (const Specimen& s : OverlapSpecimens())
        for (const double total : {1e3, 1e4, 1e6})
            for (const double shift : {-10.0, -7.0, -4.0, 4.0, 7.0, 10.0}) {
                Acquisition a;
                a.totalCounts = total;
                a.shift = shift;
                both("overlap", s, a, seeds);
            }
    for (const double fwhm : {130.0, 160.0, 190.0}) {
        Acquisition a;
        a.totalCounts = 1e4;
        a.detector.fwhmAtMnKa = fwhm;
        both("wide", {"YPO4", {{8, 0.3480}, {15, 0.1684}, {39, 0.4836}}}, a, 3 * seeds);
    }
    for (const Specimen& s : ShortSpecimens()) {
        Acquisition a;
        a.totalCounts = 300;
        both("short", s, a, 2 * seeds);
    }
    // Nitrides from the simulator only (the renderer types no nitrogen): nitrogen's K line beside
    // titanium's and vanadium's L lines and below silicon's K line, on the record's axis and 8 eV off.
    if (only.empty() || only == "nitride")
        for (const Specimen& s : {Specimen{"TiN", {{7, 0.2264}, {22, 0.7736}}}, Specimen{"VN", {{7, 0.2157}, {23, 0.7843}}},
                                  Specimen{"Si3N4", {{7, 0.3994}, {14, 0.6006}}}})
            for (const double fwhm : {136.0, 183.7})
                for (const double total : {1e4, 1e5, 1e6})
                    for (const double shift : {-8.0, 0.0, 8.0})
                        for (int seed = 0; seed < 2 * seeds; ++seed) {
                            Acquisition a;
                            a.totalCounts = total;
                            a.shift = shift;
                            a.detector.fwhmAtMnKa = fwhm;
                            Case c{"nitride", s, a, 6000u + 41u * static_cast<unsigned>(seed)};
                            c.simulated = true;
                            cases.push_back(c);
                        }
    // The detector as it records: lines wider than the record's nominal width, and the offset and
    // the gain off together (both signs, either way of each other).
    for (const Specimen& s : CalibrationSpecimens())
        for (const double fwhm : {136.0, 140.0, 145.0})
            for (const double total : {1e4, 1e5}) {
                Acquisition a;
                a.totalCounts = total;
                a.detector.fwhmAtMnKa = fwhm;
                a.recordedFwhm = 130.0;
                both("width", s, a, seeds);
            }
    for (const Specimen& s : CalibrationSpecimens())
        for (const auto [gain, shift] : {std::pair{0.002, -8.0}, std::pair{0.003, -10.0}, std::pair{-0.002, 8.0}, std::pair{-0.003, 10.0},
                                         std::pair{0.003, 10.0}, std::pair{-0.003, -10.0}}) {
            Acquisition a;
            a.totalCounts = 1e5;
            a.gain = gain;
            a.shift = shift;
            both("drift", s, a, seeds);
        }
    // The detector's artefacts at 10^4 to 10^6 counts, judged strictly (no element beyond the truth
    // at any fraction or possibly present, every fraction within 0.02 or three errors).
    if (only.empty() || only == "detector")
        for (const Specimen& s : ArtefactSpecimens())
            for (const auto& [name, artefacts] : ArtefactKinds())
                for (const double total : {1e4, 1e5, 1e6})
                    for (const bool simulated : {false, true})
                        for (int seed = 0; seed < seeds; ++seed) {
                            Acquisition a;
                            a.totalCounts = total;
                            a.artefacts = artefacts;
                            Case c{"detector", s, a, 6000u + 41u * static_cast<unsigned>(seed)};
                            c.simulated = simulated;
                            c.strict = true;
                            c.label = name;
                            cases.push_back(c);
                        }
    // Silicon under tungsten's M lines at 1.2 x 10^4 counts on a calibrated axis, and arsenic under
    // lead's L-alpha at 10^3 counts with the axis 5 eV off.
    if (only.empty() || only == "silicide")
        for (int seed = 0; seed < 4 * seeds; ++seed)
            for (const bool simulated : {false, true}) {
                Acquisition w;
                w.totalCounts = 1.2e4;
                Case c{"silicide", {"W Si3", {{14, 0.03}, {74, 0.97}}}, w, 6000u + 41u * static_cast<unsigned>(seed)};
                c.simulated = simulated;
                cases.push_back(c);
                for (const double shift : {-5.0, 5.0}) {
                    Acquisition p;
                    p.totalCounts = 1e3;
                    p.shift = shift;
                    Case d{"silicide", {"Pb As10", {{33, 0.10}, {82, 0.90}}}, p, 6000u + 41u * static_cast<unsigned>(seed)};
                    d.simulated = simulated;
                    cases.push_back(d);
                }
            }
    // Binary compounds at 10^5 counts: nothing beyond their two elements (strict).
    if (only.empty() || only == "compound")
        for (const Specimen& s : BinaryCompounds())
            for (const bool simulated : {false, true})
                for (int seed = 0; seed < seeds; ++seed) {
                    Acquisition a;
                    a.totalCounts = 1e5;
                    Case c{"compound", s, a, 6000u + 41u * static_cast<unsigned>(seed)};
                    c.simulated = simulated;
                    c.strict = true;
                    cases.push_back(c);
                }
    // Pure iron and a Cr-Fe-Ni steel at 10^6 counts with the dispersion 0.1 % off (the strongest
    // line beside fluorine's K line anchoring its family's base).
    if (only.empty() || only == "anchor")
        for (const Specimen& s : {Specimen{"Fe", {{26, 1.0}}}, Specimen{"Cr Fe Ni", {{24, 0.18}, {26, 0.74}, {28, 0.08}}}})
            for (const double gain : {-0.001, 0.001})
                for (const bool simulated : {false, true})
                    for (int seed = 0; seed < 3 * seeds; ++seed) {
                        Acquisition a;
                        a.totalCounts = 1e6;
                        a.gain = gain;
                        Case c{"anchor", s, a, 6000u + 41u * static_cast<unsigned>(seed)};
                        c.simulated = simulated;
                        c.strict = true;
                        cases.push_back(c);
                    }
    for (const Specimen& s : IceSpecimens())
        for (const double ice : {0.0, 0.25, 0.5, 1.0})
            for (const double total : {3e3, 1e4, 3e4, 1e5}) {
                Acquisition a;
                a.totalCounts = total;
                a.iceThickness = ice;
                both("ice", s, a, seeds);
            }
    // A minor under a major's K-beta (Ti/V to Co/Ni, 1-5 %) and the majors alone, at the counts of a
    // short point spectrum on detectors 10 eV narrower to 10 eV wider than their 130 eV record (only
    // with --class kbeta: 720 spectra a seed).
    if (only == "kbeta")
        for (int major = 22; major <= 27; ++major)
            for (const double t : {0.0, 0.01, 0.03, 0.05})
                for (const double total : {3e3, 1e4, 3e4})
                    for (const double fwhm : {120.0, 126.0, 130.0, 134.0, 140.0}) {
                        Acquisition a;
                        a.totalCounts = total;
                        a.detector.fwhmAtMnKa = fwhm;
                        a.recordedFwhm = 130.0;
                        Specimen s{Symbol(major) + (t > 0 ? "-" + Fixed(100 * t, 0) + Symbol(major + 1) : ""), {{major, 1.0 - t}}};
                        if (t > 0)
                            s.truth[major + 1] = t;
                        both("kbeta", s, a, seeds);
                    }
    for (const int z : PureElements())
        for (const double total : {1e5, 1e6, 1e7}) {
            Acquisition a;
            a.totalCounts = total;
            both("pure", {Symbol(z), {{z, 1.0}}}, a, seeds);
        }
    const bool issueClasses = only == "dispersion" || only == "overlap" || only == "wide" || only == "short" || only == "pure" ||
                              only == "nitride" || only == "width" || only == "drift" || only == "detector" || only == "silicide" ||
                              only == "compound" || only == "anchor" || only == "ice" || only == "kbeta";
    for (const Specimen& s : issueClasses ? std::vector<Specimen>{} : WiderSpecimens()) {
        for (const double total : {1e3, 3e3, 1e4, 1e5}) {
            Acquisition a;
            a.totalCounts = total;
            add("counts", s, a);
        }
        for (const double shift : {-80.0, -50.0, -30.0, -20.0, -15.0, -10.0, -7.0, -3.0, 3.0, 7.0, 10.0, 15.0, 20.0, 30.0, 50.0, 80.0})
            for (const double total : {3e3, 1e4}) {
                Acquisition a;
                a.totalCounts = total;
                a.shift = shift;
                add("offset", s, a);
            }
        for (const double gain : {-0.002, -0.001, 0.001, 0.002}) {
            Acquisition a;
            a.totalCounts = 1e4;
            a.gain = gain;
            add("gain", s, a);
        }
        for (const double scale : {0.85, 1.15})
            for (const double total : {1e5, 1e6}) {
                Acquisition a;
                a.totalCounts = total;
                a.otherLines = scale;
                add("ratios", s, a);
            }
        for (const double fwhm : {125.0, 145.0, 165.0, 180.0, 200.0}) {
            Acquisition a;
            a.totalCounts = 1e4;
            a.detector.fwhmAtMnKa = fwhm;
            add("resolution", s, a);
        }
    }
    for (const double t : {0.005, 0.01, 0.02, 0.03})
        for (const Specimen& s : issueClasses ? std::vector<Specimen>{} : WiderTraces(t))
            for (const double total : {1e4, 1e5, 1e6}) {
                Acquisition a;
                a.totalCounts = total;
                add("trace", s, a);
            }

    Qyr::Imaging::Thread::MultiThreadedPool pool(4);
    // Tally per class and per value of the class (counts, shift, trace, FWHM), automatic and by hand;
    // and the spectra whose axis was measured off the truth or noted wrongly.
    std::map<std::string, std::map<std::string, std::pair<Tally, Tally>>> tallies;
    std::map<std::string, std::pair<int, int>> axisFaults;
    for (const Case& c : cases) {
        PeakIdFindings findings;
        Judged automatic = Automatic(c, &pool, &findings);
        Judged hand = ByHand(c);
        // A spectrum of one element must carry no finding at all.
        if (c.kind == "pure") {
            if (HasFinding(findings, automatic) && automatic.outcome == Outcome::Right)
                automatic.outcome = Outcome::Wrong, automatic.faults += "a finding; ";
            // Nor name another element at any fraction (the judge passes inventions under 0.01).
            std::string others;
            for (const int z : automatic.elements)
                if (!c.specimen.truth.count(z))
                    others += Symbol(z) + " ";
            if (!others.empty() && automatic.outcome == Outcome::Right)
                automatic.outcome = Outcome::Wrong, automatic.faults += "named " + others + "; ";
            if (!hand.notes.empty() && hand.outcome == Outcome::Right)
                hand.outcome = Outcome::Wrong, hand.faults += "a note; ";
        }
        std::string value;
        if (c.kind == "counts")
            value = Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "offset")
            value = Fixed(c.acquisition.shift, 0) + " eV at " + Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "gain")
            value = Fixed(c.acquisition.gain, 3);
        else if (c.kind == "ratios")
            value = "lines x" + Fixed(c.acquisition.otherLines, 2) + " at " + Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "resolution")
            value = Fixed(c.acquisition.detector.fwhmAtMnKa, 0) + " eV";
        else if (c.kind == "dispersion")
            value = c.specimen.name + " g" + Fixed(100 * c.acquisition.gain, 1) + "%";
        else if (c.kind == "overlap")
            value = c.specimen.name + " " + Fixed(c.acquisition.totalCounts, 0) + (c.acquisition.shift < 0 ? " low" : " high");
        else if (c.kind == "wide")
            value = Fixed(c.acquisition.detector.fwhmAtMnKa, 0) + " eV";
        else if (c.kind == "width")
            value = c.specimen.name + " " + Fixed(c.acquisition.detector.fwhmAtMnKa, 0) + "/" + Fixed(c.acquisition.recordedFwhm, 0) +
                    " eV " + Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "drift")
            value = c.specimen.name + " g" + Fixed(100 * c.acquisition.gain, 1) + "% d" + Fixed(c.acquisition.shift, 0);
        else if (c.kind == "nitride")
            value = c.specimen.name + " " + Fixed(c.acquisition.detector.fwhmAtMnKa, 0) + " eV " + Fixed(c.acquisition.totalCounts, 0) +
                    " d" + Fixed(c.acquisition.shift, 0);
        else if (c.kind == "detector")
            value = c.specimen.name + " " + c.label + " " + Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "silicide")
            value = c.specimen.name + " " + Fixed(c.acquisition.totalCounts, 0) + " d" + Fixed(c.acquisition.shift, 0);
        else if (c.kind == "compound")
            value = c.specimen.name;
        else if (c.kind == "anchor")
            value = c.specimen.name + " g" + Fixed(100 * c.acquisition.gain, 1) + "%";
        else if (c.kind == "kbeta")
            value = c.specimen.name + " " + Fixed(c.acquisition.detector.fwhmAtMnKa, 0) + " eV " + Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "ice")
            value = Fixed(c.acquisition.iceThickness, 2) + " um " + Fixed(c.acquisition.totalCounts, 0);
        else if (c.kind == "short" || c.kind == "pure")
            value = c.specimen.name + (c.kind == "pure" ? " " + Fixed(c.acquisition.totalCounts, 0) : "");
        else
            value = c.specimen.name.substr(0, c.specimen.name.find(' ')) + " " +
                    c.specimen.name.substr(c.specimen.name.find(' ') + 1, c.specimen.name.find('%') - c.specimen.name.find(' ')) +
                    " at " + Fixed(c.acquisition.totalCounts, 0);
        if (c.kind == "dispersion" || c.kind == "overlap" || c.kind == "wide" || c.kind == "short" || c.kind == "pure" ||
            c.kind == "width" || c.kind == "drift" || c.kind == "detector" || c.kind == "silicide" || c.kind == "compound" ||
            c.kind == "anchor" || c.kind == "ice" || c.kind == "kbeta")
            value = (c.simulated ? "sim " : "rend ") + value;
        auto& [a, h] = tallies[c.kind][value];
        a.Add(automatic.outcome);
        h.Add(hand.outcome);
        axisFaults[c.kind].first += automatic.axisFaults.empty() ? 0 : 1;
        axisFaults[c.kind].second += hand.axisFaults.empty() ? 0 : 1;
        if (rows) {
            std::printf("%-10s %-22s %-26s seed %u %s\n  auto    %-9s %s %s%s\n  by hand %-9s %s %s%s\n", c.kind.c_str(), value.c_str(),
                        c.specimen.name.c_str(), c.seed, c.acquisition.shift != 0 ? ("d=" + Fixed(c.acquisition.shift, 0)).c_str() : "", OutcomeText(automatic.outcome), automatic.composition.c_str(),
                        automatic.faults.c_str(), automatic.axisFaults.c_str(), OutcomeText(hand.outcome), hand.composition.c_str(),
                        hand.faults.c_str(), hand.axisFaults.c_str());
            for (const auto& note : automatic.notes)
                std::printf("    auto note: %s\n", note.c_str());
            for (const auto& note : hand.notes)
                std::printf("    hand note: %s\n", note.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("\nright/undecided/wrong, automatic | by hand\n");
    for (const auto& [kind, values] : tallies) {
        Tally ka, kh;
        std::map<std::string, std::pair<Tally, Tally>> bySource;
        for (const auto& [value, t] : values) {
            if (value.rfind("sim ", 0) == 0 || value.rfind("rend ", 0) == 0) {
                auto& [sa, sh] = bySource[value.substr(0, value.find(' '))];
                sa.Add(t.first);
                sh.Add(t.second);
            }
            std::printf("%-10s %-30s %12s | %s\n", kind.c_str(), value.c_str(), t.first.Text().c_str(), t.second.Text().c_str());
            ka.Add(t.first);
            kh.Add(t.second);
        }
        for (const auto& [source, t] : bySource)
            std::printf("%-10s %-30s %12s | %s\n", kind.c_str(), ("all " + source).c_str(), t.first.Text().c_str(), t.second.Text().c_str());
        std::printf("%-10s %-30s %12s | %s\n", kind.c_str(), "all", ka.Text().c_str(), kh.Text().c_str());
        std::printf("%-10s %-30s %12d | %d\n\n", kind.c_str(), "axis measured or noted wrong", axisFaults[kind].first,
                    axisFaults[kind].second);
    }
    return 0;
}

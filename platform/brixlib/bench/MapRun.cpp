// The maps' wider run (a development tool, not a test): homogeneous spectrum images of 32 x 32
// pixels whose calibration drifted from the first row to the last (the gain, the offset, both,
// either way; none), rendered by this folder's renderer (tests/RenderedSpectra.h) and by the
// library's simulator, each row's expected counts Poisson-sampled pixel by pixel, quantified with
// the elements given and the axis measured: once with the map given whole (its one axis) and once
// given row by row (the axis followed over parts of the rows). Judged per quarter of the rows:
// right where no element's means over the quarters lie further apart than max(0.01, 3 errors of
// their difference) (no gradient the detector made) and each lies within max(0.02, 3 errors the
// summed spectrum reports for the element) of the truth; undecided where not but the result says
// the axis moved; else wrong (a still map that says its axis moved is wrong too). Prints one line
// per map with `--rows`, and the tally per class.
//   brixlib_map_run [--seeds N] [--rows]
#include "IdentificationOutcome.h"

#include "BrixLib/MapQuantifier.h"
#include "BrixLib/Simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace BrixRendered;

constexpr int kSide = 32;

struct Drift {
    const char* name;
    double gain, shift;   // at the last row: lines recorded at E · (1 + gain · t) + shift · t
};

struct Map {
    std::vector<std::vector<float>> pixels;
    std::vector<std::vector<double>> rows;
    std::vector<std::size_t> rowPixels;
    std::vector<double> whole;
};

Map Sample(const Specimen& specimen, const Drift& drift, double counts, bool simulated, unsigned seed)
{
    const KfactorDb db{AtomicInfo()};
    Map map;
    map.whole.assign(static_cast<std::size_t>(specimen.channels), 0.0);
    for (int y = 0; y < kSide; ++y) {
        const double t = static_cast<double>(y) / (kSide - 1);
        Acquisition a;
        a.totalCounts = counts;
        a.gain = drift.gain * t;
        a.shift = drift.shift * t;
        const spectrum_info record = Record(specimen, a);
        std::vector<double> expected;
        if (simulated) {
            spectrum_info axis = record;
            axis.offset = (record.offset - a.shift) / (1.0 + a.gain);
            axis.dispersion = record.dispersion / (1.0 + a.gain);
            axis.stop_energy = axis.offset + specimen.channels * axis.dispersion;
            SimulationParameters p;
            p.beginEnergy = a.detector.Floor();
            p.flanksBelowBegin = true;
            p.lineCounts = counts * 5.0 / 6.0;
            p.backgroundCounts = counts / 6.0;
            const auto s = SimulateThinFilmSpectrum(db, axis, specimen.channels, specimen.truth, p);
            expected.assign(s.begin(), s.end());
        } else {
            expected = Render(specimen, a, record).Total();
        }
        std::mt19937 random(seed + 1000u * static_cast<unsigned>(y));
        map.rows.emplace_back(static_cast<std::size_t>(specimen.channels), 0.0);
        map.rowPixels.push_back(kSide);
        for (int x = 0; x < kSide; ++x) {
            std::vector<float> pixel(static_cast<std::size_t>(specimen.channels), 0.0f);
            for (std::size_t j = 0; j < pixel.size(); ++j) {
                pixel[j] = expected[j] > 0 ? static_cast<float>(std::poisson_distribution<int>(expected[j])(random)) : 0.0f;
                map.rows.back()[j] += pixel[j];
                map.whole[j] += pixel[j];
            }
            map.pixels.push_back(std::move(pixel));
        }
    }
    return map;
}

struct Quarters {
    Outcome outcome = Outcome::Wrong;
    std::string text;
};

// Each quarter's means against the truth; `moved`: the result says the axis moved.
Quarters JudgeQuarters(const EdxMapQuantifier& quantifier, const Map& map, const Specimen& specimen, bool byRow, bool still)
{
    auto scratch = quantifier.MakeScratch();
    std::vector<std::map<int, double>> sum(4), squares(4);
    std::vector<int> count(4, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const auto& pixel = map.pixels[static_cast<std::size_t>(y * kSide + x)];
            std::vector<std::int32_t> channels;
            std::vector<double> counts;
            for (std::size_t j = 0; j < pixel.size(); ++j)
                if (pixel[j] > 0) {
                    channels.push_back(static_cast<std::int32_t>(j));
                    counts.push_back(pixel[j]);
                }
            EdxMapQuantifier::Values values;
            if (byRow)
                quantifier.Quantify(static_cast<std::size_t>(y), channels.data(), counts.data(), channels.size(), *scratch, values);
            else
                quantifier.Quantify(channels.data(), counts.data(), channels.size(), *scratch, values);
            const auto q = static_cast<std::size_t>(4 * y / kSide);
            ++count[q];
            for (std::size_t e = 0; e < quantifier.Elements().size(); ++e) {
                sum[q][quantifier.Elements()[e]] += values.massFraction[e];
                squares[q][quantifier.Elements()[e]] += values.massFraction[e] * values.massFraction[e];
            }
        }
    Quarters judged;
    std::string faults;
    std::map<int, double> lowest, highest, lowestError, highestError;
    for (std::size_t q = 0; q < 4; ++q) {
        judged.text += "q" + std::to_string(q + 1) + ":";
        for (const auto& [z, w] : specimen.truth) {
            const double mean = sum[q][z] / count[q];
            const double error = std::sqrt(std::max(0.0, squares[q][z] / count[q] - mean * mean) / count[q]);
            double reported = 0;
            for (const auto& c : quantifier.SumResults().composition.elements)
                if (c.atomicNumber == z)
                    reported = c.massFractionError;
            judged.text += " " + Symbol(z) + " " + Fixed(mean, 3);
            if (std::abs(mean - w) > std::max(0.02, 3 * reported))
                faults += "q" + std::to_string(q + 1) + " " + Symbol(z) + " " + Fixed(mean, 3) + " for " + Fixed(w, 3) + " +/- " +
                          Fixed(reported, 3) + "; ";
            if (q == 0 || mean < lowest[z]) {
                lowest[z] = mean;
                lowestError[z] = error;
            }
            if (q == 0 || mean > highest[z]) {
                highest[z] = mean;
                highestError[z] = error;
            }
        }
        judged.text += "  ";
    }
    for (const auto& [z, w] : specimen.truth)
        if (highest[z] - lowest[z] > std::max(0.01, 3 * std::hypot(lowestError[z], highestError[z])))
            faults += Symbol(z) + " from " + Fixed(lowest[z], 3) + " to " + Fixed(highest[z], 3) + " across the quarters; ";
    const bool says = quantifier.AxisDrift().moved;
    if (still && says)
        faults += "says the axis moved; ";
    judged.outcome = faults.empty() ? Outcome::Right : (says && !still) ? Outcome::Undecided : Outcome::Wrong;
    judged.text += faults;
    return judged;
}

struct Tally {
    int right = 0, undecided = 0, wrong = 0;
    void Add(Outcome o) { (o == Outcome::Right ? right : o == Outcome::Undecided ? undecided : wrong)++; }
    std::string Text() const { return std::to_string(right) + "/" + std::to_string(undecided) + "/" + std::to_string(wrong); }
};

} // namespace

int main(int argc, char** argv)
{
    int seeds = 1;
    bool rows = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc)
            seeds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else {
            std::fprintf(stderr, "usage: %s [--seeds N] [--rows]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<Specimen> specimens = {
        {"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
        {"PbS", {{16, 0.1340}, {82, 0.8660}}},
        {"MoS2", {{16, 0.4006}, {42, 0.5994}}},
        {"Fe 5Cr 3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}},
    };
    const std::vector<Drift> drifts = {
        {"still", 0.0, 0.0},          {"gain +0.2 %", 0.002, 0.0},  {"gain +0.4 %", 0.004, 0.0},  {"gain -0.2 %", -0.002, 0.0},
        {"offset +16 eV", 0.0, 16.0}, {"offset -16 eV", 0.0, -16.0}, {"gain +0.2 % offset -10 eV", 0.002, -10.0},
    };
    std::map<std::string, std::pair<Tally, Tally>> tallies;   // whole, by row
    for (const auto& specimen : specimens)
        for (const auto& drift : drifts)
            for (const double counts : {1000.0, 4000.0})
                for (const bool simulated : {false, true})
                    for (int seed = 0; seed < seeds; ++seed) {
                        const Map map = Sample(specimen, drift, counts, simulated, 7000u + 53u * static_cast<unsigned>(seed));
                        EdxQuantifier::Settings settings = SettingsFor([&] {
                            std::set<int> z;
                            for (const auto& [e, w] : specimen.truth)
                                z.insert(e);
                            return z;
                        }(), Detector{}.Floor());
                        settings.measureEnergyAxis = true;
                        const spectrum_info record = Record(specimen, {});
                        const EdxQuantifier::SpectrumSettings axis(record, specimen.channels);
                        const EdxMapQuantifier whole(settings, axis, map.whole, map.pixels.size());
                        const EdxMapQuantifier byRow(settings, axis, map.rows, map.rowPixels);
                        const bool still = drift.gain == 0 && drift.shift == 0;
                        const Quarters a = JudgeQuarters(whole, map, specimen, false, still);
                        const Quarters b = JudgeQuarters(byRow, map, specimen, true, still);
                        const std::string value = std::string(simulated ? "sim " : "rend ") + drift.name;
                        tallies[value].first.Add(a.outcome);
                        tallies[value].second.Add(b.outcome);
                        tallies["all"].first.Add(a.outcome);
                        tallies["all"].second.Add(b.outcome);
                        if (rows) {
                            std::printf("%-6s %-26s %-10s %5.0f counts seed %d\n  whole  %-9s %s\n  by row %-9s %s\n", simulated ? "sim" : "rend",
                                        drift.name, specimen.name.c_str(), counts, seed, OutcomeText(a.outcome), a.text.c_str(),
                                        OutcomeText(b.outcome), b.text.c_str());
                            if (!byRow.AxisDrift().note.empty())
                                std::printf("    note: %s\n", byRow.AxisDrift().note.c_str());
                            std::fflush(stdout);
                        }
                    }
    std::printf("\nright/undecided/wrong, map given whole | row by row\n");
    for (const auto& [value, t] : tallies)
        std::printf("%-36s %9s | %s\n", value.c_str(), t.first.Text().c_str(), t.second.Text().c_str());
    return 0;
}
